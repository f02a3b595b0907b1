// How fast the WebAssembly player renders against the native ktrplay: each song
// rendered to WAV by both, best of three, as times real time.
//   node bench/web/render_speed.mjs [build-web]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const build = path.resolve(process.argv[2] ?? 'build-web');
const site = path.join(build, 'site');
const files = await import(path.join(site, 'kestrune-files.js'));
const ktrplay = path.join(build, 'host/player/ktrplay');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ktr-bench-'));

const create = createRequire(import.meta.url)(path.join(build, 'wasm/web/kestrune_player.js'));
const module = create({ wasmBinary: fs.readFileSync(path.join(site, 'kestrune_player.wasm')) });
const api = files.playerApi(module);
const data = {};
for (const name of files.dataFiles) data[name] = fs.readFileSync(path.join(site, 'data', name));
files.installData(module.FS, data);

function best(run) {
  let fastest = Infinity;
  for (let i = 0; i < 3; ++i) {
    const start = process.hrtime.bigint();
    run();
    fastest = Math.min(fastest, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return fastest;
}

for (const name of files.demoSongs) {
  const song = path.join(site, 'data/songs', name);
  module.FS.writeFile('/' + name, fs.readFileSync(song));
  const out = path.join(work, 'native.wav');
  const native = best(() => execFileSync(ktrplay, ['-o', out, '--force', song]));
  const seconds = (fs.statSync(out).size - 44) / 4 / 48000;
  const wasm = best(() => api.renderWav('/' + name, '/out.wav', 3, 48000, 1, 5, 1));
  console.log(`${name}: ${seconds.toFixed(1)} s of sound; native ${(seconds / native).toFixed(0)}x real time, ` +
    `wasm ${(seconds / wasm).toFixed(0)}x (${(native / wasm).toFixed(2)} of native)`);
}
fs.rmSync(work, { recursive: true });
