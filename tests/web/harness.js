// SPDX-License-Identifier: GPL-2.0-or-later
// What the browser tests share: the built page served on loopback, and headless Chromium
// driven through the DevTools protocol.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const top = path.resolve(__dirname, '..', '..');
// Resolved, so that a folder named with '..' still holds the files it serves.
const site = path.resolve(process.env.GULBORIN_SITE || path.join(top, 'build-web', 'site'));
const chromium = process.env.GULBORIN_CHROMIUM || '/usr/bin/chromium';
const gulborin = process.env.GULBORIN_BINARY || path.join(top, 'build', 'gulborin');

const kTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.png': 'image/png',
};

// The static folder as any web host serves it; the address once it listens.
function serve(dir = site) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

// A browser of its own, with an empty profile (userDataDir: one to reuse across launches).
async function launch(userDataDir) {
  const own = !userDataDir;
  const dir = userDataDir || fs.mkdtempSync(path.join(os.tmpdir(), 'gulborin-chromium-'));
  const args = ['--headless=new', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run',
    '--autoplay-policy=no-user-gesture-required', '--disable-background-timer-throttling',
    '--disable-renderer-backgrounding', `--user-data-dir=${dir}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  // Generous limits: the machine may be busy with other things.
  const browser = await puppeteer.launch({ executablePath: chromium, args, headless: true,
    timeout: 120000, protocolTimeout: 120000 });
  const close = async () => {
    await browser.close();
    if (own) fs.rmSync(dir, { recursive: true, force: true });
  };
  return { browser, close, dir };
}

// Opens the page with the given parameters and waits until the game has shown a picture.
// prepare: run in the page before its own scripts (a fake device).
async function open(browser, url, query = '', prepare = null) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => { throw error; });
  page.setDefaultTimeout(60000);
  if (prepare) await page.evaluateOnNewDocument(prepare);
  await page.goto(url + (query ? '?' + query : ''));
  await page.waitForFunction(() => window.page && window.page.presents > 0, { timeout: 60000 })
    .catch(() => { throw new Error(`the page (?${query}) showed no picture within 60 s`); });
  return page;
}

// The trace's lines, parsed: virtual microseconds and the rest.
function traceLines(text) {
  return text.split('\n').filter(Boolean).map((line) => {
    const space = line.indexOf(' ');
    return { at: Number(line.slice(0, space)), op: line.slice(space + 1), line };
  });
}

// Waits until the page's trace has a line that matches.
async function waitForTrace(page, pattern, timeout = 60000) {
  try {
    await page.waitForFunction((source) => {
      const text = window.page.trace();
      return text !== null && new RegExp(source, 'm').test(text);
    }, { timeout, polling: 50 }, pattern.source);
  } catch (error) {
    const text = await page.evaluate(() => window.page.trace());
    const tail = text === null ? 'no trace' : text.split('\n').slice(-4).join(' | ');
    throw new Error(`the trace has no ${pattern} within ${timeout} ms (it ends: ${tail})`);
  }
  return page.evaluate(() => window.page.trace());
}

// The line of the headless trace with which the title is complete (its last before it
// reads away what was typed meanwhile), for waiting until the page has got as far. drive: a
// drive A: whose saved speed the page has too (it paces the title); none: an empty one.
const titleEnds = new Map();
function titleEndLine(drive) {
  const key = drive || '';
  if (titleEnds.has(key)) return titleEnds.get(key);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gulborin-title-'));
  if (drive) fs.cpSync(drive, path.join(dir, 'A'), { recursive: true });
  else fs.mkdirSync(path.join(dir, 'A'));
  const trace = require('node:child_process').execFileSync(gulborin, ['--console', 'headless',
    '--drive-a', 'A', '--until', '1600', '--trace', '-'], { cwd: dir, encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true, force: true });
  const lines = trace.split('\n').filter(Boolean);
  titleEnds.set(key, lines[lines.length - 2]);  // the last is "Stopped"
  return titleEnds.get(key);
}

// Key reads after the title's last character by which its key wait has surely begun: the
// title reads away 101 keys first, and the character's own pacing may read one more.
const kTitleReadsBeforeWait = 103;

// Waits until the page has written the whole title. With ready (a page opened with
// trace-all, so that every empty key read is in the trace), also until its key wait has
// begun, so that a key pressed now is not read away. drive: as for titleEndLine.
async function waitForTitle(page, ready = false, timeout = 60000, drive = undefined) {
  const end = titleEndLine(drive);
  const line = end.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  let trace = await waitForTrace(page, new RegExp('^' + line + '$'), timeout);
  if (!ready) return trace;
  try {
    await page.waitForFunction((end, reads) => {
      const text = window.page.trace();
      const after = text.slice(text.indexOf(end + '\n') + end.length + 1);
      return (after.match(/ ReadKey -> /g) || []).length > reads;
    }, { timeout, polling: 50 }, end, kTitleReadsBeforeWait);
  } catch (error) {
    trace = await page.evaluate(() => window.page.trace());
    const reads = (trace.match(/ ReadKey -> /g) || []).length;
    throw new Error(`the title's key wait did not begin within ${timeout} ms (${reads} key ` +
      'reads in the trace; is the page opened with trace-all?)');
  }
  return page.evaluate(() => window.page.trace());
}

// The virtual time of the trace's last line.
function lastAt(trace) {
  const lines = traceLines(trace);
  return lines.length ? lines.at(-1).at : -1;
}

// Waits until the page's virtual clock has passed `at` microseconds (on a page opened with
// trace-all, whose trace has a line at least every key read).
async function waitForVirtual(page, at, timeout = 60000) {
  try {
    await page.waitForFunction((at) => {
      const text = window.page.trace();
      const last = text.lastIndexOf('\n', text.length - 2);
      return Number(text.slice(last + 1, text.indexOf(' ', last + 1))) >= at;
    }, { timeout, polling: 50 }, at);
  } catch (error) {
    const seen = lastAt(await page.evaluate(() => window.page.trace()));
    throw new Error(`the page's clock did not reach ${at} us within ${timeout} ms (at ${seen})`);
  }
  return page.evaluate(() => window.page.trace());
}

// Waits until the page's virtual clock stands (on a page opened with trace-all, which writes
// a line at every key read while the game runs: in play that is every few milliseconds, but
// the game's own waits may write nothing for a while), then checks that it stays there for
// hold milliseconds; where it stood.
async function waitForStanding(page, what, hold = 1500, timeout = 30000) {
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const now = async () => lastAt(await page.evaluate(() => window.page.trace()));
  let last = await now();
  let still = 0;
  const until = Date.now() + timeout;
  while (still < 2) {
    await sleep(500);
    const at = await now();
    still = at === last ? still + 1 : 0;
    if (!still && Date.now() > until) {
      throw new Error(`${what}: the game's clock still runs (at ${at} us)`);
    }
    last = at;
  }
  await sleep(hold);
  const at = await now();
  if (at !== last) throw new Error(`${what}: the clock went on from ${last} to ${at} us`);
  return last;
}

// A directory of a test's own under the system's temporary one.
function tmpdir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `gulborin-web-${name}-`));
}

// A finger's tap on the middle of an element, as a touch screen sends it.
async function tap(page, selector) {
  const at = await page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
  });
  const cdp = await page.createCDPSession();
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ ...at, id: 1 }] });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

module.exports = {
  tap, titleEndLine, tmpdir, waitForStanding, waitForTitle, waitForVirtual, lastAt, top, site, gulborin, serve, launch, open, traceLines, waitForTrace };
