// What the browser tests share: the built page served on loopback, and headless Chromium
// driven through the DevTools protocol.
'use strict';
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const top = path.resolve(__dirname, '..', '..');
const site = process.env.GULBORIN_SITE || path.join(top, 'build-web', 'site');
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
    '--autoplay-policy=no-user-gesture-required', `--user-data-dir=${dir}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, args, headless: true });
  const close = async () => {
    await browser.close();
    if (own) fs.rmSync(dir, { recursive: true, force: true });
  };
  return { browser, close, dir };
}

// Opens the page with the given parameters and waits until the game has shown a picture.
async function open(browser, url, query = '') {
  const page = await browser.newPage();
  page.on('pageerror', (error) => { throw error; });
  await page.goto(url + (query ? '?' + query : ''));
  await page.waitForFunction(() => window.page && window.page.presents > 0, { timeout: 30000 });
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
async function waitForTrace(page, pattern, timeout = 30000) {
  await page.waitForFunction((source) => {
    const text = window.page.trace();
    return text !== null && new RegExp(source, 'm').test(text);
  }, { timeout }, pattern.source);
  return page.evaluate(() => window.page.trace());
}

// The line of the headless trace with which the title is complete (its last before the key
// wait), for waiting until the page has got as far.
let titleEnd = null;
function titleEndLine() {
  if (titleEnd) return titleEnd;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'gulborin-title-'));
  fs.mkdirSync(path.join(dir, 'A'));
  const trace = require('node:child_process').execFileSync(gulborin, ['--console', 'headless',
    '--drive-a', 'A', '--until', '1600', '--trace', '-'], { cwd: dir, encoding: 'utf8' });
  fs.rmSync(dir, { recursive: true, force: true });
  const lines = trace.split('\n').filter(Boolean);
  titleEnd = lines[lines.length - 2];  // the last is "Stopped"
  return titleEnd;
}

// Waits until the page has written the whole title; with ready, also until its key wait
// begins (it first reads away for 151.5 ms of virtual time what was typed meanwhile).
async function waitForTitle(page, ready = false) {
  const line = titleEndLine().replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const trace = await waitForTrace(page, new RegExp('^' + line + '$'));
  if (ready) await new Promise((resolve) => setTimeout(resolve, 500));
  return trace;
}

module.exports = {
  titleEndLine, waitForTitle, top, site, gulborin, serve, launch, open, traceLines, waitForTrace };
