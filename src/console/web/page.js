// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the browser console: keys, touch buttons and game pads in, the picture and the
// beeper out, the page's controls. Its parameters: ?trace (the console's trace, kept for
// saving), ?capture (keeps what the beeper played), ?touch (the touch buttons without a
// touch screen), ?aspect=4:3, ?nostorage (as where the browser refuses storage), ?dev (the
// developer's buttons on a touch screen too).
'use strict';

var params = new URLSearchParams(location.search);
// The files the page keeps and reads: drive A: (in the browser's storage), the recording
// (always, so that what was played can be saved and replayed headless) and the trace.
var files = { drive: '/A', recording: '/tmp/recording.txt', trace: '/tmp/trace.txt' };
var args = ['--drive-a', files.drive, '--record', files.recording];
if (params.has('trace') || params.has('trace-all')) args.push('--trace', files.trace);
if (params.has('trace-all')) args.push('--trace-all');

var page = {
  events: [],        // what arrived, as web_keys.h reads it
  wake: null,        // ends the game's sleep
  drive: null,
  noStorage: params.has('nostorage'),  // as a private window: no drive A:
  syncs: 0,          // write-backs of drive A: done
  presents: 0,
  firstLit: null,    // performance.now() of the first picture with anything on it
  status: null,      // the game's end
  messages: [],
  context: null, node: null, gain: null, captured: null,
  push: function (event) {
    page.events.push(event);
    if (page.wake) page.wake();
  },
};

var canvas = document.getElementById('canvas');
// Desynchronized: the canvas's changes go to the screen without a compositor frame of the
// page's own each time (in play about 50 a second).
var context2d = canvas.getContext('2d', { alpha: false, desynchronized: true });
var hint = document.getElementById('hint');
var statusLine = document.getElementById('status');

var image = null;  // the whole picture, reused: a fresh megabyte a frame is garbage to collect
// rgba: rows top.. of the picture, which the canvas shows in place of what it had there.
page.present = function (rgba, width, top, rows) {
  if (!image || image.width !== width) image = context2d.createImageData(width, 400);
  image.data.set(rgba, top * width * 4);
  look.put(image, top, width, rows);
  page.presents++;
  if (page.firstLit === null) {
    for (var i = 0; i < rgba.length; i += 4) {
      if (rgba[i] | rgba[i + 1] | rgba[i + 2]) {
        page.firstLit = performance.now();
        break;
      }
    }
  }
};

// --- The picture's size and look, in device pixels: the largest whole multiple that fits,
// or filling the space: the canvas holds the largest whole multiple below and the browser's
// smooth filter stretches the rest, so every line of dots stays as thick as the next (the
// window's sharp bilinear). Filling is the default on a touch screen and in fullscreen; the
// player's own choice (the box, F9) is kept. The CRT look is an overlay drawn once per size.
var aspectBox = document.getElementById('aspect');
aspectBox.checked = params.get('aspect') === '4:3' || localStorage.getItem('gulborin.aspect') === '4:3';
var fillBox = document.getElementById('fill');
var crtBox = document.getElementById('crt');
var fillChoice = params.get('fill') || localStorage.getItem('gulborin.fill');  // 'on', 'off', or auto
crtBox.checked = (params.get('look') || localStorage.getItem('gulborin.look')) === 'crt';
function filling() {
  if (fillChoice === 'on' || fillChoice === 'off') return fillChoice === 'on';
  return document.body.classList.contains('touch') || !!document.fullscreenElement;
}
var look = {
  k: 1,          // the canvas's whole multiple of the picture
  source: null,  // the picture's own dots while the canvas holds a multiple of them
  overlay: document.getElementById('crt-overlay'),
  drawn: '',     // the overlay's size as drawn
  put: function (image, top, width, rows) {
    if (look.k === 1) {
      context2d.putImageData(image, 0, 0, 0, top, width, rows);
      return;
    }
    look.source.getContext('2d').putImageData(image, 0, 0, 0, top, width, rows);
    context2d.drawImage(look.source, 0, top, width, rows, 0, top * look.k, width * look.k, rows * look.k);
  },
  multiple: function (k) {
    if (k === look.k) return;
    if (!look.source) {
      look.source = document.createElement('canvas');
      look.source.width = 640;
      look.source.height = 400;
    }
    if (look.k === 1) look.source.getContext('2d').drawImage(canvas, 0, 0);
    look.k = k;
    canvas.width = 640 * k;
    canvas.height = 400 * k;
    context2d.imageSmoothingEnabled = false;
    context2d.drawImage(look.source, 0, 0, 640 * k, 400 * k);
  },
  // The lower half of every line of dots at half brightness, each row by its share of the
  // gaps (the window's CRT look); no room for gaps below one and a half rows a line.
  scanlines: function (width, rows) {
    var c = look.overlay.getContext('2d');
    look.overlay.width = width;
    look.overlay.height = rows;
    if (rows * 2 < 400 * 3) return;
    var gapBefore = function (x) {
      var halves = Math.floor(x / rows);
      return Math.floor(halves / 2) * rows + (halves % 2 ? x % rows : 0);
    };
    for (var y = 0; y < rows; ++y) {
      var gap = gapBefore((y + 1) * 800) - gapBefore(y * 800);
      if (gap === 0) continue;
      c.fillStyle = 'rgba(0,0,0,' + (gap / 1600) + ')';
      c.fillRect(0, y, width, 1);
    }
  },
};
function fit() {
  var ratio = window.devicePixelRatio || 1;
  var screenBox = document.getElementById('screen');
  var width = screenBox.clientWidth;
  var height = screenBox.clientHeight;
  if (document.body.classList.contains('touch') && window.matchMedia('(orientation: portrait)').matches) {
    height = document.getElementById('stage').clientHeight - 140;
  }
  var tall = aspectBox.checked ? 480 : 400;
  var fill = filling();
  fillBox.checked = fill;
  var scale = Math.floor(Math.min(width * ratio / 640, height * ratio / tall));
  var deviceWidth = 640 * scale, deviceHeight = tall * scale;
  if (fill || scale < 1) {  // as large as fits (smaller than the picture itself on a phone)
    var s = Math.min(width * ratio / 640, height * ratio / tall);
    deviceWidth = Math.floor(640 * s);
    deviceHeight = Math.floor(tall * s);
  }
  var whole = deviceWidth % 640 === 0 && deviceHeight === deviceWidth / 640 * 400;
  var stretched = !whole && deviceWidth >= 640;
  look.multiple(stretched ? Math.max(1, Math.floor(Math.min(deviceWidth / 640, deviceHeight / 400))) : 1);
  canvas.classList.toggle('smooth', stretched);
  canvas.style.width = deviceWidth / ratio + 'px';
  canvas.style.height = deviceHeight / ratio + 'px';
  look.overlay.hidden = !crtBox.checked;
  if (crtBox.checked) {
    if (look.drawn !== deviceWidth + 'x' + deviceHeight) {
      look.drawn = deviceWidth + 'x' + deviceHeight;
      look.scanlines(deviceWidth, deviceHeight);
    }
    look.overlay.style.width = canvas.style.width;
    look.overlay.style.height = canvas.style.height;
    var at = canvas.getBoundingClientRect();
    var within = screenBox.getBoundingClientRect();
    look.overlay.style.left = at.left - within.left + 'px';
    look.overlay.style.top = at.top - within.top + 'px';
  }
}
page.toggleFill = function () {
  fillChoice = filling() ? 'off' : 'on';
  localStorage.setItem('gulborin.fill', fillChoice);
  fit();
};
fillBox.addEventListener('change', function () {
  fillChoice = fillBox.checked ? 'on' : 'off';
  localStorage.setItem('gulborin.fill', fillChoice);
  fit();
});
crtBox.addEventListener('change', function () {
  localStorage.setItem('gulborin.look', crtBox.checked ? 'crt' : 'plain');
  fit();
});
aspectBox.addEventListener('change', function () {
  localStorage.setItem('gulborin.aspect', aspectBox.checked ? '4:3' : '16:10');
  fit();
});
window.addEventListener('resize', fit);

// --- Fullscreen: the button, or Alt+Enter.
function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (document.documentElement.requestFullscreen) {
    document.documentElement.requestFullscreen().catch(function () {});
  }
}
document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
document.addEventListener('fullscreenchange', fit);

// --- Keys. Only the game's own keys lose their default action in the browser.
var gameCodes = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Space', 'KeyZ',
  'KeyX', 'Enter', 'NumpadEnter', 'Escape', 'NumpadAdd', 'NumpadSubtract']);
function isGameKey(e) {
  if (e.ctrlKey || e.altKey || e.metaKey) return false;
  return gameCodes.has(e.code) || e.key === '+' || e.key === '-';
}
// The port's keys, as the window has them, and Ctrl-P: the browser's help, find and print
// give way to them. Those it keeps whatever a page asks (F5, Ctrl-W, ...) stay its own.
var portCodes = new Set(['F1', 'F2', 'F3', 'F4', 'F9', 'Pause']);
function isPortKey(e) {
  if (e.altKey || e.metaKey) return false;
  if (e.ctrlKey) return e.code === 'KeyP' && !e.shiftKey;
  return portCodes.has(e.code);
}
var downMods = new Map();  // code -> the modifiers of its press, for its release
window.addEventListener('keydown', function (e) {
  unlockAudio();
  if (page.status !== null) {
    if (e.key === 'Enter' && !e.repeat && !e.altKey) playAgain();
    return;
  }
  if (e.altKey && e.key === 'Enter') {
    e.preventDefault();
    if (!e.repeat) toggleFullscreen();
    return;
  }
  if (isGameKey(e) || isPortKey(e)) e.preventDefault();
  var mods = (e.ctrlKey ? 'c' : '') + (e.altKey ? 'a' : '') + (e.metaKey ? 'm' : '');
  if (!e.repeat) downMods.set(e.code, mods);
  page.push('d\t' + e.code + '\t' + e.key + '\t' + mods + (e.repeat ? 'r' : ''));
});
window.addEventListener('keyup', function (e) {
  if (isGameKey(e) || isPortKey(e)) e.preventDefault();
  var mods = downMods.get(e.code) || '';
  downMods.delete(e.code);
  page.push('u\t' + e.code + '\t' + mods);
});
// Releases that happen while the page does not have the keyboard never reach it.
window.addEventListener('blur', function () {
  downMods.clear();
  page.push('b');
  releaseButtons();
});
// A hidden tab pauses the game, as a window that loses the focus does: the player is away.
document.addEventListener('visibilitychange', function () {
  if (document.hidden) {
    downMods.clear();
    releaseButtons();
  }
  page.push(document.hidden ? 'h' : 'v');
});
if (document.hidden) page.push('h');  // opened in a tab behind the others

// A closed or reloaded tab ends the game as a closed window does, through its Shutdown, so
// that a Speed changed in play is saved; a tab only switched away from (hidden) pauses.
page.closing = false;
window.addEventListener('pagehide', function () {
  if (page.status !== null || page.closing) return;
  page.closing = true;
  page.push('e');  // wakes the game at once, within this event
});
// Come back from the browser's page cache after such an end: a new game.
window.addEventListener('pageshow', function (e) {
  if (e.persisted && page.closing) location.reload();
});

// --- Touch buttons: each finger its own pointer, so that several can be held at once.
var held = new Map();  // pointerId -> button element
function buttonDown(button, pointer) {
  held.set(pointer, button);
  button.classList.add('held');
  page.push('t\t' + button.dataset.button);
}
function buttonUp(pointer) {
  var button = held.get(pointer);
  if (!button) return;
  held.delete(pointer);
  var still = false;
  held.forEach(function (b) { if (b === button) still = true; });
  if (!still) button.classList.remove('held');
  page.push('r\t' + button.dataset.button);
}
function releaseButtons() {
  Array.from(held.keys()).forEach(buttonUp);
}
// RET ends the program at once and sits beside "+": a slip of the thumb must not end the
// game, so it takes a second tap within a moment; the first only arms it, which it shows.
var kArmedMs = 1500;
function passesGuard(button) {
  if (!('guarded' in button.dataset)) return true;
  if (button.classList.contains('armed')) {
    clearTimeout(button.disarm);
    button.classList.remove('armed');
    return true;
  }
  button.classList.add('armed');
  button.disarm = setTimeout(function () { button.classList.remove('armed'); }, kArmedMs);
  return false;
}
document.querySelectorAll('.pad button').forEach(function (button) {
  button.addEventListener('pointerdown', function (e) {
    e.preventDefault();
    unlockAudio();
    if (button.releasePointerCapture) {
      try { button.releasePointerCapture(e.pointerId); } catch (x) {}
    }
    if (passesGuard(button)) buttonDown(button, e.pointerId);
  });
  ['pointerup', 'pointercancel', 'pointerleave'].forEach(function (type) {
    button.addEventListener(type, function (e) { buttonUp(e.pointerId); });
  });
  button.addEventListener('contextmenu', function (e) { e.preventDefault(); });
});
function showTouch() {
  if (document.body.classList.contains('touch')) return;
  document.body.classList.add('touch');
  fit();
}
if (params.has('touch') || window.matchMedia('(pointer: coarse)').matches) showTouch();
window.addEventListener('touchstart', function () { showTouch(); unlockAudio(); }, { passive: true });
document.getElementById('stage').addEventListener('pointerdown', function () {
  unlockAudio();
  canvas.focus();
});

// --- Game pads, mapped as the window maps a controller. The Gamepad API tells no changes:
// the pads are polled each frame while one is there. Buttons by the standard layout; two
// pads count as one.
var padButtons = [[0, 'south'], [1, 'east'], [4, 'lshoulder'], [5, 'rshoulder'], [9, 'start'],
  [12, 'up'], [13, 'down'], [14, 'left'], [15, 'right']];
var padHeld = {}, padStick = { x: 0, y: 0 }, padPolling = false;
function connectedPads() {
  if (!navigator.getGamepads) return [];
  return Array.from(navigator.getGamepads() || []).filter(function (p) { return p && p.connected !== false; });
}
// In steps of 1/32 of the way: a resting stick's noise is no event.
function stickAt(value) {
  var v = Math.round(Math.max(-1, Math.min(1, value || 0)) * 32) * 1024;
  return Math.max(-32768, Math.min(32767, v));
}
function pollPads() {
  var pads = connectedPads();
  if (!pads.length) {
    padPolling = false;
    return;
  }
  padButtons.forEach(function (pair) {
    var down = pads.some(function (p) {
      var b = p.buttons[pair[0]];
      return !!b && (b.pressed || b.value > 0.5);
    });
    if (down === !!padHeld[pair[1]]) return;
    padHeld[pair[1]] = down;
    if (page.status === null) {
      page.push('p\t' + pair[1] + '\t' + (down ? '1' : '0'));
    } else if (down && (pair[1] === 'start' || pair[1] === 'south')) {
      playAgain();  // as Enter does once the program has ended
    }
  });
  ['x', 'y'].forEach(function (axis, i) {
    var v = stickAt(pads[0].axes[i]);
    if (v === padStick[axis]) return;
    padStick[axis] = v;
    if (page.status === null) page.push(axis + '\t' + v);
  });
  requestAnimationFrame(pollPads);
}
function watchPads() {
  if (padPolling) return;
  padPolling = true;
  requestAnimationFrame(pollPads);
}
window.addEventListener('gamepadconnected', watchPads);
window.addEventListener('gamepaddisconnected', function () {
  padHeld = {};
  padStick = { x: 0, y: 0 };
  page.push('g');
  watchPads();
});
if (connectedPads().length) watchPads();

// --- Sound: browsers let a page play only from the player's first key or touch on.
var muteBox = document.getElementById('mute');
var volumeSlider = document.getElementById('volume');
muteBox.checked = localStorage.getItem('gulborin.mute') === '1';
volumeSlider.value = localStorage.getItem('gulborin.volume') || '50';
function applyVolume() {
  localStorage.setItem('gulborin.mute', muteBox.checked ? '1' : '0');
  localStorage.setItem('gulborin.volume', volumeSlider.value);
  if (!page.gain) return;
  var v = muteBox.checked ? 0 : volumeSlider.value / 100;
  page.gain.gain.value = v * v;  // the square law of the beeper's own volume
}
muteBox.addEventListener('change', applyVolume);
volumeSlider.addEventListener('input', applyVolume);

function showSound() {
  var running = page.context && (page.context.state === 'running' || page.resting) && page.node;
  hint.hidden = !!running;
  if (!page.node) {
    hint.hidden = false;
    hint.textContent = 'No sound in this browser';
  }
}
function unlockAudio() {
  if (page.context && page.context.state !== 'running' && !page.resting) {
    page.context.resume().catch(function () {});
  }
}
// Silent this long past the last sample written, the context rests (suspended: no audio
// thread at work) until the next samples come. Its clock stands still meanwhile, so the
// frame it gives is where playing goes on, and the beeper's latency covers the wake.
var kRestAfterSeconds = 0.5;
page.resting = false;
page.writtenTo = 0;  // the frame after the last sample written
page.restIfSilent = function () {
  var audio = page.context;
  if (!page.node || page.resting || audio.state !== 'running') return;
  if (audio.currentTime * audio.sampleRate < page.writtenTo + kRestAfterSeconds * audio.sampleRate) return;
  page.resting = true;
  audio.suspend().catch(function () { page.resting = false; });
};
// Made before the game starts, so that a page allowed to play at once (the player came back
// to it) has its first tone.
function prepareAudio() {
  var Context = window.AudioContext || window.webkitAudioContext;
  if (!Context) return Promise.resolve();
  var audio = new Context({ latencyHint: 'interactive' });
  if (!audio.audioWorklet) return Promise.resolve();  // not a secure context, or an old browser
  page.context = audio;
  page.gain = audio.createGain();
  page.gain.connect(audio.destination);
  applyVolume();
  return audio.audioWorklet.addModule('beeper_worklet.js').then(function () {
    // Not before: a context that starts while its beeper loads still has its sound.
    audio.onstatechange = showSound;
    page.node = new AudioWorkletNode(audio, 'beeper', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      processorOptions: { capture: params.has('capture') },
    });
    page.node.port.onmessage = function (e) {
      if (e.data.dump && page.captured) page.captured(e.data);
    };
    page.node.connect(page.gain);
  }).catch(function () { page.node = null; });
}
page.audioOpen = function () {
  showSound();
  return page.node ? page.context.sampleRate : 0;
};
page.audioFrame = function () {
  if (!page.node || page.closing || (page.context.state !== 'running' && !page.resting)) return -1;
  return Math.floor(page.context.currentTime * page.context.sampleRate);
};
page.audioWrite = function (from, samples) {
  if (!page.node) return;
  page.writtenTo = Math.max(page.writtenTo, from + samples.length);
  page.node.port.postMessage({ from: from, samples: samples }, [samples.buffer]);
  if (page.resting) {
    page.context.resume().then(function () { page.resting = false; }, function () {
      page.resting = false;
    });
  }
};
// What the beeper played since the page started (with ?capture).
page.capture = function () {
  return new Promise(function (resolve) {
    page.captured = resolve;
    page.node.port.postMessage({ dump: true });
  });
};

// --- Files kept in the page: the recording always, the trace with ?trace.
function readText(path) {
  try { return FS.readFile(path, { encoding: 'utf8' }); } catch (e) { return null; }
}
page.recording = function () { return readText(files.recording); };
page.trace = function () { return readText(files.trace); };
function download(name, text) {
  if (text === null) return;
  var link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'text/plain' }));
  link.download = name;
  link.click();
  setTimeout(function () { URL.revokeObjectURL(link.href); }, 1000);
}
document.getElementById('save-recording').addEventListener('click', function () {
  download('gulborin-recording.txt', page.recording());
});
var traceButton = document.getElementById('save-trace');
traceButton.hidden = !params.has('trace');
// On a touch screen they are a developer's clutter, unless asked for.
if (params.has('dev') || params.has('trace')) document.body.classList.add('dev');
traceButton.addEventListener('click', function () { download('gulborin-trace.txt', page.trace()); });

page.synced = function () { page.syncs++; };
// Played again by loading the page anew: the game's end has written drive A: back before
// it is told (a write-back still going is waited for all the same).
var againButton = document.getElementById('again');
function playAgain() {
  var drive = page.drive;
  if (drive && drive.syncing) {
    drive.waiters.push(playAgain);
    return;
  }
  location.reload();
}
againButton.addEventListener('click', playAgain);
againButton.title = 'Enter';
page.ended = function (status) {
  page.status = status;
  statusLine.textContent = 'The game has ended.';
  againButton.hidden = false;
};

// Kept for play with no network (and so installable); a page not from https or localhost
// has no worker.
if (navigator.serviceWorker) {
  window.addEventListener('load', function () {
    navigator.serviceWorker.register('sw.js').catch(function () {});
  });
}

var Module = {
  arguments: args,
  page: page,
  print: function (text) { console.log(text); },
  printErr: function (text) { console.warn(text); page.messages.push(text); },
  preRun: [function () {
    Module.addRunDependency('gulborin-audio');
    prepareAudio().then(function () { Module.removeRunDependency('gulborin-audio'); });
  }],
};
fit();
canvas.focus();
