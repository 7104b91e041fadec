// Headless Debian chromium driven by playwright-core against the display's configuration
// server: first a page of another site in the same browser (a form post, a link, a frame of
// config.script and a picture that asks for an event page), then a login on the display's own
// login page and the settings form reached from its menu.
// Usage: node display_browser.js DISPLAYPORT OTHERPORT KEY
// Prints one line per step; exits 1 on a failed step or after 60 s.
'use strict';
const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'node_modules', 'playwright-core'));

const [displayPort, otherPort, key] = process.argv.slice(2);
const display = 'http://127.0.0.1:' + displayPort;
const other = 'http://127.0.0.1:' + otherPort;
setTimeout(() => { console.log('timeout'); process.exit(1); }, 60000);

(async () => {
  const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const context = await browser.newContext();
    const own = await context.newPage();
    await own.goto(display + '/web/login.script');
    await own.fill('#key', key);
    await Promise.all([own.waitForNavigation(), own.click('form.login input[type=submit]')]);
    console.log('login: ' + ((await own.content()).includes('Logged in for race control.') ? 'ok' : 'failed'));

    // Another site, with the session's cookie in the same browser.
    const visited = await context.newPage();
    await visited.goto(other + '/display_other.html?display=' + displayPort);
    await visited.waitForFunction(() => window.tried === 3, null, { timeout: 20000 });
    console.log('other site: ' + await visited.evaluate(() => window.results.join(' ')));
    await Promise.all([visited.waitForNavigation(), visited.click('#link')]);
    console.log('link form: ' + ((await visited.$('form.settings')) ? 'shown' : 'not shown'));

    // The display's own menu: its POST button opens the form with the session's rights.
    await own.goto(display + '/');
    await Promise.all([own.waitForNavigation(), own.click('input[value=Configuration]')]);
    const form = await own.$('form.settings');
    console.log('own form: ' + (form ? 'shown' : 'not shown'));
    if (form) {
      await own.fill('#address', '127.0.0.7');
      await own.fill('#text', 'From the browser');
      await own.selectOption('#panel', '14');
      await own.check('#autoCheckered');
      await Promise.all([own.waitForNavigation(), own.click('form.settings input[type=submit]')]);
      console.log('own post: ' + ((await own.content()).includes('New settings saved!') ? 'saved' : 'refused'));
    }
    // The start page's status poll from the browser.
    await own.goto(display + '/');
    await own.waitForTimeout(2500);
    console.log('status: ' + await own.evaluate(() => document.getElementById('status').textContent + ' ' +
                                                     document.getElementById('statusPicture').src.split('/').pop()));
  } finally {
    await browser.close();
  }
  process.exit(0);
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
