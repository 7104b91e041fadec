// A relay server for the publisher on Debian's node-ws (which refuses unmasked client frames).
// Prints its port, then "connection N" for each connection and "frame HEX" for each binary
// frame it receives. Mode command: answers the first frame with a kind-2 slave event holding
// GUI command 2 (start). Mode silent: the first connection is read and answered no more, so
// the publisher's pings go unanswered; later connections behave.
'use strict';
const WebSocket = require('/usr/share/nodejs/ws');
const mode = process.argv[2];
const server = new WebSocket.Server({ host: '127.0.0.1', port: 0, perMessageDeflate: false });
let connections = 0;
server.on('listening', () => console.log(String(server.address().port)));
server.on('connection', (ws) => {
  const n = ++connections;
  console.log('connection ' + n);
  if (mode === 'silent' && n === 1) {
    ws._socket.pause();
    return;
  }
  ws.on('message', (data, isBinary) => {
    console.log((isBinary ? 'frame ' : 'text ') + Buffer.from(data).toString('hex'));
    if (mode === 'command' && !ws.answered) {
      ws.answered = true;
      ws.send(Buffer.from('00000006020200000000', 'hex'), { binary: true });
    }
  });
});
