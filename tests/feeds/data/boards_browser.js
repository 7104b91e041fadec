// Headless Debian chromium driven by playwright-core: opens the named board pages of the race
// server in one browser (one session, as a browser shares it) and prints a line for a page
// each time what it shows changes: "NAME state=TEXT b=N rows=ROW;ROW", a row being its cells'
// texts joined by "|" (the lamps' classes on the flag map), b the number of <b> elements in
// the page. An uncaught script error prints "error NAME MESSAGE".
// Usage: node boards_browser.js PORT NAME[,NAME...] [SECONDS]   (ends itself after SECONDS, 180)
'use strict';
const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'node_modules', 'playwright-core'));

const [port, names, seconds] = process.argv.slice(2);
const base = 'http://127.0.0.1:' + port;
const boards = {
  monitor: ['/web/monitor.script', '#standings tbody tr'],
  tv: ['/web/tv.script', 'table.scoreboard tr'],
  marquee: ['/web/tv.script?view=marquee', '.marquee .line'],
  grid: ['/web/tv.script?view=grid', '.grid .slot'],
  led: ['/web/led.script', '.rows .line'],
  ledflags: ['/web/ledflags.script?points=3', '.point .lamp', true],
  manual: ['/web/manual.script', '.competitors button'],
  racecontrol: ['/web/racecontrol.script', '#controls button'],
  racecontrolhtml: ['/web/racecontrol.html', '#controls button'],
  startingorder: ['/web/startingorder.script', 'table.so tr'],
  tvselector: ['/web/tvselector.script', 'table.views tr'],
};
setTimeout(() => { console.log('timeout'); process.exit(1); }, (Number(seconds) || 180) * 1000);

function snapshot([selector, classes]) {
  const state = document.getElementById('state');
  const rows = Array.from(document.querySelectorAll(selector)).map((row) => {
    if (classes) return row.className;
    const cells = Array.from(row.children);
    return cells.length ? cells.map((c) => c.textContent).join('|') : row.textContent;
  });
  return 'state=' + (state ? state.textContent : '') + ' b=' + document.querySelectorAll('body b').length +
         ' rows=' + rows.join(';');
}

(async () => {
  const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  const context = await browser.newContext();
  const pages = [];
  for (const name of names.split(',')) {
    const board = boards[name];
    const page = await context.newPage();
    page.on('pageerror', (e) => console.log('error ' + name + ' ' + e.message));
    await page.goto(base + board[0]);
    pages.push({ name, page, board, last: null });
  }
  for (;;) {
    for (const p of pages) {
      const now = await p.page.evaluate(snapshot, [p.board[1], p.board[2] || false]);
      if (now !== p.last) {
        p.last = now;
        console.log(p.name + ' ' + now);
      }
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
})().catch((e) => { console.log('error driver ' + e.message); process.exit(1); });
