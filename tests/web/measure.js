// SPDX-License-Identifier: GPL-2.0-or-later
// The browser console's figures, each beside its reference from the same run: the transfer
// (brotli, as a web host sends it), the load to the title's first character, and the CPU of
// all of a browser's processes (from /proc) over a fixed span while the title waits and in
// play. The reference for the CPU is a bare page (tests/web/reference/) that puts the rows a
// real game changed on a canvas at the moments it changed them and plays its tones through an
// AudioWorklet, and nothing else: a first run of the game records them, then the game and the
// reference are measured in turn, each in a browser of its own.
// Run: node tests/web/measure.js [seconds] [the game's page parameters, such as
// fill=on&look=crt]  (after scripts/web.sh --build-only); with
// GULBORIN_MEASURE_SHOTS=DIR it also keeps the game's canvas as the recording ends and the
// reference's once it has replayed everything (game.png, reference.png), to be looked at.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const h = require('./harness.js');

const span = Number(process.argv[2] || 10);
const query = process.argv[3] || '';
const tick = 100;  // USER_HZ on Linux
const kTransferTarget = 200 * 1024;
const kLoadTargetMs = 300;
const kCpuRatioTarget = 1.25;
const shots = process.env.GULBORIN_MEASURE_SHOTS || null;

function descendants(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; ++i) {
    for (const entry of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        if (ppid === all[i] && !all.includes(Number(entry))) all.push(Number(entry));
      } catch (e) { /* gone */ }
    }
  }
  return all;
}
// Each thread's CPU ticks (utime + stime), by the kind of browser process and the thread's
// name: where the time goes.
function threadTicks(pids) {
  const ticks = new Map();
  for (const pid of pids) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      const kind = (cmd.match(/--type=([a-z-]+)/) || [null, 'browser'])[1] +
        ((cmd.match(/--utility-sub-type=([a-z_.]+)/) || [null, ''])[1].replace(/^/, ' ').trimEnd());
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        const stat = fs.readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
        const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
        const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
        ticks.set(`${pid}/${task}`, { where: `${kind}: ${name}`, ticks: Number(f[11]) + Number(f[12]) });
      }
    } catch (e) { /* gone */ }
  }
  return ticks;
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// The CPU of all the processes as a share of one core, and the threads that took most of it.
async function cpuOver(pid, seconds) {
  if (pid === null) return sleep(seconds * 1000);
  const pids = descendants(pid);
  const before = threadTicks(pids);
  await sleep(seconds * 1000);
  const after = threadTicks(pids);
  const where = new Map();
  let total = 0;
  for (const [id, t] of after) {
    const spent = t.ticks - (before.has(id) ? before.get(id).ticks : 0);
    total += spent;
    if (spent > 0) where.set(t.where, (where.get(t.where) || 0) + spent);
  }
  const share = (ticks) => (ticks / tick / seconds) * 100;
  const top = [...where].sort((a, b) => b[1] - a[1]).slice(0, 4)
    .map(([name, ticks]) => `${name} ${share(ticks).toFixed(1)}`).join(', ');
  return { percent: share(total), top };
}

// Installed in the game's page before its script starts the game: keeps each picture's
// changed rows (compared with what the canvas shows, so that a row sent again unchanged is
// not one) and each block of samples with how far ahead of the audio clock it was written.
function recordInPage() {
  window.addEventListener('DOMContentLoaded', () => {
    const p = window.page;
    const rec = { width: 0, rows: [], ids: new Map(), shown: [], events: [], samples: [] };
    window.recorded = rec;
    const present = p.present;
    p.present = function (rgba, width, top, rows) {
      const t = performance.now();
      rec.width = width;
      const bands = [];
      let band = null;
      let lit = false;
      for (let r = 0; r < rows; ++r) {
        const row = rgba.subarray(r * width * 4, (r + 1) * width * 4);
        const key = String.fromCharCode.apply(null, row);
        if (rec.shown[top + r] === key) {
          band = null;
          continue;
        }
        rec.shown[top + r] = key;
        let id = rec.ids.get(key);
        if (id === undefined) {
          id = rec.rows.length;
          rec.ids.set(key, id);
          rec.rows.push(key);
        }
        for (let i = 0; i < row.length && !lit; i += 4) lit = (row[i] | row[i + 1] | row[i + 2]) !== 0;
        if (!band) bands.push(band = [top + r]);
        band.push(id);
      }
      if (bands.length) rec.events.push([t, 'p', bands, lit]);
      return present.apply(this, arguments);
    };
    const audioWrite = p.audioWrite;
    p.audioWrite = function (from, samples) {
      const ahead = from - p.audioFrame();
      rec.samples.push(String.fromCharCode.apply(null, new Uint8Array(samples.slice().buffer)));
      rec.events.push([performance.now(), 'a', ahead, rec.samples.length - 1]);
      return audioWrite.apply(this, arguments);
    };
  });
}

// The same moments for every page: the title complete, the title waiting, a game started
// with space, the wave on. pid: the browser to measure, or null to measure nothing.
async function session(pid, page, firstLit, pressKey) {
  await page.waitForFunction(firstLit, { timeout: 60000 });
  await sleep(2000);
  const title = await cpuOver(pid, span);
  if (pressKey) await page.keyboard.down('Space');
  await sleep(300);
  if (pressKey) await page.keyboard.up('Space');
  await sleep(3000);
  const play = await cpuOver(pid, span);
  return { title, play };
}

async function record(url) {
  const { browser, close } = await h.launch();
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(recordInPage);
    await page.goto(url);
    // Not measured: the recording itself costs the page.
    await session(null, page, () => window.page && window.page.firstLit !== null, true);
    const recording = await page.evaluate(() => {
      const rec = window.recorded;
      const t0 = rec.events[0][0];
      return {
        width: rec.width,
        rows: btoa(rec.rows.join('')),
        samples: rec.samples.map((s) => btoa(s)),
        events: rec.events.map((e) => [e[0] - t0, ...e.slice(1)]),
      };
    });
    if (shots) await (await page.$('#canvas')).screenshot({ path: path.join(shots, 'game.png') });
    return recording;
  } finally {
    await close();
  }
}

async function measureGame(url) {
  const { browser, close } = await h.launch();
  try {
    const page = await h.open(browser, url, query);
    const cpu = await session(browser.process().pid, page, () => window.page.firstLit !== null,
      true);
    cpu.load = await page.evaluate(() => window.page.firstLit);
    return cpu;
  } finally {
    await close();
  }
}

async function measureReference(url) {
  const { browser, close } = await h.launch();
  try {
    const page = await browser.newPage();
    page.on('pageerror', (error) => { throw error; });
    await page.goto(url);
    const cpu = await session(browser.process().pid, page,
      () => window.ref && window.ref.firstLit !== null, false);
    if (shots) {
      await page.waitForFunction(() => window.ref.done, { timeout: 60000 });
      await (await page.$('#canvas')).screenshot({ path: path.join(shots, 'reference.png') });
    }
    cpu.puts = await page.evaluate(() => window.ref.puts);
    cpu.writes = await page.evaluate(() => window.ref.writes);
    return cpu;
  } finally {
    await close();
  }
}

function verdict(value, reference, ratio) {
  const r = value / reference;
  return `${r.toFixed(2)}x the reference (target at most ${ratio}x): ${r <= ratio ? 'met' : 'MISSED'}`;
}

(async () => {
  let total = 0;
  for (const name of ['gulborin.wasm', 'gulborin.js']) {
    const bytes = fs.readFileSync(path.join(h.site, name));
    const br = zlib.brotliCompressSync(bytes, {
      params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    total += br;
    console.log(`${name}: ${bytes.length} bytes, gzip -9 ${zlib.gzipSync(bytes, { level: 9 }).length}, brotli ${br}`);
  }
  console.log(`transfer, wasm + js, brotli: ${(total / 1024).toFixed(1)} kB (target at most ` +
    `${kTransferTarget / 1024} kB): ${total <= kTransferTarget ? 'met' : 'MISSED'}`);

  const game = await h.serve();
  const dir = h.tmpdir('reference');
  try {
    const recording = await record(game.url);
    for (const file of fs.readdirSync(path.join(__dirname, 'reference'))) {
      fs.copyFileSync(path.join(__dirname, 'reference', file), path.join(dir, file));
    }
    fs.writeFileSync(path.join(dir, 'recording.json'), JSON.stringify(recording));
    const frames = recording.events.filter((e) => e[1] === 'p');
    const rows = frames.reduce((n, e) => n + e[2].reduce((m, band) => m + band.length - 1, 0), 0);
    console.log(`recorded: ${frames.length} pictures, ${rows} changed rows, ` +
      `${recording.events.length - frames.length} sample blocks`);

    const mine = await measureGame(game.url);
    const reference = await h.serve(dir);
    let ref;
    try {
      ref = await measureReference(reference.url);
    } finally {
      reference.server.close();
    }
    console.log(`load to the first character: ${mine.load.toFixed(0)} ms (target under ` +
      `${kLoadTargetMs} ms): ${mine.load < kLoadTargetMs ? 'met' : 'MISSED'}`);
    for (const [what, key] of [['while the title waits', 'title'], ['in play', 'play']]) {
      const [m, r] = [mine[key], ref[key]];
      console.log(`CPU ${what} (${span} s): ${m.percent.toFixed(1)} %, reference ` +
        `${r.percent.toFixed(1)} %; ${verdict(m.percent, r.percent, kCpuRatioTarget)}`);
      console.log(`  the game's busiest threads (% of a core): ${m.top}`);
      console.log(`  the reference's: ${r.top}`);
    }
    console.log(`the reference put ${ref.puts} row runs and wrote ${ref.writes} sample blocks`);
  } finally {
    game.server.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
