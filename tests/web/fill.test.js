// SPDX-License-Identifier: GPL-2.0-or-later
// The picture filling the page: at desktop and phone sizes it takes the side that limits it,
// drawn at that size (what the screen shows, not only the element's box); F9 and the box
// turn it over; the CRT look dims the gaps between lines of dots over the picture.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { after, before, describe, test } = require('node:test');
const h = require('./harness.js');

let server, url;
before(async () => ({ server, url } = await h.serve()));
after(() => server.close());

// Screenshots kept for a look when GULBORIN_SHOTS names a directory.
const shots = process.env.GULBORIN_SHOTS;

// The canvas's box and the space the page gives the picture, in CSS pixels.
function boxes(page) {
  return page.evaluate(() => {
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { x: r.x, y: r.y, width: r.width, height: r.height };
    };
    return { canvas: box(document.getElementById('canvas')), screen: box(document.getElementById('screen')),
      overlay: box(document.getElementById('crt-overlay')), fill: document.getElementById('fill').checked };
  });
}

// What the screen shows over the canvas's box: where its lit dots reach (in device pixels)
// and its summed brightness; and the same of the picture's own 640x400 dots.
async function shown(page, name) {
  const { canvas } = await boxes(page);
  const png = await page.screenshot({ encoding: 'base64', clip: canvas });
  if (shots) fs.writeFileSync(path.join(shots, name + '.png'), Buffer.from(png, 'base64'));
  return page.evaluate(async (png) => {
    const lit = (data, width, height) => {
      const out = { left: width, right: -1, top: height, bottom: -1, sum: 0 };
      for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
          const i = (y * width + x) * 4;
          const v = data[i] + data[i + 1] + data[i + 2];
          out.sum += v;
          if (v < 96) continue;
          out.left = Math.min(out.left, x); out.right = Math.max(out.right, x);
          out.top = Math.min(out.top, y); out.bottom = Math.max(out.bottom, y);
        }
      }
      return out;
    };
    const image = new Image();
    image.src = 'data:image/png;base64,' + png;
    await image.decode();
    const c = document.createElement('canvas');
    c.width = image.width;
    c.height = image.height;
    c.getContext('2d').drawImage(image, 0, 0);
    const screen = lit(c.getContext('2d').getImageData(0, 0, c.width, c.height).data, c.width, c.height);
    const own = document.createElement('canvas');
    own.width = 640;
    own.height = 400;
    const source = window.look.k === 1 ? document.getElementById('canvas') : window.look.source;
    own.getContext('2d').drawImage(source, 0, 0, 640, 400);
    const dots = lit(own.getContext('2d').getImageData(0, 0, 640, 400).data, 640, 400);
    return { screen, dots, width: c.width, height: c.height };
  }, png);
}

// The lit dots stand where the picture at the canvas's size puts them: scaled by the width
// the screen shows the picture at, within a few pixels of the filter's blur.
function assertDrawnAtItsSize(seen, what) {
  const scale = seen.width / 640;
  for (const [edge, size] of [['left', 640], ['right', 640], ['top', 400], ['bottom', 400]]) {
    const at = (seen.dots[edge] + (edge === 'right' || edge === 'bottom' ? 1 : 0)) * scale;
    const off = Math.abs(seen.screen[edge] + (edge === 'right' || edge === 'bottom' ? 1 : 0) - at);
    assert.ok(off <= Math.max(3, scale * 1.5), `${what}: the picture's ${edge} edge is at ` +
      `${seen.screen[edge]}, the dots at ${seen.dots[edge]} of ${size} put it at ${at}`);
  }
}

describe('the picture filling the page', () => {
  const kViewports = [
    { name: 'desktop', width: 1280, height: 800, scale: 1, touch: false, query: 'fill=on' },
    { name: 'phone upright', width: 390, height: 844, scale: 3, touch: true, query: '' },
    { name: 'phone on its side', width: 844, height: 390, scale: 3, touch: true, query: '' },
  ];
  for (const v of kViewports) {
    test(`${v.name}: at least 90 % of the side that limits it, drawn at that size`, async () => {
      const { browser, close } = await h.launch();
      try {
        const page = await browser.newPage();
        await page.emulate({ userAgent: await browser.userAgent(), viewport: {
          width: v.width, height: v.height, deviceScaleFactor: v.scale, isMobile: v.touch,
          hasTouch: v.touch, isLandscape: v.width > v.height } });
        await page.goto(url + '?trace' + (v.query ? '&' + v.query : ''));
        await h.waitForTitle(page);
        const b = await boxes(page);
        assert.ok(b.fill, 'the fill box shows the picture filling');
        const share = Math.max(b.canvas.width / b.screen.width, b.canvas.height / b.screen.height);
        assert.ok(share >= 0.9, `the picture is ${b.canvas.width}x${b.canvas.height} in ` +
          `${b.screen.width}x${b.screen.height}`);
        assert.ok(Math.abs(b.canvas.width / b.canvas.height - 1.6) < 0.01, 'the shape is kept');
        assertDrawnAtItsSize(await shown(page, `fill-${v.width}x${v.height}`), v.name);
      } finally {
        await close();
      }
    });
  }

  test('F9 and the box turn it over on the desktop, where whole multiples are the default', async () => {
    const { browser, close } = await h.launch();
    try {
      const page = await browser.newPage();
      await page.setViewport({ width: 1280, height: 800 });
      await page.goto(url + '?trace');
      await h.waitForTitle(page);
      const width = async () => (await boxes(page)).canvas.width;
      assert.equal(await width(), 640, 'whole multiples in a desktop window');
      await page.keyboard.press('F9');
      await page.waitForFunction(() => document.getElementById('canvas').getBoundingClientRect().width > 1100);
      assert.ok((await boxes(page)).fill);
      assertDrawnAtItsSize(await shown(page, 'fill-by-f9'), 'after F9');
      await page.keyboard.press('F9');
      await page.waitForFunction(() => document.getElementById('canvas').getBoundingClientRect().width === 640);
      await page.click('#fill');
      assert.ok(await width() > 1100, 'the box fills');
      // The choice is kept for the next visit.
      await page.reload();
      await h.waitForTitle(page);
      assert.ok(await width() > 1100, 'still filling after a reload');
      assert.equal(await page.evaluate(() => window.page.status), null, 'F9 ended nothing');
    } finally {
      await close();
    }
  });

  test('the CRT look dims half of every line of dots, over the picture and nowhere else', async () => {
    const { browser, close } = await h.launch();
    try {
      const page = await browser.newPage();
      await page.setViewport({ width: 1280, height: 800 });
      await page.goto(url + '?trace&fill=on');
      await h.waitForTitle(page);
      const plain = await shown(page, 'plain');
      await page.click('#crt');
      const b = await boxes(page);
      for (const k of ['x', 'y', 'width', 'height']) {
        assert.ok(Math.abs(b.overlay[k] - b.canvas[k]) < 0.5, `the overlay's ${k} is the picture's`);
      }
      const crt = await shown(page, 'crt');
      // Half of each line at half brightness: three quarters of the light.
      const ratio = crt.screen.sum / plain.screen.sum;
      assert.ok(Math.abs(ratio - 0.75) < 0.04, `the look leaves ${ratio} of the light`);
      assertDrawnAtItsSize(crt, 'with the CRT look');
    } finally {
      await close();
    }
  });
});
