// SPDX-License-Identifier: GPL-2.0-or-later
// Plays the beeper's samples, which the page's main thread renders ahead, each at the frame
// it was rendered for; a frame nothing was written for is silent. With `capture` it also
// keeps everything it played, for the page's tests.
const kRing = 1 << 17;  // frames; far more than the main thread renders ahead

class BeeperProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.ring = new Float32Array(kRing);
    this.capture = options.processorOptions && options.processorOptions.capture ? [] : null;
    this.captureFrom = -1;
    this.port.onmessage = (event) => {
      const message = event.data;
      if (message.samples) {
        const samples = message.samples;
        for (let i = 0; i < samples.length; ++i) {
          const frame = message.from + i;
          if (frame < currentFrame || frame >= currentFrame + kRing) continue;
          this.ring[frame % kRing] = samples[i];
        }
      } else if (message.dump && this.capture) {
        // Each block at its frame: while the context rested its clock stood still, so the
        // frames go on where they stopped.
        const last = this.capture.at(-1);
        const length = last ? last.frame + last.samples.length - this.captureFrom : 0;
        const all = new Float32Array(length);
        for (const block of this.capture) all.set(block.samples, block.frame - this.captureFrom);
        this.port.postMessage({ dump: all, from: this.captureFrom, rate: sampleRate }, [all.buffer]);
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    for (let i = 0; i < out.length; ++i) {
      const slot = (currentFrame + i) % kRing;
      out[i] = this.ring[slot];
      this.ring[slot] = 0;
    }
    if (this.capture) {
      if (this.captureFrom < 0) this.captureFrom = currentFrame;
      this.capture.push({ frame: currentFrame, samples: out.slice() });
    }
    return true;
  }
}

registerProcessor('beeper', BeeperProcessor);
