// A WebSocket echo server on Debian's node-ws for the client tests, on 127.0.0.1.
// Usage: node ws_server.js deflate|plain [CERT_PEM KEY_PEM]. Prints the port, then echoes every
// message; with a certificate and key it listens on an https server (wss). The text
// "ping-me" makes it ping with the payload "kart" and, once the pong has come, send "pong ok".
// Unmasked client frames are refused by the library.
const WebSocket = require('/usr/share/nodejs/ws');

const options = {
  perMessageDeflate: process.argv[2] === 'deflate' ? { threshold: 0 } : false,
  maxPayload: 64 * 1024 * 1024,
};
let server;
if (process.argv[4]) {
  const fs = require('fs');
  const https = require('https');
  const secure = https.createServer({ cert: fs.readFileSync(process.argv[3]), key: fs.readFileSync(process.argv[4]) });
  server = new WebSocket.Server(Object.assign({ server: secure }, options));
  secure.listen(0, '127.0.0.1', () => console.log(String(secure.address().port)));
} else {
  server = new WebSocket.Server(Object.assign({ host: '127.0.0.1', port: 0 }, options));
  server.on('listening', () => console.log(String(server.address().port)));
}
server.on('connection', (ws) => {
  ws.on('pong', (payload) => {
    if (payload.toString() === 'kart') ws.send('pong ok');
  });
  ws.on('message', (data, isBinary) => {
    if (!isBinary && data.toString() === 'ping-me') ws.ping('kart');
    else ws.send(data, { binary: isBinary });
  });
});
