// Headless Debian chromium driven by playwright-core: opens one board page of the race server,
// lets it settle, then reads the page's own metrics (Chrome DevTools Protocol, Performance
// domain) over the given seconds and prints their growth in milliseconds as one line:
// "task=MS script=MS layout=MS style=MS frames=N rows=N".
// Usage: node boards_cpu.js PORT PAGE SECONDS
'use strict';
const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'node_modules', 'playwright-core'));

const [port, page, seconds] = process.argv.slice(2);
setTimeout(() => { console.log('timeout'); process.exit(1); }, (Number(seconds) + 60) * 1000);

async function metrics(session) {
  const { metrics } = await session.send('Performance.getMetrics');
  const m = {};
  for (const { name, value } of metrics) m[name] = value;
  return m;
}

(async () => {
  const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  const context = await browser.newContext({ viewport: { width: 1920, height: 1080 } });
  const board = await context.newPage();
  let frames = 0;
  board.on('websocket', (ws) => ws.on('framereceived', () => { ++frames; }));
  await board.goto('http://127.0.0.1:' + port + page);
  await board.waitForFunction(() => document.querySelectorAll('tr, .line, .slot').length > 0, null, { timeout: 20000 });
  const session = await context.newCDPSession(board);
  await session.send('Performance.enable', { timeDomain: 'threadTicks' });
  const before = await metrics(session);
  frames = 0;
  await new Promise((resolve) => setTimeout(resolve, Number(seconds) * 1000));
  const after = await metrics(session);
  const ms = (name) => ((after[name] - before[name]) * 1000).toFixed(0);
  const rows = await board.evaluate(() => document.querySelectorAll('tr, .line, .slot').length);
  console.log('task=' + ms('TaskDuration') + ' script=' + ms('ScriptDuration') + ' layout=' + ms('LayoutDuration') +
              ' style=' + ms('RecalcStyleDuration') + ' frames=' + frames + ' rows=' + rows);
  await browser.close();
  process.exit(0);
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
