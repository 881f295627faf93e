// SPDX-License-Identifier: GPL-2.0-or-later
// The browser console's figures: transfer size, load to the title's first character, and
// the CPU of all the browser's processes (from /proc) over a fixed span while the title
// waits and in play. Run: node tests/web/measure.js [seconds] [page parameters, such as
// fill=on&look=crt]  (after scripts/web.sh --build-only)
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const h = require('./harness.js');

const span = Number(process.argv[2] || 10);
const query = process.argv[3] || '';
const tick = 100;  // USER_HZ on Linux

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
function cpuTicks(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      sum += Number(f[11]) + Number(f[12]);  // utime, stime
    } catch (e) { /* gone */ }
  }
  return sum;
}
async function cpuOver(pid, seconds) {
  const pids = descendants(pid);
  const before = cpuTicks(pids);
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  return ((cpuTicks(pids) - before) / tick / seconds) * 100;
}

(async () => {
  for (const name of ['gulborin.wasm', 'gulborin.js']) {
    const bytes = fs.readFileSync(path.join(h.site, name));
    const gz = zlib.gzipSync(bytes, { level: 9 }).length;
    const br = zlib.brotliCompressSync(bytes).length;
    console.log(`${name}: ${bytes.length} bytes, gzip -9 ${gz}, brotli ${br}`);
  }
  const { server, url } = await h.serve();
  const { browser, close } = await h.launch();
  try {
    const page = await h.open(browser, url, query);
    await page.waitForFunction(() => window.page.firstLit !== null, { timeout: 30000 });
    console.log(`load to the first character: ${(await page.evaluate(() => window.page.firstLit)).toFixed(0)} ms`);
    const pid = browser.process().pid;
    await new Promise((resolve) => setTimeout(resolve, 2000));  // the title is complete
    console.log(`CPU while the title waits (${span} s): ${(await cpuOver(pid, span)).toFixed(1)} %`);
    await page.keyboard.down('Space');
    await new Promise((resolve) => setTimeout(resolve, 300));
    await page.keyboard.up('Space');
    await new Promise((resolve) => setTimeout(resolve, 3000));  // the wave is on
    console.log(`CPU in play (${span} s): ${(await cpuOver(pid, span)).toFixed(1)} %`);
  } finally {
    await close();
    server.close();
  }
})();
