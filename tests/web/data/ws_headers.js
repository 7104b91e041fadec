// A node-ws server that tells each connection which Authorization header its opening
// handshake carried ("-" for none), as its first text message. Prints the port.
const WebSocket = require('/usr/share/nodejs/ws');

const server = new WebSocket.Server({ host: '127.0.0.1', port: 0, perMessageDeflate: false });
server.on('listening', () => console.log(String(server.address().port)));
server.on('connection', (ws, request) => {
  setTimeout(() => ws.send(request.headers.authorization || '-'), 300);
});
