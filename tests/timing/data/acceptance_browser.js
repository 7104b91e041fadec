// Headless Debian chromium driven by playwright-core, as a visitor's browser at the track: opens the
// scoreboard web/monitor.script of the running program, waits until it shows the running race
// with every competitor, takes a screenshot, and prints what it shows as one JSON line
// ("shown": state, number of <b> elements, rows of number, name and laps). Then, when asked,
// sends remote command 11 (end of run) from the page with a same-origin POST and prints the
// answer ("answer": text).
// Usage: node acceptance_browser.js PORT SCREENSHOT ROWS [command]   (ends itself after 90 s)
'use strict';
const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'node_modules', 'playwright-core'));

const [port, screenshot, rows, command] = process.argv.slice(2);
setTimeout(() => { console.log('timeout'); process.exit(1); }, 90000);

function shown() {
  const state = document.getElementById('state');
  return {
    state: state ? state.textContent : '',
    bold: document.querySelectorAll('body b').length,
    rows: Array.from(document.querySelectorAll('#standings tbody tr')).map((row) => {
      const cells = Array.from(row.children).map((cell) => cell.textContent);
      return { number: cells[1], name: cells[2], laps: cells[3] };
    }),
  };
}

(async () => {
  const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    page.on('pageerror', (e) => console.log('error page ' + e.message));
    await page.goto('http://127.0.0.1:' + port + '/web/monitor.script');
    await page.waitForFunction((count) => {
      const state = document.getElementById('state');
      return state && state.textContent === 'Running' &&
             document.querySelectorAll('#standings tbody tr').length >= count;
    }, Number(rows), { timeout: 60000, polling: 200 });
    await page.screenshot({ path: screenshot, fullPage: true });
    console.log('shown ' + JSON.stringify(await page.evaluate(shown)));
    if (command) {
      const answer = await page.evaluate(async (value) => {
        const reply = await fetch('/web/controlEvent.script', {
          method: 'POST',
          headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
          body: 'cmd=guiCommand&value=' + encodeURIComponent(value),
        });
        return reply.status + ' ' + (await reply.text()).trim();
      }, command);
      console.log('answer ' + answer);
    }
  } finally {
    await browser.close();
  }
  process.exit(0);
})().catch((e) => { console.log('error driver ' + e.message); process.exit(1); });
