// A wss client on Debian's node-ws against the web server's echo page over TLS.
// Usage: node wss_client.js PORT CA_PEM
// Trusts only the given authority (its ca option). Sends a short and a 70000-byte text and checks
// each answer, pings with "lap", waits for the server's own ping, then closes with 1000. Prints
// one line per step; exits 1 on a mismatch or an error, or after 60 s.
'use strict';
const fs = require('fs');
const WebSocket = require('/usr/share/nodejs/ws');

const port = Number(process.argv[2]);
const ca = fs.readFileSync(process.argv[3]);
const big = 'lap '.repeat(17500);
const ws = new WebSocket('wss://localhost:' + port + '/web/ws.script', { ca, perMessageDeflate: false });
let step = 0;

function fail(why) {
  console.log('fail ' + why);
  process.exit(1);
}
setTimeout(() => fail('time-out at step ' + step), 60000).unref();

ws.on('open', () => {
  console.log('open');
  ws.send('small');
});
ws.on('message', (data) => {
  const text = data.toString();
  if (step === 0) {
    if (text !== 'echo:1:small') fail('answer ' + text.slice(0, 40));
    console.log('echo small ok');
    step = 1;
    ws.send(big);
  } else if (step === 1) {
    if (text !== 'echo:1:' + big) fail('answer of ' + text.length + ' characters');
    console.log('echo 70000 ok');
    step = 2;
    ws.ping('lap');
  }
});
ws.on('pong', (payload) => {
  console.log('pong ' + payload.toString());
  step = 3;
});
ws.on('ping', (payload) => {
  if (step !== 3) return;
  console.log('ping ' + payload.toString('hex'));
  step = 4;
  ws.close(1000);
});
ws.on('close', (code) => {
  console.log('close ' + code);
  process.exit(step === 4 ? 0 : 1);
});
ws.on('error', (e) => fail('error ' + e.message));
