// A relay server for the publisher switch tests on Debian's node-ws, on 127.0.0.1 and a free
// port. Prints the port first, then one line per event: "connection <path>" when a publisher
// connects, "frames <n>" at its first binary frame, and "close <code>" when it goes.
const WebSocket = require('/usr/share/nodejs/ws');

const out = (line) => process.stdout.write(line + '\n');
const server = new WebSocket.Server({ host: '127.0.0.1', port: 0 });
server.on('listening', () => out(String(server.address().port)));
server.on('connection', (ws, request) => {
  out('connection ' + request.url);
  let frames = 0;
  ws.on('message', (data, isBinary) => {
    frames += 1;
    if (frames === 1) out('frames ' + frames + (isBinary ? ' binary' : ' text'));
  });
  ws.on('close', (code) => out('close ' + code));
});
