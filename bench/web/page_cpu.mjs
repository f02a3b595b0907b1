// The CPU the pages take in headless Chromium, all of the browser's processes
// together, over 10 s: the tracker idle on Load Music, the tracker playing a song,
// the player playing one. In per cent of one core.
//   node bench/web/page_cpu.mjs [build-web]
import fs from 'node:fs';
import path from 'node:path';
import { launch, serve } from '../../tests/web/browser.mjs';

const site = path.join(path.resolve(process.argv[2] ?? 'build-web'), 'site');
const ticksPerSecond = 100;

// utime + stime of every process below this one.
function cpuTicks() {
  const parents = new Map();
  const ticks = new Map();
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      parents.set(pid, fields[1]);
      ticks.set(pid, Number(fields[11]) + Number(fields[12]));
    } catch { /* gone */ }
  }
  let sum = 0;
  for (const [pid, t] of ticks) {
    for (let p = parents.get(pid); p && p !== '0'; p = parents.get(p)) {
      if (p === String(process.pid)) {
        sum += t;
        break;
      }
    }
  }
  return sum;
}

async function measure(label, seconds = 10) {
  const before = cpuTicks();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const used = (cpuTicks() - before) / ticksPerSecond;
  console.log(`${label}: ${(100 * used / seconds).toFixed(1)} % of one core`);
}

const { server, origin } = await serve(site);
const browser = await launch();
const blank = await browser.newPage();
await blank.goto('about:blank');
await blank.waitForTimeout(5000);
await measure('an empty page (the browser alone)', 5);
await blank.close();
const page = await browser.newPage();
await page.goto(`${origin}/tracker.html`);
await page.waitForFunction(() => window.kestrune?.page.frames > 0);
await page.keyboard.down('Space');
await page.keyboard.up('Space');
// The engine's background compilation of the modules settles first.
await page.waitForTimeout(10000);
await measure('tracker, idle on Load Music');
// Down, Enter: the demo songs; Down, Enter: Glass Harbour; F5 plays it.
for (const key of ['ArrowDown', 'Enter', 'ArrowDown', 'Enter', 'F5']) {
  await page.keyboard.down(key);
  await page.waitForTimeout(50);
  await page.keyboard.up(key);
  await page.waitForTimeout(500);
}
await measure('tracker, playing HARBOUR.KTR in the player view (F5)');
await page.close();

const player = await browser.newPage();
await player.goto(`${origin}/player.html`);
await player.waitForFunction(() => window.kestrunePlayer?.ready);
await player.waitForTimeout(10000);
await measure('player page, idle');
await player.click('#demos button:nth-child(2)');
await player.waitForTimeout(1000);
await measure('player page, playing IRONWOOD.KTR');
await browser.close();
server.close();
