// SPDX-License-Identifier: GPL-2.0-or-later
// The page's own controls over the game: the pause by its keys and by its touch button, and a
// game pad through the Gamepad API (a fake one, put in before the page's scripts run).
'use strict';
const assert = require('node:assert/strict');
const { after, before, describe, test } = require('node:test');
const h = require('./harness.js');

let server, url;
before(async () => ({ server, url } = await h.serve()));
after(() => server.close());

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const virtualNow = async (page) => h.lastAt(await page.evaluate(() => window.page.trace()));

// Waits until the game's clock has run on by more than a second from `from`.
async function expectRunning(page, from, what) {
  try {
    await h.waitForVirtual(page, from + 1000000, 30000);
  } catch (error) {
    throw new Error(`${what}: the game does not go on (${error.message})`);
  }
}

// The cannon's column as last drawn (row 22).
async function cannonColumn(page) {
  const trace = await page.evaluate(() => window.page.trace());
  const all = [...trace.matchAll(/Locate 22 (\d+)\n\d+ PrintText "\{7621\}" 0\n/g)];
  return all.length ? Number(all.at(-1)[1]) : -1;
}

describe('the pause', () => {
  test('F1, Pause and Ctrl-P each stop the game\'s clock, and pressed again let it go on', async () => {
    const { browser, close } = await h.launch();
    try {
      const page = await h.open(browser, url, 'trace-all');
      await h.waitForTitle(page, true);
      await page.keyboard.down('Space');
      await h.waitForTrace(page, /ReadKey -> " "\n\d+ ClearScreen/);
      await page.keyboard.up('Space');
      // In play, where the game reads the keys at every poll.
      await h.waitForTrace(page, /Locate 22 \d+\n\d+ PrintText "\{7621\}"/);
      const press = {
        F1: () => page.keyboard.press('F1'),
        Pause: () => page.keyboard.press('Pause'),
        'Ctrl-P': async () => {
          await page.keyboard.down('Control');
          await page.keyboard.press('KeyP');
          await page.keyboard.up('Control');
        },
      };
      for (const [name, key] of Object.entries(press)) {
        await key();
        const stood = await h.waitForStanding(page, name);
        // Keys of the game's go nowhere meanwhile.
        const column = await cannonColumn(page);
        await page.keyboard.down('ArrowRight');
        await sleep(500);
        await page.keyboard.up('ArrowRight');
        assert.equal(await virtualNow(page), stood, `${name}: a game key does not wake the game`);
        assert.equal(await cannonColumn(page), column, `${name}: the cannon stays`);
        await key();
        await expectRunning(page, stood, name);
      }
      assert.equal(await page.evaluate(() => window.page.status), null, 'the game goes on');
      const recording = await page.evaluate(() => window.page.recording());
      assert.doesNotMatch(recording, /hold right/, 'the arrow held in the pauses reached no game');
    } finally {
      await close();
    }
  });
});

// A phone's page: touch, and the buttons as a phone lays them out.
async function openPhone(browser, query, width, height) {
  const page = await browser.newPage();
  page.on('pageerror', (error) => { throw error; });
  page.setDefaultTimeout(60000);
  await page.emulate({ userAgent: await browser.userAgent(), viewport: { width, height,
    deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: width > height } });
  await page.goto(url + '?' + query);
  await page.waitForFunction(() => window.page && window.page.presents > 0, { timeout: 60000 });
  return page;
}

// A finger's tap on the middle of a touch button.
function tap(page, button) {
  return h.tap(page, `.pad button[data-button="${button}"]`);
}

describe('the touch pause', () => {
  // A thumb on FIRE or RET is a finger's width at least from the pause, either way up.
  const kFinger = 40;
  for (const [width, height] of [[390, 844], [844, 390]]) {
    test(`${width}x${height}: the pause button stands apart from FIRE and RET`, async () => {
      const { browser, close } = await h.launch();
      try {
        const page = await openPhone(browser, '', width, height);
        const boxes = await page.evaluate(() => Object.fromEntries(['pause', 'fire', 'return'].map((b) => {
          const r = document.querySelector(`.pad button[data-button="${b}"]`).getBoundingClientRect();
          return [b, { left: r.left, right: r.right, top: r.top, bottom: r.bottom }];
        })));
        const pause = boxes.pause;
        assert.ok(pause.right - pause.left >= 44 && pause.bottom - pause.top >= 44,
          `the pause is finger-sized (${JSON.stringify(pause)})`);
        for (const other of ['fire', 'return']) {
          const o = boxes[other];
          const across = Math.max(o.left - pause.right, pause.left - o.right);
          const down = Math.max(o.top - pause.bottom, pause.top - o.bottom);
          assert.ok(Math.max(across, down) >= kFinger,
            `${other} is ${Math.max(across, down)} px from the pause (${JSON.stringify(boxes)})`);
        }
      } finally {
        await close();
      }
    });
  }

  test('a tap on PAUSE stops the game\'s clock, the other buttons reach nothing meanwhile, a second tap goes on', async () => {
    const { browser, close } = await h.launch();
    try {
      const page = await openPhone(browser, 'trace-all', 390, 844);
      await h.waitForTitle(page, true);
      await tap(page, 'fire');  // the space bar: a game starts
      await h.waitForTrace(page, /ReadKey -> " "\n\d+ ClearScreen/);
      await h.waitForTrace(page, /Locate 22 \d+\n\d+ PrintText "\{7621\}"/);
      for (const round of ['first', 'second']) {
        await tap(page, 'pause');
        const stood = await h.waitForStanding(page, `${round} pause`);
        await tap(page, 'fire');
        await tap(page, 'esc');
        await sleep(500);
        assert.equal(await virtualNow(page), stood, `${round}: FIRE and ESC do not wake the game`);
        await tap(page, 'pause');
        await expectRunning(page, stood, `${round} pause`);
      }
      assert.equal(await page.evaluate(() => window.page.status), null, 'ESC in the pause ended nothing');
      const recording = await page.evaluate(() => window.page.recording());
      assert.doesNotMatch(recording, /type esc\n/, 'the ESC tapped in the pauses reached no game');
    } finally {
      await close();
    }
  });
});

// A standard pad that the test moves: window.fakePad's buttons and axes, as the page polls.
function fakeGamepad() {
  const buttons = Array.from({ length: 17 }, () => ({ pressed: false, touched: false, value: 0 }));
  const pad = { id: 'fake pad', index: 0, connected: true, mapping: 'standard', timestamp: 0,
    buttons, axes: [0, 0, 0, 0] };
  window.fakePad = {
    press(index, down) {
      buttons[index] = { pressed: down, touched: down, value: down ? 1 : 0 };
      pad.timestamp++;
    },
    stick(x) {
      pad.axes[0] = x;
      pad.timestamp++;
    },
    buttons: () => buttons.slice(),
  };
  Object.defineProperty(Navigator.prototype, 'getGamepads', {
    configurable: true, value: () => [{ ...pad, buttons: buttons.slice(), axes: pad.axes.slice() }, null],
  });
}

describe('a game pad', () => {
  test('start starts a game; the stick and the d-pad move the cannon; the shoulders set the speed; south fires; a pad gone lets go; east ends, start plays again', async () => {
    const { browser, close } = await h.launch();
    try {
      const page = await h.open(browser, url, 'trace-all', fakeGamepad);
      await h.waitForTitle(page, true);
      const pad = (index, down) => page.evaluate((i, d) => window.fakePad.press(i, d), index, down);
      const stick = (x) => page.evaluate((v) => window.fakePad.stick(v), x);
      const recording = () => page.evaluate(() => window.page.recording());

      await pad(9, true);  // start
      await h.waitForTrace(page, /ReadKey -> " "\n\d+ ClearScreen/);
      await pad(9, false);
      await h.waitForTrace(page, /Locate 22 \d+\n\d+ PrintText "\{7621\}"/);
      // The formation's first pass holds the cannon: wait until it has moved once by the stick.
      const start = await cannonColumn(page);
      await stick(1);
      await page.waitForFunction((c) => {
        const all = [...window.page.trace().matchAll(/Locate 22 (\d+)\n\d+ PrintText "\{7621\}" 0\n/g)];
        return all.length && Number(all.at(-1)[1]) >= c + 4;
      }, { timeout: 30000, polling: 50 }, start);
      await stick(0.1);  // near the middle: let go
      await page.waitForFunction(() => /hold right\n(.|\n)*up right\n/.test(window.page.recording()),
        { timeout: 20000, polling: 50 });
      const right = await cannonColumn(page);
      assert.ok(right > start, `the stick moved the cannon right (${start} -> ${right})`);

      await pad(14, true);  // d-pad left
      await page.waitForFunction((c) => {
        const all = [...window.page.trace().matchAll(/Locate 22 (\d+)\n\d+ PrintText "\{7621\}" 0\n/g)];
        return all.length && Number(all.at(-1)[1]) <= c - 2;
      }, { timeout: 30000, polling: 50 }, right);
      await pad(14, false);
      await page.waitForFunction(() => /hold left\n(.|\n)*up left\n/.test(window.page.recording()),
        { timeout: 20000, polling: 50 });

      // The shoulders set the speed as - and + do.
      for (const [index, typed] of [[4, '-'], [5, '+']]) {
        await pad(index, true);  // held until seen: the page looks at the pad once a frame
        await page.waitForFunction((t) => window.page.recording().includes(`type ${t}\n`),
          { timeout: 20000, polling: 50 }, typed);
        await pad(index, false);
      }

      // South held, then the pad goes away while it is down: the space bar is let go.
      await pad(0, true);
      await page.waitForFunction(() => /hold space\n/.test(window.page.recording()),
        { timeout: 20000, polling: 50 });
      await page.evaluate(() => {
        Object.defineProperty(Navigator.prototype, 'getGamepads', { configurable: true, value: () => [] });
        window.dispatchEvent(new Event('gamepaddisconnected'));
      });
      await page.waitForFunction(() => /hold space\n(.|\n)*up space\n/.test(window.page.recording()),
        { timeout: 20000, polling: 50 });
      assert.equal(await page.evaluate(() => window.page.status), null, 'the game goes on');

      // East is ESC: the game ends, and the program; then start plays again, as Enter does.
      await page.evaluate(() => {
        Object.defineProperty(Navigator.prototype, 'getGamepads', { configurable: true,
          value: () => [{ id: 'fake pad', index: 0, connected: true, mapping: 'standard',
            buttons: window.fakePad.buttons(), axes: [0, 0, 0, 0] }] });
        window.dispatchEvent(new Event('gamepadconnected'));
      });
      await pad(1, true);
      await page.waitForFunction(() => window.page.status !== null, { timeout: 60000, polling: 100 });
      await pad(1, false);
      assert.match(await recording(), /type esc\n/, 'east typed ESC');
      await Promise.all([page.waitForNavigation({ timeout: 60000 }), pad(9, true)]);
      await page.waitForFunction(() => window.page && window.page.presents > 0 && window.page.status === null);
    } finally {
      await close();
    }
  });
});
