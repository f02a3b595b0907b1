// The tracker page in Chromium, played by keys as a user would: a song is made, saved,
// and read back from the browser's storage after a reload; every screen passed is
// checked on the canvas, cell by cell, against the VGA model the worker showed.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch, serve } from './browser.mjs';

const build = process.env.KTR_WEB_BUILD;
const site = path.join(build, 'site');
const ktrplay = path.join(build, 'host/player/ktrplay');

let browser;
let origin;
let server;
before(async () => {
  ({ server, origin } = await serve(site));
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.close();
});

async function openTracker(context) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${origin}/tracker.html`);
  await page.waitForFunction(() => window.kestrune?.page.frames > 0, null, { timeout: 20000 });
  return { page, errors };
}

// The frame the worker showed last, and the canvas as it is at that moment.
async function shownAndCanvas(page) {
  return page.evaluate(async () => {
    const { bytes } = await window.kestrune.ask({ type: 'shown' });
    const canvas = document.getElementById('screen');
    const pixels = canvas.getContext('2d').getImageData(0, 0, 640, 400).data;
    return { bytes: [...bytes], pixels: [...pixels] };
  });
}

function decodeShown(bytes) {
  let frameNumber = 0;
  for (let i = 7; i >= 0; --i) frameNumber = frameNumber * 256 + bytes[7 + i];
  return {
    rows: bytes[0], charHeight: bytes[1], blink: bytes[2] === 1, cursorStart: bytes[3], cursorEnd: bytes[4],
    cursorColumn: bytes[5], cursorRow: bytes[6], frameNumber,
    text: bytes.slice(15, 15 + 8000), glyphs: bytes.slice(15 + 8000),
  };
}

const palette = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
  0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];

// One cell as a VGA adapter shows it: the glyph's bits in the foreground colour over
// the background; bit 7 of the attribute blinks the character (or, with blink off,
// brightens the background); the cursor fills its scan lines in the foreground.
function expectedCell(f, column, row) {
  const at = 2 * (row * 80 + column);
  const character = f.text[at];
  const attribute = f.text[at + 1];
  const fore = attribute & 15;
  let fg = fore;
  let bg = attribute >> 4;
  if (f.blink) {
    bg &= 7;
    if ((attribute & 0x80) && Math.floor(f.frameNumber / 16) % 2 === 1) fg = bg;
  }
  const start = f.cursorStart & 0x1f;
  const end = Math.min(f.cursorEnd & 0x1f, f.charHeight - 1);
  const cursor = (f.cursorStart & 0x20) === 0 && start <= end && Math.floor(f.frameNumber / 8) % 2 === 0 &&
    column === f.cursorColumn && row === f.cursorRow;
  const cell = [];
  for (let line = 0; line < f.charHeight; ++line) {
    const bits = f.glyphs[character * 32 + line];
    for (let x = 0; x < 8; ++x) {
      const on = cursor && line >= start && line <= end;
      cell.push(palette[on ? fore : (bits & (0x80 >> x)) ? fg : bg]);
    }
  }
  return cell;
}

// Every cell of the canvas against the model; the text of the screen for the test.
async function checkScreen(page, name) {
  const { bytes, pixels } = await shownAndCanvas(page);
  const f = decodeShown(bytes);
  assert.equal(f.rows * f.charHeight, 400, `${name}: scan lines`);
  for (let row = 0; row < f.rows; ++row) {
    for (let column = 0; column < 80; ++column) {
      const want = expectedCell(f, column, row);
      for (let i = 0; i < want.length; ++i) {
        const x = column * 8 + (i % 8);
        const y = row * f.charHeight + Math.floor(i / 8);
        const p = 4 * (y * 640 + x);
        const got = (pixels[p] << 16) | (pixels[p + 1] << 8) | pixels[p + 2];
        if (got !== want[i]) {
          assert.fail(`${name}: cell ${column},${row} pixel ${x},${y} is ${got.toString(16)}, the model says ${want[i].toString(16)}`);
        }
      }
    }
  }
  return screenText(f);
}

function screenText(f) {
  const lines = [];
  for (let row = 0; row < f.rows; ++row) {
    let line = '';
    for (let column = 0; column < 80; ++column) {
      const c = f.text[2 * (row * 80 + column)];
      line += c >= 32 && c < 127 ? String.fromCharCode(c) : '.';
    }
    lines.push(line);
  }
  return lines.join('\n');
}

// Keys with time between them, as fingers give it; each key is held briefly (some of
// the program's waits look at the keys held down).
async function keys(page, ...names) {
  for (const name of names) {
    await page.keyboard.down(name);
    await page.waitForTimeout(40);
    await page.keyboard.up(name);
    await page.waitForTimeout(40);
  }
  await page.waitForTimeout(300);
}

// A modifier held down a moment around the key, as a finger holds it (the program
// reads the modifiers when it takes the key).
async function chord(page, modifier, name) {
  await page.keyboard.down(modifier);
  await page.waitForTimeout(60);
  await keys(page, name);
  await page.keyboard.up(modifier);
  await page.waitForTimeout(300);
}

async function musicFile(page, name) {
  const answer = await page.evaluate(async (n) => {
    const m = await window.kestrune.ask({ type: 'get', names: [n] });
    return m.files?.[n] ? { bytes: [...m.files[n]] } : { error: m.message ?? `missing ${m.missing}` };
  }, name);
  assert.ok(answer.bytes, `${name}: ${answer.error}`);
  return answer.bytes;
}

test('a song typed into the page is stored, survives a reload and reads back cell by cell', async () => {
  const context = await browser.newContext();
  let { page, errors } = await openTracker(context);
  const logo = await checkScreen(page, 'logo');
  assert.match(logo, /Version/);
  let text = logo;
  for (let i = 0; i < 20 && text === logo; ++i) {
    await keys(page, 'Space');
    text = await checkScreen(page, 'load-music');
  }
  assert.notEqual(text, logo, 'the logo did not give way to a key');
  // A new music directory: only the way up and the demo songs.
  assert.match(text, /DEMOS/);
  assert.doesNotMatch(text, /KTR/);

  // Instrument 01 from the patch library, as in the window test.
  await keys(page, 'F3', 'Enter', 'Enter', 'KeyE', 'KeyL', 'KeyP', 'Enter');
  assert.match(await checkScreen(page, 'instrument-editor'), /elpiano1/i);
  await keys(page, 'F2', 'KeyZ', 'KeyX', 'KeyC', 'NumpadAdd', 'PageUp', 'KeyV', 'KeyB');
  await checkScreen(page, 'pattern-editor');
  await keys(page, 'F11', 'Digit0', 'Digit0', 'Digit0', 'Digit1');
  await checkScreen(page, 'order-editor');
  await keys(page, 'F12');
  await checkScreen(page, 'information-editor');
  await chord(page, 'Control', 'KeyD');
  assert.match(await checkScreen(page, 'dos-shell'), /No shell in the web browser/);
  await keys(page, 'Escape', 'F10');
  await checkScreen(page, 'save-music');
  const stored = await page.evaluate(() => window.kestrune.page.stored);
  await chord(page, 'Shift', 'KeyE');
  await keys(page, 'Digit2');
  await chord(page, 'Shift', 'KeyE');
  await keys(page, 'Enter');
  await page.waitForFunction((n) => window.kestrune.page.stored > n &&
    window.kestrune.page.files.some((f) => f.name === 'E2E.KTR'), stored, { timeout: 10000 });
  assert.deepEqual(errors, []);

  // A new page on the same storage: the song is there.
  await page.close();
  ({ page, errors } = await openTracker(context));
  const bytes = Buffer.from(await musicFile(page, 'E2E.KTR'));
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ktr-web-'));
  fs.writeFileSync(path.join(work, 'E2E.KTR'), bytes);
  const dump = execFileSync(ktrplay, ['--dump', path.join(work, 'E2E.KTR')]).toString();
  fs.rmSync(work, { recursive: true });
  for (const line of [/^patterns 2$/m, /^order 00 01$/m, /^instrument 01 "elpiano1"/m,
    /^ {2}00 \| C-4 01 == \.00 \| === /m, /^ {2}01 \| D-4 01 == \.00 \| === /m, /^ {2}02 \| E-4 01 == \.00 \| === /m,
    /^ {2}03 \| === == == \.00 \| === /m]) {
    assert.match(dump, line);
  }
  const pattern01 = dump.slice(dump.indexOf('\npattern 01\n'));
  assert.match(pattern01, /^ {2}00 \| F-4 01 == \.00 /m);
  assert.match(pattern01, /^ {2}01 \| G-4 01 == \.00 /m);

  // Ctrl+Q and Enter end the program with its credit line.
  await keys(page, 'Space');
  await chord(page, 'Control', 'KeyQ');
  await checkScreen(page, 'exit-question');
  await keys(page, 'Enter');
  await page.waitForFunction(() => window.kestrune.page.exited !== null, null, { timeout: 10000 });
  const ended = await page.evaluate(() => window.kestrune.page);
  assert.equal(ended.exited, 0);
  assert.match(ended.output, /FM tracker for OPL2\/OPL3/);
  assert.deepEqual(errors, []);
  await context.close();
});

test('files dropped on the page reach the music directory, and the page saves them as files, WAV and VGZ', async (t) => {
  const rolDir = process.env.KTR_TESTDATA && path.join(process.env.KTR_TESTDATA, 'rol');
  if (!rolDir || !fs.existsSync(path.join(rolDir, 'DANCBEAT.ROL'))) {
    t.skip('no DANCBEAT.ROL in KTR_TESTDATA/rol');
    return;
  }
  const context = await browser.newContext({ acceptDownloads: true });
  const { page, errors } = await openTracker(context);
  const dropped = ['DANCBEAT.ROL', 'STANDARD.BNK'].map((name) => ({ name, bytes: [...fs.readFileSync(path.join(rolDir, name))] }));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const f of list) transfer.items.add(new File([new Uint8Array(f.bytes)], f.name));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, dropped);
  await page.waitForFunction(() => window.kestrune.page.files.some((f) => f.name === 'DANCBEAT.ROL'));

  // The tracker finds it in Load Music and imports it with its bank.
  let text = await checkScreen(page, 'logo');
  for (let i = 0; i < 20 && /Version/.test(text); ++i) {
    await keys(page, 'Space');
    text = await checkScreen(page, 'load-music');
  }
  assert.match(text, /DANCBEAT +ROL/);
  await keys(page, 'KeyD', 'Enter');
  await page.waitForTimeout(500);
  assert.match(await checkScreen(page, 'loaded'), /File Name.DANCBEAT\.ROL/);

  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ktr-web-'));
  const save = async (row, label) => {
    const button = page.locator('#file-rows tr', { hasText: row }).getByRole('button', { name: label });
    const [download] = await Promise.all([page.waitForEvent('download'), button.click()]);
    const file = path.join(work, download.suggestedFilename());
    await download.saveAs(file);
    return file;
  };
  await page.click('#files-button');
  const rol = await save('DANCBEAT.ROL', 'Download');
  assert.ok(fs.readFileSync(rol).equals(fs.readFileSync(path.join(rolDir, 'DANCBEAT.ROL'))));
  const wav = await save('DANCBEAT.ROL', 'WAV');
  assert.equal(path.basename(wav), 'DANCBEAT.WAV');
  const native = path.join(work, 'native.wav');
  execFileSync(ktrplay, ['-o', native, path.join(rolDir, 'DANCBEAT.ROL')], { env: { ...process.env, KTR_CHIP: '' } });
  assert.ok(fs.readFileSync(wav).equals(fs.readFileSync(native)), 'the WAV is the one ktrplay renders');
  const vgz = await save('DANCBEAT.ROL', 'VGZ');
  const nativeVgm = path.join(work, 'native.vgm');
  execFileSync(ktrplay, ['-o', nativeVgm, path.join(rolDir, 'DANCBEAT.ROL')], { env: { ...process.env, KTR_CHIP: '' } });
  assert.ok(execFileSync('gzip', ['-dc', vgz]).equals(fs.readFileSync(nativeVgm)), 'the VGZ holds the VGM ktrplay writes');
  fs.rmSync(work, { recursive: true });
  assert.deepEqual(errors, []);
  await context.close();
});

test('the sound plays on while the page\'s main thread is busy', async () => {
  const context = await browser.newContext();
  const { page, errors } = await openTracker(context);
  // Glass Harbour from the demo songs, played in the player view.
  await keys(page, 'Space');
  await keys(page, 'ArrowDown', 'Enter', 'ArrowDown', 'Enter');
  await keys(page, 'F5');
  assert.match(await checkScreen(page, 'player'), /Playing/);
  await page.waitForTimeout(1000);
  const sound = () => page.evaluate(() => window.kestrune.ask({ type: 'sound' }));
  const before = await sound();
  assert.ok(before.played > 0);
  await page.evaluate(() => {
    const until = Date.now() + 1500;
    while (Date.now() < until) { /* the page's main thread does nothing else */ }
  });
  await page.waitForTimeout(200);
  const afterwards = await sound();
  assert.ok(afterwards.played - before.played >= 1.5 * 48000, `${afterwards.played - before.played} frames played`);
  // Sound that went by the main thread would run out after its lead (85 ms) and stay
  // out for the rest; a busy machine may cost a quantum or two.
  assert.ok(afterwards.starved - before.starved < 4800, `${afterwards.starved - before.starved} frames short`);
  assert.match(await checkScreen(page, 'still playing'), /Playing/);
  assert.deepEqual(errors, []);
  await context.close();
});
