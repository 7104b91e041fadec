// Headless Debian chromium driven by playwright-core: logs in on the race server's login page,
// queues a command by a same-origin POST, then opens another site's page in the same browser
// that tries a link, a picture, a form POST and a WebSocket against the race server, and
// finally posts once more from the race server's own page.
// Usage: node control_browser.js RACEPORT OTHERPORT KEY
// Prints one line per step; exits 1 on a failed step or after 60 s.
'use strict';
const path = require('path');
const { chromium } = require(path.join(__dirname, '..', '..', 'node_modules', 'playwright-core'));

const [racePort, otherPort, key] = process.argv.slice(2);
const race = 'http://127.0.0.1:' + racePort;
const other = 'http://127.0.0.1:' + otherPort;
setTimeout(() => { console.log('timeout'); process.exit(1); }, 60000);

async function post(page, value) {
  return page.evaluate(async (v) => {
    // The server takes a form only under the bare media type, without a charset.
    const reply = await fetch('/web/cmd.script', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'value=' + encodeURIComponent(v),
    });
    return reply.text();
  }, value);
}

(async () => {
  const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args });
  try {
    const context = await browser.newContext();
    const own = await context.newPage();
    await own.goto(race + '/web/login.script');
    await own.fill('#key', key);
    await Promise.all([own.waitForNavigation(), own.click('form.login input[type=submit]')]);
    console.log('login: ' + ((await own.content()).includes('Logged in for race control.') ? 'ok' : 'failed'));
    console.log('own post: ' + await post(own, '3'));

    const visited = await context.newPage();
    await visited.goto(other + '/other.html?race=' + racePort);
    await visited.waitForFunction(() => window.tried === 3, null, { timeout: 20000 });
    console.log('other site: ' + await visited.evaluate(() => window.results.join(' ')));
    await Promise.all([visited.waitForNavigation(), visited.click('#link')]);
    console.log('link: ' + await visited.evaluate(() => document.body.innerText));

    console.log('own post again: ' + await post(own, '7'));
  } finally {
    await browser.close();
  }
  process.exit(0);
})().catch((e) => { console.log('error ' + e.message); process.exit(1); });
