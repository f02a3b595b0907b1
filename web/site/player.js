// The player page: a song from the user's disk (or a demo song) played in an
// AudioWorklet, with its name, play time and position, and offered as WAV and VGM.
import createKestrunePlayer from './kestrune_player.js';
import { dataFiles, demoSongs, installData, makeDirectories, playerApi } from './kestrune-files.js';

const $ = (id) => document.getElementById(id);
const hashFrames = Number(new URLSearchParams(location.search).get('hash') ?? 0);

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

const wasm = await fetchBytes('kestrune_player.wasm');
const data = {};
await Promise.all(dataFiles.map(async (name) => { data[name] = await fetchBytes('data/' + name); }));
const module = createKestrunePlayer({ wasmBinary: wasm });
const api = playerApi(module);
installData(module.FS, data);

const state = { files: null, song: null, playing: false, paused: false, last: null, info: null, ended: false };
let context = null;
let node = null;

function clock(seconds) {
  const s = Math.floor(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
const two = (n) => String(n).padStart(2, '0');
function say(text) { $('message').textContent = text; }

function buttons() {
  const loaded = state.song !== null;
  $('play').disabled = !loaded;
  $('play').textContent = state.playing && !state.paused ? 'Pause' : 'Play';
  $('stop').disabled = !state.playing;
  for (const id of ['wav', 'vgm', 'vgz']) $(id).disabled = !loaded;
}

// Only what changed is written: the page stays still between rows.
function put(id, text) {
  const element = $(id);
  if (element.textContent !== text) element.textContent = text;
}
function showPosition(p) {
  put('time', clock(p ? p.seconds : 0));
  put('order', p ? two(p.order) : '--');
  put('pattern', p ? two(p.pattern) : '--');
  put('row', p ? two(p.row) : '--');
  put('kind', state.info?.repeats ? `repeats${p && p.passes > 0 ? `, pass ${p.passes + 1}` : ''}` : '');
}

// A set of files from the user: the first song among them plays, the rest (banks)
// lie beside it.
async function choose(fileList) {
  const files = {};
  for (const file of fileList) files[file.name] = new Uint8Array(await file.arrayBuffer());
  const song = Object.keys(files).find((name) => /\.(ktr|rol)$/i.test(name));
  if (!song) {
    say('No .KTR or .ROL song among the files.');
    return false;
  }
  stop();
  if (module.FS.analyzePath('/music').exists) {
    for (const name of module.FS.readdir('/music')) if (name !== '.' && name !== '..') module.FS.unlink('/music/' + name);
  }
  makeDirectories(module.FS, '/music');
  for (const [name, bytes] of Object.entries(files)) module.FS.writeFile('/music/' + name, bytes);
  if (api.open('/music/' + song, chip(), 48000, 0, 0, 1) !== 1) {
    say(`${song}: ${api.error()}.`);
    state.song = null;
    buttons();
    return false;
  }
  state.files = files;
  state.song = song;
  state.info = { name: api.songName(), playTimeMs: api.playTimeMs(), repeats: api.repeats() === 1 };
  api.close();
  $('name').textContent = state.info.name || '(no name)';
  $('file').textContent = song;
  $('total').textContent = clock(state.info.playTimeMs / 1000);
  say('');
  showPosition(null);
  buttons();
  return true;
}

function chip() { return Number($('chip').value); }

async function play() {
  if (state.playing) {
    state.paused = !state.paused;
    await (state.paused ? context.suspend() : context.resume());
    buttons();
    return;
  }
  if (!state.song) return;
  if (!context) {
    context = new AudioContext({ sampleRate: 48000, latencyHint: 'playback' });
    await context.audioWorklet.addModule('player-worklet.js');
  }
  node = new AudioWorkletNode(context, 'kestrune-player', {
    numberOfInputs: 0, outputChannelCount: [2],
    processorOptions: { wasm, data, files: state.files, song: state.song, chip: chip(), hashFrames },
  });
  const playing = node;
  node.port.onmessage = (event) => {
    if (node !== playing) return;
    const m = event.data;
    if (m.type === 'error') {
      say(`${state.song}: ${m.message}.`);
      stop();
    } else if (m.type === 'position') {
      state.last = m;
      showPosition(m);
      if (m.ended) {
        state.ended = true;
        stop();
      }
    }
  };
  node.connect(context.destination);
  state.playing = true;
  state.paused = false;
  state.ended = false;
  state.last = null;
  await context.resume();
  buttons();
}

function stop() {
  if (node) {
    node.port.postMessage('stop');
    node.disconnect();
    node = null;
  }
  if (state.playing && context && state.paused) context.resume();
  state.playing = false;
  state.paused = false;
  if (!state.ended) showPosition(null);
  buttons();
}

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

const stem = () => state.song.replace(/\.[^.]*$/, '');

async function gzip(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('gzip'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The downloads are made here on the main thread: the sound plays on.
async function save(kind) {
  say(kind === 'wav' ? 'Rendering…' : 'Exporting…');
  await new Promise((resolve) => setTimeout(resolve, 0));
  const at = '/music/' + state.song;
  if (kind === 'wav') {
    if (api.renderWav(at, '/out.wav', chip(), 48000, 1, 5, 1) !== 1) return say(`${state.song}: ${api.error()}.`);
    download(module.FS.readFile('/out.wav'), stem() + '.wav', 'audio/wav');
    module.FS.unlink('/out.wav');
  } else {
    if (api.exportVgm(at, '/out.vgm', chip()) !== 1) return say(`${state.song}: ${api.error()}.`);
    const bytes = module.FS.readFile('/out.vgm');
    module.FS.unlink('/out.vgm');
    download(kind === 'vgz' ? await gzip(bytes) : bytes, `${stem()}.${kind}`, 'application/octet-stream');
  }
  say('');
}

$('open').addEventListener('change', async (event) => {
  if (await choose(event.target.files)) play();
  event.target.value = '';
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', async (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (await choose(event.dataTransfer.files)) play();
});
for (const name of demoSongs) {
  const button = document.createElement('button');
  button.textContent = name;
  button.addEventListener('click', async () => {
    const bytes = await fetchBytes('data/songs/' + name);
    if (await choose([new File([bytes], name)])) play();
  });
  $('demos').append(button);
}
$('play').addEventListener('click', play);
$('stop').addEventListener('click', stop);
$('chip').addEventListener('change', () => { if (state.playing) { stop(); play(); } });
for (const kind of ['wav', 'vgm', 'vgz']) $(kind).addEventListener('click', () => save(kind));
buttons();

// For the tests and the curious: the page's own controls.
window.kestrunePlayer = { choose, play, stop, state, ready: true };
