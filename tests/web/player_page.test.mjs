// The player page in Chromium: a song plays in the AudioWorklet and what the worklet
// puts out hashes as the native render's first frames do; the page shows the song and
// offers its downloads.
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
const rolDir = process.env.KTR_TESTDATA && path.join(process.env.KTR_TESTDATA, 'rol');
const { fnv1a } = await import(path.join(site, 'kestrune-files.js'));
const hashFrames = 48000 * 2;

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

function nativeHash(songPath, frames) {
  const out = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'ktr-web-')), 'song.wav');
  execFileSync(ktrplay, ['-o', out, songPath], { env: { ...process.env, KTR_CHIP: '' } });
  const data = fs.readFileSync(out).subarray(44, 44 + 4 * frames);
  fs.rmSync(path.dirname(out), { recursive: true });
  return fnv1a(data);
}

async function openPlayer() {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${origin}/player.html?hash=${hashFrames}`);
  await page.waitForFunction(() => window.kestrunePlayer?.ready);
  return { page, errors };
}

// Drops the files onto the page as a user would, by the drop zone's own event.
async function dropFiles(page, files) {
  const payload = files.map((f) => ({ name: path.basename(f), bytes: [...fs.readFileSync(f)] }));
  await page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const f of list) transfer.items.add(new File([new Uint8Array(f.bytes)], f.name));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, payload);
}

async function playedHash(page) {
  const handle = await page.waitForFunction((frames) => {
    const last = window.kestrunePlayer.state.last;
    return last && last.hashed >= frames && last;
  }, hashFrames, { timeout: 20000 });
  return (await handle.jsonValue()).hash;
}

const songs = [{ files: [path.join(site, 'data/songs/HARBOUR.KTR')], name: 'Glass Harbour' }];
if (rolDir && fs.existsSync(path.join(rolDir, 'DANCBEAT.ROL'))) {
  songs.push({ files: [path.join(rolDir, 'DANCBEAT.ROL'), path.join(rolDir, 'STANDARD.BNK')], name: '(no name)' });
} else {
  console.log('# the ROL song skipped: no DANCBEAT.ROL in KTR_TESTDATA/rol');
}

for (const song of songs) {
  test(`${path.basename(song.files[0])} dropped on the page plays as ktrplay renders it`, async () => {
    const { page, errors } = await openPlayer();
    await dropFiles(page, song.files);
    assert.equal(await playedHash(page), nativeHash(song.files[0], hashFrames));
    assert.equal(await page.textContent('#name'), song.name);
    assert.equal(await page.textContent('#file'), path.basename(song.files[0]));
    const info = execFileSync(ktrplay, ['--info', song.files[0]]).toString().match(/play time +0:0?(\d+:\d\d) (\w+)/);
    assert.equal(await page.textContent('#total'), info[1]);
    assert.equal(await page.textContent('#kind') !== '', info[2] === 'Repeat');
    assert.match(await page.textContent('#time'), /^0:0[1-9]$/);
    assert.match(await page.textContent('#row'), /^\d\d$/);
    assert.equal(await page.textContent('#play'), 'Pause');
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('the downloads are the files ktrplay writes, and a file that is no song is refused', async () => {
  const { page, errors } = await openPlayer();
  await page.click('#demos button:first-child');
  await page.waitForFunction(() => window.kestrunePlayer.state.playing);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ktr-web-'));
  for (const kind of ['wav', 'vgm', 'vgz']) {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(`#${kind}`)]);
    assert.equal(download.suggestedFilename(), `HARBOUR.${kind}`);
    const saved = path.join(work, `page.${kind}`);
    await download.saveAs(saved);
    const native = path.join(work, `native.${kind}`);
    execFileSync(ktrplay, ['-o', native, path.join(site, 'data/songs/HARBOUR.KTR')], { env: { ...process.env, KTR_CHIP: '' } });
    if (kind === 'vgz') {
      // The browser's gzip is not zlib's: the same VGM inside.
      assert.ok(execFileSync('gzip', ['-dc', saved]).equals(execFileSync('gzip', ['-dc', native])));
    } else {
      assert.ok(fs.readFileSync(saved).equals(fs.readFileSync(native)), kind);
    }
  }
  fs.rmSync(work, { recursive: true });

  await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array([1, 2, 3])], 'BROKEN.KTR'));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  assert.equal(await page.textContent('#message'), 'BROKEN.KTR: KTR file open error.');
  assert.equal(await page.isDisabled('#play'), true);
  assert.deepEqual(errors, []);
  await page.close();
});
