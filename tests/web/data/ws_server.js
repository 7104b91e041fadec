// A WebSocket echo server on Debian's node-ws for the client tests, on 127.0.0.1.
// Usage: node ws_server.js deflate|plain. Prints the port, then echoes every message. The text
// "ping-me" makes it ping with the payload "kart" and, once the pong has come, send "pong ok".
// Unmasked client frames are refused by the library.
const WebSocket = require('/usr/share/nodejs/ws');

const server = new WebSocket.Server({
  host: '127.0.0.1',
  port: 0,
  perMessageDeflate: process.argv[2] === 'deflate' ? { threshold: 0 } : false,
  maxPayload: 64 * 1024 * 1024,
});
server.on('listening', () => console.log(String(server.address().port)));
server.on('connection', (ws) => {
  ws.on('pong', (payload) => {
    if (payload.toString() === 'kart') ws.send('pong ok');
  });
  ws.on('message', (data, isBinary) => {
    if (!isBinary && data.toString() === 'ping-me') ws.ping('kart');
    else ws.send(data, { binary: isBinary });
  });
});
