// The tracker page: the machine runs in a worker (tracker-worker.js); this thread shows
// its screen on the canvas, hands it the keys, starts the sound and moves files
// between the user's disk and the music directory.
import createKestrunePlayer from './kestrune_player.js';
import { dataFiles, demoSongs, installData, makeDirectories, playerApi } from './kestrune-files.js';

const $ = (id) => document.getElementById(id);
const canvas = $('screen');
const context2d = canvas.getContext('2d', { alpha: false });

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

const [trackerWasm, playerWasm] = await Promise.all([fetchBytes('kestrune_tracker.wasm'), fetchBytes('kestrune_player.wasm')]);
const data = {};
await Promise.all([...dataFiles, ...demoSongs.map((s) => 'songs/' + s)].map(async (name) => {
  data[name] = await fetchBytes('data/' + name);
}));

const worker = new Worker('tracker-worker.js', { type: 'module' });
const channel = new MessageChannel();
worker.postMessage({ type: 'start', wasm: trackerWasm, data, audioPort: channel.port2 }, [channel.port2]);

const page = { frames: 0, frameNumber: 0, files: [], stored: 0, exited: null, output: '', audio: 'off' };
let requests = 0;
const waiting = new Map();
function ask(message) {
  const id = ++requests;
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    worker.postMessage({ ...message, id });
  });
}

worker.onmessage = (event) => {
  const m = event.data;
  if (m.id && waiting.has(m.id)) {
    waiting.get(m.id)(m);
    waiting.delete(m.id);
  }
  switch (m.type) {
    case 'frame':
      context2d.putImageData(new ImageData(m.rgba, m.width, m.height), m.x, m.y);
      page.frames += 1;
      page.frameNumber = m.frameNumber;
      break;
    case 'print':
      page.output += m.text + '\n';
      $('output').textContent = m.text;
      break;
    case 'files':
      page.files = m.files;
      showFiles();
      break;
    case 'stored':
      page.stored += 1;
      if (m.error) $('output').textContent = `The music directory could not be stored: ${m.error}`;
      break;
    case 'exited':
      page.exited = m.status;
      $('notice').textContent = 'Kestrune has ended. Reload the page to start it again.';
      break;
    default: break;
  }
};

// Sound starts with the first key or click, as browsers want.
let audio = null;
async function startSound() {
  if (audio) return;
  audio = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
  await audio.audioWorklet.addModule('tracker-worklet.js');
  const node = new AudioWorkletNode(audio, 'kestrune-sound', { numberOfInputs: 0, outputChannelCount: [2] });
  node.port.postMessage({ port: channel.port1 }, [channel.port1]);
  node.connect(audio.destination);
  await audio.resume();
  page.audio = audio.state;
  showNotice();
}
function showNotice() {
  if (page.exited !== null) return;
  $('notice').textContent = page.audio === 'running' ? '' : 'Press a key or click the screen to start the sound.';
}

// Every key goes to the tracker while its screen has the focus, the browser's own
// shortcuts (F1, F5, Ctrl+S, ...) included, as far as the browser lets a page have them.
function onKey(event, down) {
  if (event.target !== canvas && event.target !== document.body) return;
  if (!event.code) return;
  event.preventDefault();
  worker.postMessage({ type: 'key', code: event.code, down });
  if (down) startSound();
}
window.addEventListener('keydown', (event) => onKey(event, true));
window.addEventListener('keyup', (event) => onKey(event, false));
window.addEventListener('blur', () => worker.postMessage({ type: 'release' }));
canvas.addEventListener('pointerdown', () => { canvas.focus(); startSound(); });
canvas.focus();

// Files.
async function putFiles(fileList) {
  const files = {};
  for (const file of fileList) files[file.name] = new Uint8Array(await file.arrayBuffer());
  if (Object.keys(files).length === 0) return;
  worker.postMessage({ type: 'put', files });
  $('output').textContent = `${Object.keys(files).join(', ')} put into the music directory.`;
}
$('open').addEventListener('change', async (event) => {
  await putFiles(event.target.files);
  event.target.value = '';
  canvas.focus();
});
window.addEventListener('dragover', (event) => { event.preventDefault(); $('over').classList.add('shown'); });
window.addEventListener('dragleave', () => $('over').classList.remove('shown'));
window.addEventListener('drop', (event) => {
  event.preventDefault();
  $('over').classList.remove('shown');
  putFiles(event.dataTransfer.files);
});
$('files-button').addEventListener('click', () => {
  const open = $('files').classList.toggle('open');
  $('files-button').setAttribute('aria-expanded', String(open));
  if (open) worker.postMessage({ type: 'list' });
  canvas.focus();
});

function download(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function gzip(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('gzip'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// WAV and VGZ are made here, by the player module, from the file and the banks beside it.
let player = null;
async function render(name, kind) {
  if (!player) {
    const module = createKestrunePlayer({ wasmBinary: playerWasm });
    const own = {};
    for (const file of dataFiles) own[file] = data[file];
    installData(module.FS, own);
    player = { module, api: playerApi(module) };
  }
  const banks = page.files.map((f) => f.name).filter((n) => /\.bnk$/i.test(n));
  const { files } = await ask({ type: 'get', names: [name, ...banks] });
  const { module, api } = player;
  makeDirectories(module.FS, '/music');
  for (const [n, bytes] of Object.entries(files)) module.FS.writeFile('/music/' + n, bytes);
  const stem = name.replace(/\.[^.]*$/, '');
  $('output').textContent = kind === 'wav' ? `Rendering ${name}…` : `Exporting ${name}…`;
  await new Promise((resolve) => setTimeout(resolve, 0));
  const ok = kind === 'wav' ? api.renderWav('/music/' + name, '/out', 3, 48000, 1, 5, 1) : api.exportVgm('/music/' + name, '/out', 3);
  if (!ok) {
    $('output').textContent = `${name}: ${api.error()}.`;
    return;
  }
  const bytes = module.FS.readFile('/out');
  download(kind === 'vgz' ? await gzip(bytes) : bytes, `${stem}.${kind.toUpperCase()}`);
  $('output').textContent = '';
}

async function gzipFile(name) {
  const { files } = await ask({ type: 'get', names: [name] });
  download(await gzip(files[name]), name.replace(/\.[^.]*$/, '') + '.VGZ');
}

function showFiles() {
  const rows = $('file-rows');
  rows.replaceChildren();
  for (const file of page.files) {
    const tr = document.createElement('tr');
    const cell = (text) => {
      const td = document.createElement('td');
      td.textContent = text;
      tr.append(td);
      return td;
    };
    cell(file.name);
    cell(`${file.size} bytes`);
    const actions = cell('');
    const button = (label, action) => {
      const b = document.createElement('button');
      b.textContent = label;
      b.addEventListener('click', async () => {
        await action();
        canvas.focus();
      });
      actions.append(b);
    };
    button('Download', async () => {
      const { files } = await ask({ type: 'get', names: [file.name] });
      download(files[file.name], file.name);
    });
    if (/\.(ktr|rol)$/i.test(file.name)) {
      button('WAV', () => render(file.name, 'wav'));
      button('VGZ', () => render(file.name, 'vgz'));
    }
    if (/\.vgm$/i.test(file.name)) button('VGZ', () => gzipFile(file.name));
    rows.append(tr);
  }
}

showNotice();
// For the tests: the page's state and its questions to the worker.
window.kestrune = { page, ask, worker, startSound };
