// The scoreboard web/monitor.script of a running Lapwright (127.0.0.1:8080) in headless Debian
// chromium, driven by playwright-core:
//   node board_stamps.js watch       one board; every row whose lap count changes is printed as
//                                    "board <CLOCK_MONOTONIC ns> <number> <laps>", stamped here as
//                                    the page's observer reports the change through the DevTools
//                                    binding (the page's own performance.now() follows the line)
//   node board_stamps.js open N      N boards in one browser, each showing the run, left open
// Prints "ready" once the boards show the run, then runs until its standard input closes.
'use strict';
const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'tests', 'node_modules', 'playwright-core'));

const [mode, count] = process.argv.slice(2);
const board = 'http://127.0.0.1:8080/web/monitor.script';

(async () => {
  const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run',
                '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                '--disable-backgrounding-occluded-windows'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  const context = await browser.newContext();
  const boards = mode === 'open' ? Number(count) : 1;
  if (mode === 'watch') {
    await context.exposeBinding('lwStamp', (source, line) => {
      console.log('board ' + process.hrtime.bigint().toString() + ' ' + line);
    });
    await context.addInitScript(() => {
      document.addEventListener('DOMContentLoaded', () => {
        const seen = {};
        const body = document.getElementById('standings').tBodies[0];
        new MutationObserver(() => {
          for (const tr of body.rows) {
            const number = tr.querySelector('td.number'), laps = tr.querySelector('td.laps');
            if (!number || !laps) continue;
            const key = number.textContent, value = laps.textContent;
            if (seen[key] !== value) {
              seen[key] = value;
              window.lwStamp(key + ' ' + value + ' ' + performance.now().toFixed(1));
            }
          }
        }).observe(body, { childList: true, subtree: true, characterData: true });
      });
    });
  }
  const pages = [];
  for (let i = 0; i < boards; ++i) {
    const page = await context.newPage();
    await page.goto(board);
    pages.push(page);
  }
  for (const page of pages)
    await page.waitForFunction(() => ['Running', 'Prepared', 'Stopped', 'Paused'].includes(
      document.getElementById('state').textContent), null, { timeout: 60000 });
  console.log('ready');
  process.stdin.resume();
  process.stdin.on('end', async () => {
    await browser.close();
    process.exit(0);
  });
})().catch((error) => {
  console.log('failed ' + error);
  process.exit(1);
});
