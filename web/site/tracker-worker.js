// The tracker's machine in a Web Worker: the program, its timer interrupt and the chip
// run here, in the tracker module; the page sends keys and files and shows the frames,
// the AudioWorklet plays the sound sent to it straight from here.
import createKestruneTracker from './kestrune_tracker.js';
import { dataDirectory, installData } from './kestrune-files.js';

let module = null;
let api = null;
let audioPort = null;
let sound = { played: 0, starved: 0 };  // the worklet's last report
let storeTimer = null;
let storing = false;
let storeAgain = false;

// The music directory goes to the browser's storage a moment after each change.
function store(now = false) {
  clearTimeout(storeTimer);
  if (storing) {
    storeAgain = true;
    return;
  }
  storeTimer = setTimeout(() => {
    storing = true;
    module.FS.syncfs(false, (error) => {
      storing = false;
      postMessage({ type: 'stored', error: error ? String(error) : null });
      postMessage({ type: 'files', files: listMusic() });
      if (storeAgain) {
        storeAgain = false;
        store();
      }
    });
  }, now ? 0 : 150);
}

function listMusic() {
  const FS = module.FS;
  return FS.readdir('/music').filter((name) => name !== '.' && name !== '..')
    .map((name) => ({ name, stat: FS.stat('/music/' + name) }))
    .filter((f) => FS.isFile(f.stat.mode))
    .map((f) => ({ name: f.name, size: f.stat.size }))
    .sort((a, b) => a.name.localeCompare(b.name));
}

function start(message) {
  audioPort = message.audioPort;
  const kestrune = {
    showFrame(rgba, x, y, width, height, frameNumber) {
      postMessage({ type: 'frame', rgba, x, y, width, height, frameNumber }, [rgba.buffer]);
    },
    playAudio(samples) { if (audioPort) audioPort.postMessage(samples, [samples.buffer]); },
    filesChanged() { store(); },
    exited(status) {
      store(true);
      postMessage({ type: 'exited', status });
    },
  };
  module = createKestruneTracker({
    wasmBinary: message.wasm,
    kestrune,
    print: (text) => postMessage({ type: 'print', text }),
    printErr: (text) => postMessage({ type: 'print', text, error: true }),
    preRun: [(instance) => {
      module = instance;
      const FS = module.FS;
      FS.mkdir('/music');
      FS.mount(FS.filesystems.IDBFS, {}, '/music');
      module.addRunDependency('music');
      FS.syncfs(true, (error) => {
        if (error) postMessage({ type: 'print', text: `The browser's storage cannot be read: ${error}`, error: true });
        installData(FS, message.data);
        // The program's own data is read-only, as an installed copy's is.
        for (const dir of [dataDirectory + '/songs', dataDirectory]) FS.chmod(dir, 0o555);
        postMessage({ type: 'files', files: listMusic() });
        module.removeRunDependency('music');
      });
    }],
  });
  api = {
    key: module.cwrap('ktr_key', null, ['string', 'number']),
    releaseKeys: module.cwrap('ktr_release_keys', null, []),
    audioPlayed: module.cwrap('ktr_audio_played', null, ['number']),
    shownFrame: module.cwrap('ktr_shown_frame', 'number', []),
  };
  if (audioPort) {
    audioPort.onmessage = (event) => {
      sound = event.data;
      api.audioPlayed(sound.played);
    };
  }
}

onmessage = (event) => {
  try {
    handle(event.data);
  } catch (error) {
    // A question always gets its answer, if only the error.
    postMessage({ type: 'failed', id: event.data.id, message: String(error?.message ?? error) });
  }
};

function handle(m) {
  switch (m.type) {
    case 'start': start(m); break;
    case 'key': api.key(m.code, m.down ? 1 : 0); break;
    case 'release': api.releaseKeys(); break;
    case 'put':
      for (const [name, bytes] of Object.entries(m.files)) module.FS.writeFile('/music/' + name, bytes);
      store(true);
      postMessage({ type: 'files', files: listMusic() });
      break;
    case 'sound': postMessage({ type: 'sound', id: m.id, ...sound }); break;
    case 'list': postMessage({ type: 'files', files: listMusic(), id: m.id }); break;
    case 'get': {
      const files = {};
      const missing = [];
      for (const name of m.names) {
        if (module.FS.analyzePath('/music/' + name).exists) files[name] = module.FS.readFile('/music/' + name);
        else missing.push(name);
      }
      postMessage({ type: 'got', files, missing, id: m.id });
      break;
    }
    case 'shown': {
      const at = api.shownFrame();
      postMessage({ type: 'shown', id: m.id, bytes: at ? module.HEAPU8.slice(at, at + 15 + 8000 + 8192) : null });
      break;
    }
    default: break;
  }
}
