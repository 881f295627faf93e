// SPDX-License-Identifier: GPL-2.0-or-later
// The browser console in headless Chromium: the page served on loopback, read through its
// trace (the virtual clock), its canvas, its beeper capture and its recording.
'use strict';
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const h = require('./harness.js');

let server, url;
before(async () => ({ server, url } = await h.serve()));
after(() => server.close());

const { tmpdir } = h;

// Holds the space bar until the game has started: the title reads it held. drive: one with
// the page's saved speed, which paces the title.
async function startGame(page, drive = undefined) {
  await h.waitForTitle(page, true, 60000, drive);
  await page.keyboard.down('Space');
  await h.waitForTrace(page, /ReadKey -> " "\n\d+ ClearScreen/);
  await page.keyboard.up('Space');
  return h.waitForTrace(page, /Locate 22 \d+\n\d+ PrintText "\{7621\}"/);
}

// The cannon's columns in the trace, in time order: it is drawn on row 22.
function cannonColumns(trace) {
  const lines = h.traceLines(trace);
  const columns = [];
  for (let i = 1; i < lines.length; ++i) {
    if (lines[i].op !== 'PrintText "{7621}" 0') continue;
    const m = /^Locate 22 (\d+)$/.exec(lines[i - 1].op);
    if (m) columns.push({ at: lines[i].at, column: Number(m[1]) });
  }
  return columns;
}

const trace_ = (page) => page.evaluate(() => window.page.trace());

// Waits until the page's recording (what the game has taken from the keyboard) matches.
async function waitForRecording(page, pattern, what, timeout = 60000) {
  try {
    await page.waitForFunction((source, flags) => new RegExp(source, flags).test(window.page.recording()),
      { timeout, polling: 50 }, pattern.source, pattern.flags);
  } catch (error) {
    const recording = await page.evaluate(() => window.page.recording());
    throw new Error(`${what}: the recording has no ${pattern} within ${timeout} ms:\n${recording}`);
  }
  return page.evaluate(() => window.page.recording());
}

describe('picture', () => {
  test('the finished title on the canvas is the headless snapshot of the same moment', async () => {
    const dir = tmpdir('title');
    fs.mkdirSync(path.join(dir, 'A'));
    execFileSync(h.gulborin, ['--console', 'headless', '--drive-a', 'A', '--until', '1600',
      '--snap', '1500', '--png', 'png', '--screen', 'dump.txt'], { cwd: dir });
    // Rows with a blinking cell differ with the blink phase; every other dot must be equal.
    const dump = fs.readFileSync(path.join(dir, 'dump.txt'), 'utf8').split('\n');
    const blinking = [];
    for (let row = 1; row <= 25; ++row) {
      if (/[g-v]/.test(dump[25 + row] || '')) blinking.push(row);
    }
    assert.ok(blinking.length > 0, 'the title has a blinking line');
    const png = fs.readFileSync(path.join(dir, 'png', 'snap-1500.png')).toString('base64');

    const { browser, close } = await h.launch();
    try {
      const page = await h.open(browser, url, 'trace-all');
      // Well past the title's last character (and its picture); after it only the blinking
      // line changes.
      await h.waitForTitle(page, true);
      const result = await page.evaluate(async (png, blinking) => {
        const image = new Image();
        image.src = 'data:image/png;base64,' + png;
        await image.decode();
        const other = document.createElement('canvas');
        other.width = 640;
        other.height = 400;
        const c = other.getContext('2d');
        c.drawImage(image, 0, 0);
        const want = c.getImageData(0, 0, 640, 400).data;
        const shown = document.getElementById('canvas').getContext('2d')
          .getImageData(0, 0, 640, 400).data;
        let differing = 0, lit = 0, first = null;
        for (let y = 0; y < 400; ++y) {
          if (blinking.includes(Math.floor(y / 16) + 1)) continue;
          for (let x = 0; x < 640; ++x) {
            const i = (y * 640 + x) * 4;
            if (shown[i] | shown[i + 1] | shown[i + 2]) ++lit;
            if (shown[i] !== want[i] || shown[i + 1] !== want[i + 1] || shown[i + 2] !== want[i + 2]) {
              if (differing++ === 0) first = `${x},${y}`;
            }
          }
        }
        return { differing, lit, first };
      }, png, blinking);
      assert.equal(result.differing, 0, `first differing dot at ${result.first}`);
      assert.ok(result.lit > 10000, 'the canvas shows the title');
    } finally {
      await close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('keys and touch', () => {
  test('space starts a game, a held right arrow moves the cannon, blur lets go of it', async () => {
    const { browser, close } = await h.launch();
    try {
      const page = await h.open(browser, url, 'trace-all');
      let trace = await startGame(page);
      const start = cannonColumns(trace).at(-1).column;
      await page.keyboard.down('ArrowRight');
      await page.waitForFunction((c) => {
        const t = window.page.trace();
        return new RegExp(`Locate 22 (${c + 4}|${c + 5}|${c + 6})\\n`).test(t);
      }, { timeout: 20000 }, start);
      // The page loses focus with the key still down: it must count as let go.
      await page.evaluate(() => window.dispatchEvent(new Event('blur')));
      await waitForRecording(page, /hold right\n.*up right\n/s, 'the release after the blur');
      // A step of the cannon under way when the key went up may still be drawn.
      trace = await h.waitForVirtual(page, h.lastAt(await trace_(page)) + 200000);
      const moved = cannonColumns(trace).at(-1).column;
      assert.ok(moved > start, `the cannon went right (${start} -> ${moved})`);
      trace = await h.waitForVirtual(page, h.lastAt(trace) + 500000);
      const later = cannonColumns(trace).at(-1).column;
      assert.equal(later, moved, 'the cannon stops once the page has lost the keyboard');
      await page.keyboard.up('ArrowRight');
    } finally {
      await close();
    }
  });

  test('touch buttons drive the cannon, two fingers at once', async () => {
    const { browser, close } = await h.launch();
    try {
      const page = await h.open(browser, url, 'trace-all&touch');
      await h.waitForTitle(page);
      const centre = async (name) => page.$eval(`button[data-button="${name}"]`, (b) => {
        const r = b.getBoundingClientRect();
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
      });
      const fire = await centre('fire');
      const right = await centre('right');
      const cdp = await page.createCDPSession();
      const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points });
      // FIRE starts the game as the space bar does.
      await h.waitForTitle(page, true);
      await touch('touchStart', [{ x: fire.x, y: fire.y, id: 1 }]);
      await h.waitForTrace(page, /ReadKey -> " "\n\d+ ClearScreen/);
      await touch('touchEnd', []);
      let trace = await h.waitForTrace(page, /Locate 22 \d+\n\d+ PrintText "\{7621\}"/);
      const start = cannonColumns(trace).at(-1).column;
      await touch('touchStart', [{ x: right.x, y: right.y, id: 1 }]);
      await touch('touchMove', [{ x: right.x, y: right.y, id: 1 }, { x: fire.x, y: fire.y, id: 2 }]);
      await page.waitForFunction((c) => {
        return new RegExp(`Locate 22 (${c + 4}|${c + 5}|${c + 6})\\n`).test(window.page.trace());
      }, { timeout: 20000 }, start);
      await touch('touchEnd', []);
      trace = await trace_(page);
      assert.ok(cannonColumns(trace).at(-1).column > start, 'the cannon went right');
      const recording = await waitForRecording(page, /up right(.|\n)*up space|up space(.|\n)*up right/,
        'both fingers lifted');
      // Both fingers held at once: right and the space bar down together, then both up.
      assert.match(recording, /hold right\n(?:(?!up right).)*hold space\n/s, recording);
      assert.match(recording, /up right/);
      assert.match(recording, /up space/);
    } finally {
      await close();
    }
  });
});

// Samples in a microsecond length at the rate, rounded to the nearest, as the beeper counts.
const samples = (us, rate) => Math.round((us * rate) / 1e6);

// What the worklet played so far: its sample rate, and its runs of sound (a run ends where a
// silence of a few milliseconds follows), each with its length and zero crossings.
async function heard(page) {
  return page.evaluate(async () => {
    const d = await window.page.capture();
    const s = d.dump;
    const out = [];
    let start = -1, last = -1;
    for (let i = 0; i < s.length; ++i) {
      if (Math.abs(s[i]) <= 1e-6) continue;
      if (start >= 0 && i - last > 128) {
        out.push({ start, last });
        start = -1;
      }
      if (start < 0) start = i;
      last = i;
    }
    if (start >= 0) out.push({ start, last });
    return {
      rate: d.rate,
      bursts: out.map((b) => {
        let crossings = 0;
        for (let i = b.start + 1; i <= b.last; ++i) {
          if ((s[i - 1] < 0) !== (s[i] < 0)) ++crossings;
        }
        return { start: b.start, length: b.last - b.start + 1, crossings };
      }),
    };
  });
}

// The trace's tones in runs, each tone cut by the next: a run sounds without a break.
function toneRuns(trace) {
  const tones = h.traceLines(trace).filter((l) => l.op.startsWith('Tone ')).map((l) => {
    const [, hz, duration] = l.op.split(' ');
    return { at: l.at, hz: Number(hz), us: Math.round((Number(duration) * 1e6) / 18.2) };
  });
  const runs = [];
  for (const tone of tones) {
    const run = runs.at(-1);
    const last = run && run.at(-1);
    if (last && tone.at <= last.at + last.us) run.push(tone); else runs.push([tone]);
  }
  return { tones, runs };
}

// Matches what was heard against the runs: each run is one burst from its first tone's start
// to its last's end, exact to the rounding of the two ends, at the first tone's pitch. A
// stall of the page may leave a gap inside a run (what fell due meanwhile is let go): then
// the run's bursts lie within its length. The faults, or null.
function matchRuns(runs, bursts, rate) {
  let b = 0, split = 0;
  for (let r = 0; r < runs.length; ++r) {
    const run = runs[r], first = run[0], end = run.at(-1);
    if (b >= bursts.length) return { missing: `runs ${r}..${runs.length - 1} not heard (yet)` };
    const length = samples(end.at - first.at, rate) + samples(end.us, rate);
    const from = bursts[b].start;
    const mine = [];
    while (b < bursts.length && bursts[b].start <= from + length + 2) mine.push(bursts[b++]);
    const last = mine.at(-1);
    const span = last.start + last.length - from;
    for (const burst of mine) {
      const hz = (burst.crossings / 2) / (burst.length / rate);
      // Too short a piece to tell its pitch by crossings.
      if (burst.length * first.hz < 10 * rate) continue;
      if (Math.abs(hz - first.hz) >= first.hz * 0.01) {
        return { fault: `run ${r}: pitch ${hz.toFixed(1)} against ${first.hz}` };
      }
    }
    if (mine.length === 1 && Math.abs(span - length) > 2) {
      return { fault: `run ${r} (${run.length} tones): ${span} samples against ${length}` };
    }
    if (mine.length > 1) {
      if (span > length + 2) return { fault: `run ${r}: ${span} samples, more than ${length}` };
      ++split;
    }
  }
  if (b < bursts.length) return { fault: `${bursts.length - b} bursts beyond the trace's tones` };
  return { split };
}

describe('sound', () => {
  test("the beeper plays the title's tones with the trace's pitches and lengths", async () => {
    const { browser, close } = await h.launch();
    try {
      const page = await h.open(browser, url, 'trace-all&capture');
      const trace = await h.waitForTitle(page, true);
      if (process.env.GULBORIN_WEB_DEBUG) console.log(trace);
      const { tones, runs } = toneRuns(trace);
      assert.ok(tones.length > 10, 'the title plays tones');
      // The last tones may still be on their way to the worklet.
      let result, rate, bursts;
      for (let tries = 0; tries < 100; ++tries) {
        ({ rate, bursts } = await heard(page));
        result = matchRuns(runs, bursts, rate);
        if (!result.missing) break;
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
      assert.equal(result.missing, undefined, result.missing);
      assert.equal(result.fault, undefined, result.fault);
      // One stall or two may part a run; every run parted is a fault of the beeper's timing.
      assert.ok(result.split <= 2, `${result.split} of ${runs.length} runs heard in pieces`);
    } finally {
      await close();
    }
  });
});

describe('drive A: and recordings', () => {
  test('the speed saved by one page load is loaded by the next, and the games replay headless on any drive', async () => {
    const profile = tmpdir('profile');
    const dir = tmpdir('replay');
    try {
      // A short game: started, the speed changed, ended by ESC; what the page kept of it.
      const play = async (page, what, drive) => {
        await startGame(page, drive);
        await page.keyboard.press('Minus');
        await page.keyboard.press('Minus');
        await waitForRecording(page, /type -\n(.|\n)*type -\n/, `${what}: the two minus keys taken`);
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => window.page.status !== null && window.page.syncs > 0,
          { timeout: 20000 });
        return page.evaluate(() => ({
          trace: window.page.trace(), recording: window.page.recording(), status: window.page.status,
        }));
      };

      let first;
      {
        const { browser, close } = await h.launch(profile);
        first = await play(await h.open(browser, url, 'trace-all'), 'the first load');
        await close();
      }
      assert.equal(first.status, 0);
      const saved = /OpenFile "A:\\\\INV\.SPD" -> ok\n\d+ WriteBytes ("[^"]*") -> ok/.exec(first.trace);
      assert.ok(saved, 'the speed was saved');

      // The first load's recording, played headless on an empty drive as the page's was,
      // gives the page's trace, and leaves on that drive the speed the page saved.
      const firstDrive = path.join(dir, 'A');
      fs.mkdirSync(firstDrive);
      fs.writeFileSync(path.join(dir, 'first.txt'), first.recording);
      const replayed = execFileSync(h.gulborin, ['--console', 'headless', '--drive-a', 'A',
        '--input', 'first.txt', '--trace-all', '--trace', '-'], { cwd: dir, encoding: 'utf8' });
      assert.equal(replayed, first.trace);

      // The next load starts on the saved speed; its game is replayed below on another drive.
      let second;
      {
        const { browser, close } = await h.launch(profile);
        second = await play(await h.open(browser, url, 'trace-all'), 'the next load', firstDrive);
        await close();
      }
      assert.equal(second.status, 0);
      const read = /INV\.SPD" -> ok\n\d+ ReadBytes 10 -> ("[^"]*")/.exec(second.trace);
      assert.ok(read, `the next load reads a speed:\n${second.trace.slice(0, 2000)}`);
      assert.equal(read[1], saved[1], 'the next load reads the speed back');

      // Where the browser gives no storage the game runs as with no disk in the drive.
      {
        const { browser, close } = await h.launch(profile);
        const page = await h.open(browser, url, 'trace&nostorage');
        const trace = await h.waitForTrace(page, /INV\.SPD" -> /);
        assert.doesNotMatch(trace, /OpenFile "A:\\\\INV\.SPD" -> ok/);
        await close();
      }

      // The next load's recording, played with no drive named where the player's own drive
      // holds another speed, plays on what the page's start-up found: the page's trace.
      assert.match(second.recording, /^# drive-a file INV\.SPD read-write /m,
        'the recording keeps the speed its start-up read');
      const own = path.join(dir, 'data', 'gulborin', 'A');
      fs.mkdirSync(own, { recursive: true });
      const other = ' 2        ';
      assert.notEqual(JSON.stringify(other), read[1], 'the player\'s own speed differs');
      fs.writeFileSync(path.join(own, 'INV.SPD'), other);
      fs.mkdirSync(path.join(dir, 'config'));
      fs.writeFileSync(path.join(dir, 'second.txt'), second.recording);
      const env = { ...process.env, HOME: dir, XDG_DATA_HOME: path.join(dir, 'data'),
        XDG_CONFIG_HOME: path.join(dir, 'config') };
      const again = execFileSync(h.gulborin, ['--console', 'headless', '--input', 'second.txt',
        '--trace-all', '--trace', '-'], { cwd: dir, encoding: 'utf8', env });
      assert.equal(again, second.trace);
      assert.equal(fs.readFileSync(path.join(own, 'INV.SPD'), 'latin1'), other,
        'a replay leaves the player\'s own drive as it was');
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a tab switch pauses the game; a reload ends it through its Shutdown, which saves the speed', async () => {
    const profile = tmpdir('profile');
    const dir = tmpdir('reload');
    try {
      const { browser, close } = await h.launch(profile);
      try {
        const page = await h.open(browser, url, 'trace-all');
        await startGame(page);
        // While the tab is hidden the game's clock stands (a page with trace-all writes a
        // line at every key read while it runs); back, it goes on, and the keys after it are
        // the game's.
        const other = await browser.newPage();
        await other.bringToFront();
        await page.waitForFunction(() => document.visibilityState === 'hidden');
        const hidden = await h.waitForStanding(page, 'the tab hidden', 3000);
        await other.close();
        await page.bringToFront();
        await page.waitForFunction(() => document.visibilityState === 'visible');
        await h.waitForVirtual(page, hidden + 500000, 30000);
        assert.equal(await page.evaluate(() => window.page.status), null, 'the game goes on');
        await page.keyboard.press('Minus');
        await page.keyboard.press('Minus');
        const recording = await waitForRecording(page, /type -\n(.|\n)*type -\n/,
          'the two minus keys taken');
        // The game has read both and acted on them (a speed change sounds its tone; two keys
        // read in one tick make one change) before the reload ends it: a key still in the
        // buffer at the end is saved by no one.
        await h.waitForTrace(page, /ReadKey -> "-"\n[\s\S]*ReadKey -> "-"\n[\s\S]*Tone 1000 2\n/);
        // No key of the game's ends it: the reload does.
        await page.reload();
        await page.waitForFunction(() => window.page && window.page.presents > 0);
        const trace = await h.waitForTrace(page, /INV\.SPD" -> /);
        const read = /INV\.SPD" -> ok\n\d+ ReadBytes 10 -> ("[^"]*")/.exec(trace);
        assert.ok(read, `the next load finds the speed saved:\n${trace.slice(0, 2000)}`);

        // What the game saves when it is asked to end after the same keys.
        fs.mkdirSync(path.join(dir, 'A'));
        const last = Number(recording.trim().split('\n').at(-1).split(/\s/)[0]);
        fs.writeFileSync(path.join(dir, 'recording.txt'), `${recording}${last + 100} end\n`);
        const headless = execFileSync(h.gulborin, ['--console', 'headless', '--drive-a', 'A',
          '--input', 'recording.txt', '--trace', '-'], { cwd: dir, encoding: 'utf8' });
        const saved = /OpenFile "A:\\\\INV\.SPD" -> ok\n\d+ WriteBytes ("[^"]*") -> ok/.exec(headless);
        assert.ok(saved, 'the game ended by request saves the speed');
        assert.equal(read[1], saved[1], 'the speed read back is the one changed in play');
      } finally {
        await close();
      }
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
});
