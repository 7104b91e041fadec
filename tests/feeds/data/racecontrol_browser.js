// Headless Debian chromium driven by playwright-core through the race-control pages: the
// panel (script and plain document) and the manual timing page before a login, the login
// with the control key and its button to the panel, then both again: the panel's Start
// button and a manual passing.
// Usage: node racecontrol_browser.js PORT KEY
// Prints one line per step; exits 1 on a failed step or after 180 s.
'use strict';
const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'node_modules', 'playwright-core'));

const [port, key] = process.argv.slice(2);
const base = 'http://127.0.0.1:' + port;
setTimeout(() => { console.log('timeout'); process.exit(1); }, 180000);

// The panel's state once its WebSocket has answered.
async function panel(page, url) {
  await page.goto(base + url);
  await page.waitForFunction(() => document.getElementById('state').textContent !== 'Connecting');
  await page.waitForTimeout(300);
  return page.evaluate(() => {
    const note = document.getElementById('nocontrol');
    return 'buttons=' + document.querySelectorAll('#controls button').length +
           ' login=' + (note && !note.hidden ? 'shown' : 'hidden') + ' title=' + document.title;
  });
}

// The manual page once its question for rights has been answered.
async function manual(page) {
  const asked = page.waitForResponse((r) => r.url().endsWith('/web/manual.script') && r.request().method() === 'POST');
  await page.goto(base + '/web/manual.script');
  const answer = await (await asked).text();
  await page.waitForTimeout(300);
  return page.evaluate((a) => {
    const note = document.getElementById('nocontrol');
    return 'rights=' + (a || '-') + ' buttons=' + document.querySelectorAll('#controls button').length +
           ' login=' + (note && !note.hidden ? 'shown' : 'hidden');
  }, answer);
}

(async () => {
  const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    page.on('pageerror', (e) => console.log('error ' + e.message));
    console.log('before script ' + await panel(page, '/web/racecontrol.script'));
    console.log('before html ' + await panel(page, '/web/racecontrol.html'));
    console.log('before manual ' + await manual(page));

    await page.goto(base + '/web/login.script');
    await page.fill('#key', key);
    await Promise.all([page.waitForNavigation(), page.click('form.login input[type=submit]')]);
    console.log('login: ' + ((await page.content()).includes('Logged in for race control.') ? 'ok' : 'failed'));
    // The login page's own button posts to the panel.
    await Promise.all([page.waitForNavigation(), page.click('form.operator input[value="Race control"]')]);
    await page.waitForSelector('#controls button');
    console.log('from login ' + await page.evaluate(() => {
      const note = document.getElementById('nocontrol');
      return 'buttons=' + document.querySelectorAll('#controls button').length + ' login=' + (note && !note.hidden ? 'shown' : 'none');
    }));

    console.log('after html ' + await panel(page, '/web/racecontrol.html'));
    console.log('after script ' + await panel(page, '/web/racecontrol.script'));
    await page.click('#controls button[data-value="2"]');
    await page.waitForFunction(() => document.getElementById('sent').textContent !== '');
    console.log('start: ' + await page.textContent('#sent'));

    console.log('after manual ' + await manual(page));
    const competitors = await page.$$eval('.competitors button', (bs) => bs.map((b) => b.textContent).join(';'));
    console.log('competitors: ' + competitors);
    await page.fill('#number', '7');
    await page.click('#controls button:text("Passing")');
    await page.waitForFunction(() => document.getElementById('sent').textContent !== '');
    console.log('passing: ' + await page.textContent('#sent'));
  } finally {
    await browser.close();
  }
  process.exit(0);
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
