// A stand-in timing program for the display client on Debian's node-ws (which refuses unmasked
// client frames). Prints its port, then one line per event:
//   "connection N" for each opened connection, "pong HEX" for each pong, "message TEXT" for each
//   data frame received.
// Mode ping: pings each connection with 01 02. Mode garbage: answers the first connection's
// first message with a text frame and then a binary frame that is no race state.
'use strict';
const WebSocket = require('/usr/share/nodejs/ws');
const mode = process.argv[2];
const server = new WebSocket.Server({ host: '127.0.0.1', port: 0, perMessageDeflate: false });
let connections = 0;
server.on('listening', () => console.log(String(server.address().port)));
server.on('connection', (ws) => {
  const n = ++connections;
  console.log('connection ' + n);
  ws.on('pong', (payload) => console.log('pong ' + payload.toString('hex')));
  ws.on('message', (data) => {
    console.log('message ' + data.toString());
    if (mode === 'garbage' && n === 1 && !ws.answered) {
      ws.answered = true;
      ws.send('just text');
      ws.send(Buffer.from('not a race state'), { binary: true });
    }
  });
  // Not at once: a frame that comes with the handshake's answer is not read by the client.
  if (mode === 'ping') setTimeout(() => ws.ping(Buffer.from([1, 2])), 300);
});
