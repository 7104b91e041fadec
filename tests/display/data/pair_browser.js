// Headless Debian chromium driven by playwright-core against the running display program's
// configuration server on 127.0.0.1:8081, logged in with the key on its own login page:
//   node pair_browser.js panel KEY   the settings form from the menu, "Flags and top-4 drivers"
//                                    picked (the post restarts the client)
//   node pair_browser.js event KEY   a same-origin POST of web/ev.script from the logged-in page
// Prints one line per step; exits 1 on a failed step or after 60 s.
'use strict';
const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'node_modules', 'playwright-core'));

const [mode, key] = process.argv.slice(2);
const display = 'http://127.0.0.1:8081';
setTimeout(() => { console.log('timeout'); process.exit(1); }, 60000);

(async () => {
  const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const page = await (await browser.newContext()).newPage();
    await page.goto(display + '/web/login.script');
    await page.fill('#key', key);
    await Promise.all([page.waitForNavigation(), page.click('form.login input[type=submit]')]);
    console.log('login: ' + ((await page.content()).includes('Logged in for race control.') ? 'ok' : 'failed'));
    if (mode === 'panel') {
      await page.goto(display + '/');
      await Promise.all([page.waitForNavigation(), page.click('input[value=Configuration]')]);
      const form = await page.$('form.settings');
      console.log('form: ' + (form ? 'shown' : 'not shown'));
      if (form) {
        await page.selectOption('#panel', { label: 'Flags and top-4 drivers' });
        await Promise.all([page.waitForNavigation(), page.click('form.settings input[type=submit]')]);
        console.log('post: ' + ((await page.content()).includes('New settings saved!') ? 'saved' : 'refused'));
      }
    } else {
      await page.goto(display + '/');
      const answer = await page.evaluate(async () =>
        (await fetch('/web/ev.script', { method: 'POST', body: '' })).text());
      console.log('event answer: ' + answer.trim());
    }
  } finally {
    await browser.close();
  }
  process.exit(0);
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
