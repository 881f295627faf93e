// SPDX-License-Identifier: GPL-2.0-or-later
// Plays each block of samples at the frame it was written for; silence elsewhere.
const kRing = 1 << 17;

class ToneProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(kRing);
    this.port.onmessage = (event) => {
      const { from, samples } = event.data;
      for (let i = 0; i < samples.length; ++i) {
        if (from + i >= currentFrame) this.ring[(from + i) % kRing] = samples[i];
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
    return true;
  }
}

registerProcessor('tones', ToneProcessor);
