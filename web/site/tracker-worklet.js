// The tracker's sound: blocks sent by the machine's worker, played in order, and the
// count of frames played told back to the worker, whose ticks follow it.
const reportEvery = 8;  // render quanta between reports (~21 ms)

class KestruneSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;  // frames of queue[0] already played
    this.played = 0;
    this.starved = 0;  // frames played with nothing to play, once the sound had begun
    this.begun = false;
    this.blocks = 0;
    this.worker = null;
    this.port.onmessage = (event) => {
      this.worker = event.data.port;
      this.worker.onmessage = (e) => this.queue.push(e.data);
      this.worker.postMessage({ played: 0 });
    };
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    let i = 0;
    while (i < left.length && this.queue.length > 0) {
      const block = this.queue[0];
      const frames = block.length / 2;
      const take = Math.min(frames - this.offset, left.length - i);
      for (let k = 0; k < take; ++k) {
        left[i + k] = block[2 * (this.offset + k)] / 32768;
        right[i + k] = block[2 * (this.offset + k) + 1] / 32768;
      }
      i += take;
      this.offset += take;
      if (this.offset === frames) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    if (i > 0) this.begun = true;
    if (this.begun) this.starved += left.length - i;
    this.played += left.length;
    if (this.worker && ++this.blocks % reportEvery === 0) {
      this.worker.postMessage({ played: this.played, starved: this.starved });
    }
    return true;
  }
}

registerProcessor('kestrune-sound', KestruneSound);
