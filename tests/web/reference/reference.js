// SPDX-License-Identifier: GPL-2.0-or-later
// Replays recording.json (made by tests/web/measure.js from a real game's page): at each
// moment the rows that changed on the game's canvas go onto this one, each run of adjacent
// rows in one put, and each block of samples the game wrote goes to an AudioWorklet at the
// same distance ahead of the audio clock. Like the game's page, the audio context rests from
// half a second after the last sample until the next.
'use strict';

var ref = { firstLit: null, puts: 0, writes: 0, done: false };
var context2d = document.getElementById('canvas').getContext('2d', { alpha: false, desynchronized: true });

function decodeRows(base64, width) {
  var text = atob(base64);
  var bytes = new Uint8ClampedArray(text.length);
  for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  var rows = [];
  for (var at = 0; at < bytes.length; at += width * 4) rows.push(bytes.subarray(at, at + width * 4));
  return rows;
}
function decodeSamples(base64) {
  var text = atob(base64);
  var bytes = new Uint8Array(text.length);
  for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return new Float32Array(bytes.buffer);
}

var audio = null, node = null, resting = false, writtenTo = 0;
function write(ahead, samples) {
  if (!node) return;
  var from = Math.floor(audio.currentTime * audio.sampleRate) + ahead;
  writtenTo = Math.max(writtenTo, from + samples.length);
  node.port.postMessage({ from: from, samples: samples });
  if (resting) audio.resume().then(function () { resting = false; });
  ref.writes++;
}
function restIfSilent() {
  if (!node || resting || audio.state !== 'running') return;
  if (audio.currentTime * audio.sampleRate < writtenTo + 0.5 * audio.sampleRate) return;
  resting = true;
  audio.suspend();
}

function play(recording) {
  var width = recording.width;
  var rows = decodeRows(recording.rows, width);
  var samples = recording.samples.map(decodeSamples);
  var events = recording.events;  // [ms, 'p', [[top, row ids...], ...]] or [ms, 'a', ahead, block]
  var bands = new Map();  // band height -> ImageData, reused
  var start = performance.now() - events[0][0];
  var next = 0;
  function step() {
    var now = performance.now() - start;
    while (next < events.length && events[next][0] <= now) {
      var e = events[next++];
      if (e[1] === 'a') {
        write(e[2], samples[e[3]].slice());
        continue;
      }
      e[2].forEach(function (band) {
        var height = band.length - 1;
        var image = bands.get(height);
        if (!image) bands.set(height, image = context2d.createImageData(width, height));
        for (var r = 0; r < height; ++r) image.data.set(rows[band[r + 1]], r * width * 4);
        context2d.putImageData(image, 0, band[0]);
        ref.puts++;
      });
      if (ref.firstLit === null && e[3]) ref.firstLit = performance.now();
    }
    restIfSilent();
    if (next < events.length) {
      setTimeout(step, Math.max(0, events[next][0] - (performance.now() - start)));
    } else {
      ref.done = true;
    }
  }
  step();
}

Promise.all([
  fetch('recording.json').then(function (r) { return r.json(); }),
  (function () {
    audio = new AudioContext({ latencyHint: 'interactive' });
    return audio.audioWorklet.addModule('tone_worklet.js').then(function () {
      node = new AudioWorkletNode(audio, 'tones', { numberOfInputs: 0, numberOfOutputs: 1,
        outputChannelCount: [1] });
      var gain = audio.createGain();
      gain.connect(audio.destination);
      node.connect(gain);
    });
  })(),
]).then(function (all) { play(all[0]); });
