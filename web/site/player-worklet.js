// The player in the AudioWorklet: its own instance of the player module plays the
// song on the emulated PC, so the sound goes on whatever the page's main thread is
// doing. Tells the page where the song is a few dozen times a second.
import createKestrunePlayer from './kestrune_player.js';
import { installData, makeDirectories, playerApi, fnv1a } from './kestrune-files.js';

const reportEvery = 16;  // render quanta between reports (~43 ms)

class KestrunePlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.module = createKestrunePlayer({ wasmBinary: o.wasm, print: () => {}, printErr: () => {} });
    this.api = playerApi(this.module);
    installData(this.module.FS, o.data);
    makeDirectories(this.module.FS, '/music');
    for (const [name, bytes] of Object.entries(o.files)) this.module.FS.writeFile('/music/' + name, bytes);
    // For tests: a hash of the first frames played, as 16-bit stereo.
    this.hashFrames = o.hashFrames ?? 0;
    this.hashed = 0;
    this.hash = fnv1a([]);
    this.blocks = 0;
    this.stopped = false;
    this.opened = this.api.open('/music/' + o.song, o.chip, sampleRate, 0, 0, 1) === 1;
    if (!this.opened) {
      this.port.postMessage({ type: 'error', message: this.api.error() });
      return;
    }
    this.port.postMessage({
      type: 'opened', name: this.api.songName(), playTimeMs: this.api.playTimeMs(), repeats: this.api.repeats() === 1,
    });
    this.port.onmessage = (event) => {
      if (event.data === 'stop') {
        this.stopped = true;
        this.api.close();
      }
    };
  }

  process(inputs, outputs) {
    if (!this.opened || this.stopped) return false;
    const [left, right] = outputs[0];
    const frames = this.api.pull(left.length);
    const at = this.api.buffer() >> 1;
    const samples = this.module.HEAP16;
    for (let i = 0; i < frames; ++i) {
      left[i] = samples[at + 2 * i] / 32768;
      right[i] = samples[at + 2 * i + 1] / 32768;
    }
    if (this.hashed < this.hashFrames) {
      // What was written out, read back from the outputs.
      const take = Math.min(frames, this.hashFrames - this.hashed);
      const bytes = new Uint8Array(4 * take);
      for (let i = 0; i < take; ++i) {
        const l = Math.round(left[i] * 32768);
        const r = Math.round(right[i] * 32768);
        bytes[4 * i] = l & 0xff;
        bytes[4 * i + 1] = (l >> 8) & 0xff;
        bytes[4 * i + 2] = r & 0xff;
        bytes[4 * i + 3] = (r >> 8) & 0xff;
      }
      this.hash = fnv1a(bytes, this.hash);
      this.hashed += take;
    }
    const ended = this.api.ended() === 1;
    if (++this.blocks % reportEvery === 0 || ended) {
      this.port.postMessage({
        type: 'position', seconds: this.api.seconds(), order: this.api.order(), pattern: this.api.pattern(),
        row: this.api.row(), passes: this.api.passes(), ended, hash: this.hash, hashed: this.hashed,
      });
    }
    if (ended) {
      this.api.close();
      this.stopped = true;
    }
    return !ended;
  }
}

registerProcessor('kestrune-player', KestrunePlayer);
