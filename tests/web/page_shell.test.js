// SPDX-License-Identifier: GPL-2.0-or-later
// The page around the game: the guarded RET button, playing again, the touch layout, and
// the worker that keeps the page for play with no network.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const h = require('./harness.js');

let server, url;
before(async () => ({ server, url } = await h.serve()));
after(() => server.close());

const { tap, tmpdir } = h;

const ended = (page) => page.evaluate(() => window.page.status);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('the touch buttons', () => {
  test('RET ends the program only on a second tap within a moment, and shows it is armed', async () => {
    const { browser, close } = await h.launch();
    try {
      const page = await h.open(browser, url, 'trace-all&touch');
      // The title ends the program on any key but the space bar: RET reaching it ends it.
      await h.waitForTitle(page, true);
      const ret = '.pad button[data-button="return"]';
      await tap(page, ret);
      assert.ok(await page.$eval(ret, (b) => b.classList.contains('armed')), 'armed after one tap');
      assert.match(await page.$eval(ret, (b) => getComputedStyle(b, '::after').content), /again/);
      await sleep(2500);
      assert.equal(await ended(page), null, 'one tap does not end the program');
      assert.ok(!(await page.$eval(ret, (b) => b.classList.contains('armed'))), 'disarmed after a moment');
      // A tap after the moment has passed arms it again, and does not end either.
      await tap(page, ret);
      await sleep(300);
      assert.equal(await ended(page), null, 'a tap long after the first does not end the program');
      await tap(page, ret);
      await page.waitForFunction(() => window.page.status !== null, { timeout: 20000 });
      assert.equal(await ended(page), 0);
    } finally {
      await close();
    }
  });
});

describe('the end of the program', () => {
  test('play again (the button, or Enter) loads a new game, which reads the drive the ended one wrote back', async () => {
    const { browser, close } = await h.launch();
    try {
      const page = await h.open(browser, url, 'trace-all');
      assert.ok(await page.$eval('#again', (b) => b.hidden), 'no play again while the game runs');
      await h.waitForTitle(page, true);
      // A game whose speed changed saves it as it ends.
      await page.keyboard.down('Space');
      await h.waitForTrace(page, /ReadKey -> " "\n\d+ ClearScreen/);
      await page.keyboard.up('Space');
      await h.waitForTrace(page, /Locate 22 \d+\n\d+ PrintText "\{7621\}"/);
      await page.keyboard.press('Minus');
      await h.waitForTrace(page, /ReadKey -> "-"/);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => window.page.status !== null, { timeout: 30000 });
      const saved = /OpenFile "A:\\\\INV\.SPD" -> ok\n\d+ WriteBytes ("[^"]*") -> ok/.exec(
        await page.evaluate(() => window.page.trace()));
      assert.ok(saved, 'the speed was saved');
      assert.ok(await page.$eval('#again', (b) => !b.hidden && b.getBoundingClientRect().width > 0));
      await Promise.all([page.waitForNavigation(), page.click('#again')]);
      await page.waitForFunction(() => window.page && window.page.presents > 0);
      const trace = await h.waitForTrace(page, /INV\.SPD" -> ok\n\d+ ReadBytes 10 -> /);
      const read = /INV\.SPD" -> ok\n\d+ ReadBytes 10 -> ("[^"]*")/.exec(trace)[1];
      assert.equal(read, saved[1], 'the new game reads the speed the ended one saved');
      assert.equal(await ended(page), null);
      assert.ok(await page.$eval('#again', (b) => b.hidden));

      // Ended again (at the title, by another key than the space bar), Enter plays again.
      // The title's key wait has begun well after the keys it reads away (101, one after
      // another) have been read: then the trace is key reads only.
      await h.waitForTrace(page, /(\d+ ReadKey -> ""\n){150}$/);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => window.page.status !== null, { timeout: 30000 });
      await Promise.all([page.waitForNavigation(), page.keyboard.press('Enter')]);
      await page.waitForFunction(() => window.page && window.page.presents > 0);
      assert.equal(await ended(page), null);
    } finally {
      await close();
    }
  });
});

describe('the touch layout', () => {
  // The picture no smaller than the whole multiple it had before the bar's controls grew.
  const kViewports = [
    { name: 'phone upright', width: 390, height: 844, landscape: false, minWidth: 213 },
    { name: 'narrow phone upright', width: 360, height: 640, landscape: false, minWidth: 213 },
    { name: 'small phone upright', width: 320, height: 568, landscape: false, minWidth: 213 },
    { name: 'phone on its side', width: 844, height: 390, landscape: true, minWidth: 426 },
    { name: 'small phone on its side', width: 740, height: 340, landscape: true, minWidth: 426 },
  ];
  for (const v of kViewports) {
    test(`${v.name}: finger-sized controls, no developer's buttons, the picture clear of them`, async () => {
      const { browser, close } = await h.launch();
      try {
        for (const query of ['', 'dev']) {
          const page = await browser.newPage();
          await page.emulate({ userAgent: await browser.userAgent(), viewport: {
            width: v.width, height: v.height, deviceScaleFactor: 3, isMobile: true,
            hasTouch: true, isLandscape: v.landscape } });
          await page.goto(url + (query ? '?' + query : ''));
          await page.waitForFunction(() => window.page && window.page.presents > 0);
          // The bar at its fullest: the game's end is told there too.
          await page.evaluate(() => {
            document.getElementById('status').textContent = 'The game has ended.';
            window.dispatchEvent(new Event('resize'));
          });
          const seen = await page.evaluate(() => {
            const box = (e) => {
              const r = e.getBoundingClientRect();
              return { x: r.x, y: r.y, width: r.width, height: r.height };
            };
            const shown = (e) => e.getClientRects().length > 0;
            const controls = [];
            // A checkbox is touched through its label.
            document.querySelectorAll('#bar button, #bar label, .pad button').forEach((e) => {
              if (shown(e)) {
                controls.push({ name: e.id || e.dataset.button || e.textContent.trim(),
                  dev: e.classList.contains('dev'), ...box(e) });
              }
            });
            return { canvas: box(document.getElementById('canvas')), controls,
              recording: shown(document.getElementById('save-recording')),
              view: { width: innerWidth, height: innerHeight } };
          });
          for (const c of seen.controls) {
            assert.ok(c.width >= 44 && c.height >= 44, `${c.name} is ${c.width}x${c.height}`);
            const apart = c.x >= seen.canvas.x + seen.canvas.width || c.x + c.width <= seen.canvas.x ||
              c.y >= seen.canvas.y + seen.canvas.height || c.y + c.height <= seen.canvas.y;
            assert.ok(apart, `${c.name} is clear of the picture`);
            // The developer's, asked for, may be scrolled to along the bar.
            assert.ok(c.dev || (c.x >= 0 && c.y >= 0 && c.x + c.width <= seen.view.width + 0.5 &&
              c.y + c.height <= seen.view.height + 0.5), `${c.name} is on the screen`);
          }
          // FIRE under the right thumb, the moves under the left: not stacked below them.
          const button = (name) => seen.controls.find((c) => c.name === name);
          assert.ok(button('fire').x >= button('right').x + button('right').width,
            `FIRE (at ${button('fire').x}) is right of the moves (ending at ` +
            `${button('right').x + button('right').width})`);
          assert.ok(seen.canvas.width >= v.minWidth, `the picture is ${seen.canvas.width} wide`);
          assert.equal(seen.recording, query === 'dev', `save recording shown with ?${query}`);
          await page.close();
        }
      } finally {
        await close();
      }
    });
  }

  test('a desktop page keeps the developer\'s buttons in its bar', async () => {
    const { browser, close } = await h.launch();
    try {
      const page = await h.open(browser, url, '');
      assert.ok(await page.$eval('#save-recording', (e) => e.getClientRects().length > 0));
      assert.ok(await page.$$eval('.pad button', (all) => all.every((e) => !e.getClientRects().length)),
        'no touch buttons without a touch screen');
    } finally {
      await close();
    }
  });
});

describe('installed and offline', () => {
  test('installable; plays with the server gone, from the newest build it was served', async () => {
    const site = tmpdir('site');
    fs.cpSync(h.site, site, { recursive: true });
    const own = await h.serve(site);
    const stop = () => { own.server.closeAllConnections(); own.server.close(); };
    const { browser, close } = await h.launch();
    try {
      const page = await h.open(browser, own.url, 'trace');
      const builds = () => page.evaluate(async () => {
        await navigator.serviceWorker.ready;
        return caches.keys();
      });
      const first = await builds();
      assert.equal(first.length, 1, `one build kept: ${first}`);

      const cdp = await page.createCDPSession();
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, []);
      const manifest = await cdp.send('Page.getAppManifest');
      assert.deepEqual(manifest.errors, []);

      // A new build on the host: the next visit online keeps it in place of the old one.
      fs.appendFileSync(path.join(site, 'page.css'), ':root { --build: next; }\n');
      const build = () => page.evaluate(() =>
        getComputedStyle(document.documentElement).getPropertyValue('--build').trim());
      await page.reload();
      await page.waitForFunction(() => window.page && window.page.presents > 0);
      assert.equal(await build(), 'next', 'online, the page is what the host serves now, not what is kept');
      await page.waitForFunction(async (old) => {
        const names = await caches.keys();
        return names.length === 1 && names[0] !== old;
      }, { timeout: 30000, polling: 100 }, first[0]);

      stop();
      await page.reload();
      await h.waitForTitle(page);
      const offline = await page.evaluate(() => ({
        controlled: navigator.serviceWorker.controller !== null,
        sound: window.page.node !== null,
      }));
      assert.ok(offline.controlled, 'the worker serves the page');
      assert.equal(await build(), 'next', 'the kept build is the newest');
      assert.ok(offline.sound, 'the beeper\'s worklet is kept too');
    } finally {
      stop();
      await close();
      fs.rmSync(site, { recursive: true, force: true });
    }
  });
});
