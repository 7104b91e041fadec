// A browser-like client of websocket.script on Debian's node-ws: sends one text frame and
// prints every text frame it gets, one line each ("T" and the text), then "quiet" after 2 s
// without one. Usage: node live_browser.js PORT REQUEST
'use strict';
const WebSocket = require('/usr/share/nodejs/ws');
const [port, request] = process.argv.slice(2);
const ws = new WebSocket('ws://127.0.0.1:' + port + '/web/websocket.script', { perMessageDeflate: false });
let timer = null;
const quiet = () => { console.log('quiet'); ws.terminate(); process.exit(0); };
const arm = () => { clearTimeout(timer); timer = setTimeout(quiet, 2000); };
ws.on('open', () => { console.log('open'); ws.send(request); arm(); });
ws.on('message', (data, isBinary) => { console.log((isBinary ? 'B ' : 'T ') + data.toString()); arm(); });
ws.on('error', (e) => { console.log('error ' + e.message); process.exit(0); });
