// A WebSocket peer for the runner's tests, on node's ws package, loopback only.
//   server <cert folder or "-"> <login1> <login2> <answer1> <answer2>
//     Prints "PORT <n>". Acts as a runner's server: greets each client, checks its login, answers it, then echoes
//     every message with its own type. The path "/missing" is refused with 404 and a two-line body; on the path
//     "/reset" the first message after the login resets the connection (TCP RST, no closing frame).
//   client <port> <login1> <login2>
//     Logs in to a runner's WebSocket server inside binary messages, sends a framed message, then a framed text in
//     three fragments, and prints "GOT <text>" for the runner's framed answer.
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const { WebSocket, WebSocketServer } = require('ws');

const [mode, ...args] = process.argv.slice(2);
const word = (text) => Number.parseInt(text, 16) >>> 0;
const greeting = Buffer.from('TQ:Quartz-Connect\0', 'latin1');

function framed(payload) {
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0xDEADC0DE, 0);
  header.writeUInt32LE(12, 4);
  header.writeUInt32LE(payload.length, 8);
  return Buffer.concat([header, payload]);
}

if (mode === 'server') {
  const [certs, l1, l2, a1, a2] = args;
  const server = certs === '-' ? http.createServer()
    : https.createServer({ key: fs.readFileSync(certs + '/server.key'), cert: fs.readFileSync(certs + '/server.pem') });
  const wss = new WebSocketServer({ noServer: true });
  // The TCP connections under the TLS ones, by the client's port: only they can be reset.
  const connections = new Map();
  server.on('connection', (raw) => connections.set(raw.remotePort, raw));
  server.on('upgrade', (request, socket, head) => {
    if (request.url === '/missing') {
      socket.end('HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 22\r\nConnection: close\r\n\r\n'
        + 'Nothing here\r\nat all\r\n');
      return;
    }
    const raw = connections.get(socket.remotePort);
    wss.handleUpgrade(request, socket, head, (ws) => {
      let loggedIn = false;
      ws.send(greeting, { binary: true });
      ws.on('message', (data, isBinary) => {
        if (!loggedIn) {
          if (data.length === 16 && data.readUInt32LE(0) === word(l1) && data.readUInt32LE(4) === word(l2)
              && data.readUInt32LE(8) === 16) {
            const answer = Buffer.alloc(12);
            answer.writeUInt32LE(word(a1), 0);
            answer.writeUInt32LE(word(a2), 4);
            answer.writeUInt32LE(12, 8);
            ws.send(answer, { binary: true });
            loggedIn = true;
          } else {
            ws.close();
          }
          return;
        }
        if (request.url === '/reset') {
          raw.resetAndDestroy();
          return;
        }
        ws.send(data, { binary: isBinary });
      });
    });
  });
  server.listen(0, '127.0.0.1', () => console.log('PORT ' + server.address().port));
} else if (mode === 'client') {
  const [port, l1, l2] = args;
  const ws = new WebSocket('ws://127.0.0.1:' + port + '/');
  let step = 0;
  ws.on('message', (data) => {
    if (step === 0) {
      if (!data.equals(greeting)) { console.log('BAD GREETING'); process.exit(1); }
      const login = Buffer.alloc(16);
      login.writeUInt32LE(word(l1), 0);
      login.writeUInt32LE(word(l2), 4);
      login.writeUInt32LE(16, 8);
      ws.send(login, { binary: true });
    } else if (step === 1) {
      console.log('ANSWER ' + data.length);
      ws.send(framed(Buffer.from('binary from node')), { binary: true });
      const text = framed(Buffer.from('text in three fragments'));
      ws.send(text.subarray(0, 5), { binary: false, fin: false });
      ws.send(text.subarray(5, 20), { binary: false, fin: false });
      ws.send(text.subarray(20), { binary: false, fin: true });
    } else {
      console.log('GOT ' + data.subarray(12).toString());
      ws.close();
    }
    step += 1;
  });
  ws.on('error', (e) => { console.log('ERROR ' + e.message); process.exit(1); });
}
