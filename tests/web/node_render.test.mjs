// The WebAssembly player renders as the native ktrplay does, byte for byte: WAV and VGM
// of the demo songs and of ROL songs with their banks, and the block stream the page's
// AudioWorklet plays.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const build = process.env.KTR_WEB_BUILD;
const site = path.join(build, 'site');
const ktrplay = path.join(build, 'host/player/ktrplay');
const testdata = process.env.KTR_TESTDATA;
const files = await import(path.join(site, 'kestrune-files.js'));

function newPlayer() {
  const create = createRequire(import.meta.url)(path.join(build, 'wasm/web/kestrune_player.js'));
  const module = create({ wasmBinary: fs.readFileSync(path.join(site, 'kestrune_player.wasm')) });
  const data = {};
  for (const name of files.dataFiles) data[name] = fs.readFileSync(path.join(site, 'data', name));
  files.installData(module.FS, data);
  return { module, api: files.playerApi(module) };
}

// Each song with the files that lie beside it (a ROL's banks).
const songs = files.demoSongs.map((name) => ({ name, dir: path.join(site, 'data/songs') }));
const rolDir = testdata && path.join(testdata, 'rol');
const haveRol = rolDir && fs.existsSync(path.join(rolDir, 'DANCBEAT.ROL'));
if (haveRol) songs.push({ name: 'DANCBEAT.ROL', dir: rolDir, banks: ['STANDARD.BNK'] });
else console.log(`# ROL songs skipped: no ${rolDir ?? 'KTR_TESTDATA'}/DANCBEAT.ROL`);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ktr-web-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));

function native(song, output, args = []) {
  const out = path.join(work, output);
  fs.rmSync(out, { force: true });
  execFileSync(ktrplay, ['-o', out, ...args, path.join(song.dir, song.name)], { env: { ...process.env, KTR_CHIP: '' } });
  return fs.readFileSync(out);
}

function putSong(FS, song, at = '/music') {
  files.makeDirectories(FS, at);
  for (const name of [song.name, ...(song.banks ?? [])]) {
    FS.writeFile(`${at}/${name}`, fs.readFileSync(path.join(song.dir, name)));
  }
  return `${at}/${song.name}`;
}

for (const song of songs) {
  test(`${song.name}: WAV and VGM as ktrplay makes them`, () => {
    const { module, api } = newPlayer();
    const at = putSong(module.FS, song);
    for (const [chip, args] of [[3, []], [2, ['--chip', 'opl2']]]) {
      assert.equal(api.renderWav(at, '/out.wav', chip, 48000, 1, 5, 1), 1, api.error());
      assert.ok(Buffer.from(module.FS.readFile('/out.wav')).equals(native(song, 'native.wav', args)), `WAV, chip ${chip}`);
      assert.equal(api.exportVgm(at, '/out.vgm', chip), 1, api.error());
      assert.ok(Buffer.from(module.FS.readFile('/out.vgm')).equals(native(song, 'native.vgm', args)), `VGM, chip ${chip}`);
    }
  });
}

test('the pages know every demo song the site holds', () => {
  assert.deepEqual([...files.demoSongs].sort(), fs.readdirSync(path.join(site, 'data/songs')).sort());
});

test('the block stream is the WAV render, in blocks of any size', () => {
  const { module, api } = newPlayer();
  const at = putSong(module.FS, songs[0]);
  const wav = native(songs[0], 'stream.wav', ['--samplerate', '44100', '--loops', '2', '--fade', '3']);
  const data = wav.subarray(44);
  assert.equal(api.open(at, 3, 44100, 2, 3, 1), 1, api.error());
  assert.equal(api.songName(), 'Glass Harbour');
  assert.ok(api.playTimeMs() > 10000);
  const sizes = [128, 1, 4000, 333];
  const chunks = [];
  for (let i = 0; ; ++i) {
    const frames = api.pull(sizes[i % sizes.length]);
    chunks.push(Buffer.from(module.HEAPU8.subarray(api.buffer(), api.buffer() + 4 * frames)));
    if (frames < sizes[i % sizes.length]) break;
  }
  assert.equal(api.ended(), 1);
  assert.ok(Buffer.concat(chunks).equals(data));
  assert.equal(api.pull(128), 0);
});

test('a file that is no song says why and the module goes on', () => {
  const { module, api } = newPlayer();
  module.FS.writeFile('/BROKEN.KTR', new Uint8Array([1, 2, 3]));
  assert.equal(api.open('/BROKEN.KTR', 3, 48000, 0, 0, 1), 0);
  assert.equal(api.error(), 'KTR file open error');
  assert.equal(api.open('/NONE.ROL', 3, 48000, 0, 0, 1), 0);
  assert.notEqual(api.error(), '');
  assert.equal(api.renderWav('/BROKEN.KTR', '/x.wav', 3, 48000, 1, 5, 1), 0);
  const at = putSong(module.FS, songs[1]);
  assert.equal(api.open(at, 3, 48000, 0, 0, 1), 1, api.error());
  assert.equal(api.pull(256), 256);
});
