// A WebSocket client on Debian's node-ws against the echo server of the web tests.
// Usage: node ws_client.js PORT deflate|plain|notakeover
// Sends text and binary messages of several sizes and checks each echo, pings, and closes with
// code 4002. Prints one line per step; exits 1 on the first mismatch or after 120 s.
'use strict';
// Debian's module folder, by absolute path, so that whichever node runs this finds it.
const WebSocket = require('/usr/share/nodejs/ws');

const port = Number(process.argv[2]);
const mode = process.argv[3];
const sizes = [0, 125, 126, 65535, 65536, 1 << 20];

function textOf(size, seed) {
  let s = '';
  let x = seed;
  while (s.length < size) {
    x = (x * 1103515245 + 12345) % 2147483648;
    s += '{"kart":' + (x % 99) + ',"lap":"0:4' + (x % 10) + '.' + (x % 1000) + '","pos":' + (x % 30) + '},';
  }
  return s.slice(0, size);
}

function bytesOf(size, seed) {
  const b = Buffer.alloc(size);
  let x = seed;
  for (let i = 0; i < size; ++i) {
    if (i < 4096) {
      x = (x * 1103515245 + 12345) % 2147483648;
      b[i] = x >> 16 & 0xff;
    } else {
      b[i] = b[i % 4096];
    }
  }
  return b;
}

let deflate = false;
if (mode === 'deflate') deflate = true;
if (mode === 'notakeover') deflate = { serverNoContextTakeover: true, clientNoContextTakeover: true };

const timer = setTimeout(() => { console.log('timed out'); process.exit(1); }, 120000);
const ws = new WebSocket('ws://127.0.0.1:' + port + '/web/websocket.script', ['chat'],
  { perMessageDeflate: deflate, maxPayload: 64 * 1024 * 1024 });

function fail(text) {
  console.log(text);
  process.exit(1);
}

function next() {
  return new Promise((resolve) => ws.once('message', (data, isBinary) => resolve({ data, isBinary })));
}

ws.on('error', (e) => fail('error ' + e.message));
let answered = 'none';
ws.on('upgrade', (response) => { answered = response.headers['sec-websocket-extensions'] || 'none'; });

ws.on('open', async () => {
  console.log('extensions: ' + answered);
  console.log('subprotocol: ' + ws.protocol);
  let seed = 1;
  for (const size of sizes) {
    for (const kind of ['text', 'binary']) {
      seed += 1;
      const message = kind === 'text' ? textOf(size, seed) : bytesOf(size, seed);
      const reply = next();
      ws.send(message, { binary: kind === 'binary' });
      const { data, isBinary } = await reply;
      const same = kind === 'text' ? !isBinary && data.toString('utf8') === message
                                   : isBinary && Buffer.compare(data, message) === 0;
      if (!same) fail('echo ' + kind + ' ' + size + ' differs (' + data.length + ' bytes)');
      console.log('echo ' + kind + ' ' + size + ' ok');
    }
  }
  for (let i = 0; i < 2; ++i) {
    const message = textOf(3000, 99);
    const reply = next();
    ws.send(message);
    const { data } = await reply;
    if (data.toString('utf8') !== message) fail('repeat differs');
  }
  console.log('repeat ok');
  const pong = new Promise((resolve) => ws.once('pong', (data) => resolve(data)));
  ws.ping(Buffer.from('race'));
  const answer = await pong;
  if (answer.toString() !== 'race') fail('pong carries ' + answer.toString());
  console.log('pong ok');
  ws.close(4002, 'bye');
});

ws.on('close', (code) => {
  console.log('close ' + code);
  clearTimeout(timer);
  process.exit(0);
});
