// Headless Debian chromium driven by playwright-core over plain pages: for each path, what a
// visitor reads there, one line each: "PATH h1 TEXT", "PATH row CELL|CELL..." for every table
// row, "PATH p TEXT" for every paragraph, and "error TEXT" for a script error of the page.
// Usage: node pages_browser.js PORT PATH...
// Prints "done" at the end; exits 1 after 120 s.
'use strict';
const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'node_modules', 'playwright-core'));

const [port, ...paths] = process.argv.slice(2);
const base = 'http://127.0.0.1:' + port;
setTimeout(() => { console.log('timeout'); process.exit(1); }, 120000);

(async () => {
  const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const page = await (await browser.newContext()).newPage();
    page.on('pageerror', (e) => console.log('error ' + e.message));
    for (const p of paths) {
      const answer = await page.goto(base + p);
      console.log(p + ' status ' + answer.status());
      const lines = await page.evaluate(() => {
        const text = (e) => e.innerText.replace(/\u00a0/g, ' ').trim();
        const out = [];
        document.querySelectorAll('h1').forEach((e) => out.push('h1 ' + text(e)));
        document.querySelectorAll('tr').forEach((r) =>
          out.push('row ' + Array.from(r.querySelectorAll('th,td')).map(text).join('|')));
        document.querySelectorAll('p').forEach((e) => out.push('p ' + text(e)));
        if (!out.length) out.push('body ' + text(document.body));
        return out;
      });
      for (const line of lines) console.log(p + ' ' + line);
    }
  } finally {
    await browser.close();
  }
  console.log('done');
  process.exit(0);
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
