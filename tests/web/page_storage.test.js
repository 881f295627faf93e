// SPDX-License-Identifier: GPL-2.0-or-later
// Drive A: in the browser's storage as more than one tab sees it, and as it may be found:
// a high score no tab lowers, an entry the drive cannot hold left alone, and a browser that
// keeps no storage told on the picture.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { after, before, describe, test } = require('node:test');
const h = require('./harness.js');

let server, url;
before(async () => ({ server, url } = await h.serve()));
after(() => server.close());

// The browser's storage's entry for a file of drive A:: its contents as text and when it was
// last written, or null.
function entry(page, path) {
  return page.evaluate((path) => new Promise((resolve, reject) => {
    const open = indexedDB.open('/A');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const get = db.transaction(['FILE_DATA']).objectStore('FILE_DATA').get(path);
      get.onerror = () => reject(get.error);
      get.onsuccess = () => {
        db.close();
        const found = get.result;
        if (!found) return resolve(null);
        resolve({
          text: found.contents instanceof Uint8Array
            ? String.fromCharCode(...found.contents) : `(not bytes: ${typeof found.contents})`,
          stamp: found.timestamp instanceof Date ? found.timestamp.getTime() : null,
        });
      };
    };
  }), path);
}

// What the browser's storage holds for a file of drive A:, as text, or null.
async function stored(page, path) {
  const found = await entry(page, path);
  return found && found.text;
}

// When the browser's storage last had a file of drive A: written, or null.
async function stamp(page, path) {
  const found = await entry(page, path);
  return found && found.stamp;
}

// Puts a file in the tab's drive as the game's save does and waits until the tab has
// written its drive back. The tab in front: a hidden one's game is paused.
async function save(page, name, text) {
  await page.bringToFront();
  await page.waitForFunction(() => document.visibilityState === 'visible');
  const before = await page.evaluate(() => window.page.syncs);
  await page.evaluate((name, text) => window.FS.writeFile('/A/' + name, text), name, text);
  await page.waitForFunction((n) => window.page.syncs > n, { timeout: 20000 }, before);
}

// The bytes a tab's start-up reads from a saved file.
async function readAtStart(page, name) {
  const trace = await h.waitForTrace(page, new RegExp(`${name.replace('.', '\\.')}" -> `));
  const read = new RegExp(`${name.replace('.', '\\.')}" -> ok\\n\\d+ ReadBytes 10 -> "([^"]*)"`).exec(trace);
  return read ? read[1] : null;
}

describe('drive A: across tabs', () => {
  test('two tabs started on one drive: a lower score saved later keeps the higher, a higher one replaces it', async () => {
    const profile = h.tmpdir('profile');
    try {
      const { browser, close } = await h.launch(profile);
      try {
        // Both load the drive as it is now (empty), then each saves its own high score.
        const first = await h.open(browser, url, 'trace');
        const second = await h.open(browser, url, 'trace');
        await save(second, 'INV.SCO', ' 9000     ');
        assert.equal(await stored(first, '/A/INV.SCO'), ' 9000     ');
        await save(first, 'INV.SCO', ' 2500     ');
        assert.equal(await stored(first, '/A/INV.SCO'), ' 9000     ', 'the lower score is not stored');
        // What else the tab saves goes through as ever.
        await save(first, 'INV.SPD', ' 4        ');
        assert.equal(await stored(second, '/A/INV.SPD'), ' 4        ');
        const third = await h.open(browser, url, 'trace');
        assert.equal(await readAtStart(third, 'INV.SCO'), ' 9000     ', 'the next tab reads the higher');
        await save(first, 'INV.SCO', ' 12000    ');
        assert.equal(await stored(second, '/A/INV.SCO'), ' 12000    ', 'a higher score replaces it');
      } finally {
        await close();
      }
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
    }
  });
  test('a tab closed with a lower score keeps the higher another tab stored; a higher one is stored', async () => {
    const profile = h.tmpdir('profile');
    try {
      const { browser, close } = await h.launch(profile);
      try {
        // The closing tab's game saves its score as the tab goes: the file is put in the
        // drive before the page's own handler (added after this one) ends the game, whose end
        // writes the drive back with the speed it saves (which tells when that is in).
        const closing = () => window.addEventListener('pagehide', () => {
          if (window.closingScore) window.FS.writeFile('/A/INV.SCO', window.closingScore);
        });
        const closeWith = async (page, text) => {
          const speed = await stamp(other, '/A/INV.SPD');
          await page.evaluate((text) => { window.closingScore = text; }, text);
          await page.close();
          for (const until = Date.now() + 20000; await stamp(other, '/A/INV.SPD') === speed;) {
            assert.ok(Date.now() < until, 'the closed tab wrote its drive back');
            await new Promise((resolve) => setTimeout(resolve, 200));
          }
        };
        const lower = await h.open(browser, url, 'trace', closing);
        const higher = await h.open(browser, url, 'trace', closing);
        const other = await h.open(browser, url, 'trace');
        await save(other, 'INV.SCO', ' 9000     ');
        await closeWith(lower, ' 2500     ');
        assert.equal(await stored(other, '/A/INV.SCO'), ' 9000     ', 'the lower score is not stored');
        await closeWith(higher, ' 12000    ');
        assert.equal(await stored(other, '/A/INV.SCO'), ' 12000    ', 'the higher score is stored');
      } finally {
        await close();
      }
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
    }
  });
});

describe('drive A: as found', () => {
  test('entries the drive cannot hold are told and left alone; the rest of the drive works', async () => {
    const profile = h.tmpdir('profile');
    try {
      const { browser, close } = await h.launch(profile);
      try {
        // A game's end saves its speed: the drive is set up from a page without one.
        await (await h.open(browser, url, 'trace')).close();
        const first = await h.open(browser, url, 'nostorage');
        // Beside a saved speed: a pipe, a file whose contents are not bytes, and a file in a
        // folder the storage does not hold.
        await first.evaluate(() => new Promise((resolve, reject) => {
          const open = indexedDB.open('/A');
          open.onsuccess = () => {
            const db = open.result;
            const transaction = db.transaction(['FILE_DATA'], 'readwrite');
            const store = transaction.objectStore('FILE_DATA');
            const now = new Date();
            store.put({ timestamp: now, mode: 0o100644, contents: new Uint8Array([32, 51, ...Array(8).fill(32)]) },
              '/A/INV.SPD');
            store.put({ timestamp: now, mode: 0o10644, contents: new Uint8Array(1) }, '/A/PIPE');
            store.put({ timestamp: now, mode: 0o100644, contents: 42 }, '/A/BROKEN');
            store.put({ timestamp: now, mode: 0o100644, contents: new Uint8Array(1) }, '/A/NO/FILE');
            transaction.oncomplete = () => { db.close(); resolve(); };
            transaction.onerror = () => reject(transaction.error);
          };
          open.onerror = () => reject(open.error);
        }));
        await first.close();

        const page = await h.open(browser, url, 'trace');
        assert.equal(await readAtStart(page, 'INV.SPD'), ' 3        ', 'the speed saved is read');
        const messages = (await page.evaluate(() => window.page.messages)).join('\n');
        assert.doesNotMatch(messages, /keeps no storage/, messages);
        for (const path of ['/A/PIPE', '/A/BROKEN', '/A/NO/FILE']) {
          assert.match(messages, new RegExp(`"${path}", which is not a file the drive can read; ` +
            'it is ignored'), messages);
        }
        // The drive saves as ever, and what it could not read is still there.
        await save(page, 'INV.SPD', ' 5        ');
        assert.equal(await stored(page, '/A/INV.SPD'), ' 5        ');
        assert.equal(await stored(page, '/A/PIPE'), '\0');
        assert.equal(await stored(page, '/A/BROKEN'), '(not bytes: number)');
      } finally {
        await close();
      }
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
    }
  });
});

// Counts, in every picture the page puts on its canvas, the note's blue ground where a note
// of two lines stands (the title has no blue of its own), so that a note shown only for a
// moment is seen however late the test looks.
function watchForNote() {
  window.noteFrames = 0;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, ...rest) {
    let blue = 0;
    for (let y = 112; y < 154; y += 2) {
      for (let x = 260; x < 380; x += 2) {
        const i = (y * image.width + x) * 4;
        if (image.data[i] < 80 && image.data[i + 1] < 80 && image.data[i + 2] > 160) blue++;
      }
    }
    if (blue > 500) window.noteFrames++;
    return put.call(this, image, ...rest);
  };
}

describe('a browser that keeps no storage', () => {
  for (const [query, told] of [['nostorage', true], ['', false]]) {
    test(`?${query}: the picture ${told ? 'says that nothing is saved' : 'has no such note'}`, async () => {
      const { browser, close } = await h.launch();
      try {
        const page = await h.open(browser, url, ['trace', query].filter(Boolean).join('&'), watchForNote);
        await h.waitForTitle(page);
        const messages = (await page.evaluate(() => window.page.messages)).join('\n');
        assert.equal(/keeps no storage/.test(messages), told, messages);
        const frames = await page.evaluate(() => window.noteFrames);
        assert.equal(frames > 0, told, `${frames} pictures with the note`);
      } finally {
        await close();
      }
    });
  }
});
