// SPDX-License-Identifier: MIT
// What talven-host --serve costs the polling loop: the scan rate of runs
// watched by 0, 1, 10 and 50 WebSocket clients, against the built-in
// simulator unpaced and at a real range finder's 10 scans a second, in
// alternating rounds; and what goes to each client on the wire (the
// WebSocket frames over TCP, headers included). Node.js alone, no package.
//
//   node bench/serve_rate.mjs build/native/bin/talven-host [ROUNDS]
//
// SERVE_RATE_MODE=unpaced runs the unpaced half alone.
import { spawn } from 'node:child_process';
import net from 'node:net';

const host = process.argv[2];
const rounds = Number(process.argv[3] || 5);
const watchers = [0, 1, 10, 50];
const modes = process.env.SERVE_RATE_MODE === 'unpaced' ? [
  { name: 'unpaced', args: ['--sim-scan-period', '0', '--scans', '20000'] },
] : [
  { name: 'unpaced', args: ['--sim-scan-period', '0', '--scans', '20000'] },
  { name: '10 Hz', args: ['--scans', '50'] },
];

// A client that reads every frame and counts them and their bytes.
function watch(port) {
  const client = { bytes: 0, scanFrames: 0, scanBytes: 0, textFrames: 0, textBytes: 0 };
  let buffered = Buffer.alloc(0);
  let upgraded = false;
  const socket = net.connect(port, '127.0.0.1', () => {
    socket.write(`GET /live HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://127.0.0.1:${port}\r\n` +
                 'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n' +
                 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
  });
  socket.on('data', (chunk) => {
    buffered = Buffer.concat([buffered, chunk]);
    if (!upgraded) {
      const end = buffered.indexOf('\r\n\r\n');
      if (end < 0) return;
      buffered = buffered.subarray(end + 4);
      upgraded = true;
    }
    for (;;) {
      if (buffered.length < 2) return;
      let size = buffered[1] & 0x7f;
      let header = 2;
      if (size === 126) { header = 4; if (buffered.length < 4) return; size = buffered.readUInt16BE(2); }
      if (size === 127) { header = 10; if (buffered.length < 10) return; size = Number(buffered.readBigUInt64BE(2)); }
      if (buffered.length < header + size) return;
      const opcode = buffered[0] & 0x0f;
      client.bytes += header + size;
      if (opcode === 2) { ++client.scanFrames; client.scanBytes += header + size; }
      if (opcode === 1) { ++client.textFrames; client.textBytes += header + size; }
      buffered = buffered.subarray(header + size);
    }
  });
  socket.on('error', (error) => { client.error = error.message; });
  client.closed = new Promise((resolve) => socket.on('close', resolve));
  return client;
}

async function run(mode, count) {
  const child = spawn(host, ['--serve', '0', '--json', '--quiet', '--no-plot', ...mode.args],
                      { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.on('data', (bytes) => { out += bytes; });
  const port = await new Promise((resolve, reject) => {
    child.stderr.on('data', (bytes) => {
      err += bytes;
      const found = /the live view: http:\/\/\S+:(\d+)\//.exec(err);
      if (found) resolve(Number(found[1]));
    });
    child.on('exit', () => reject(new Error(`talven-host ended: ${err}`)));
  });
  const clients = Array.from({ length: count }, () => watch(port));
  await new Promise((resolve) => child.on('exit', resolve));
  await Promise.all(clients.map((client) => client.closed));
  return { summary: JSON.parse(out), clients };
}

const spread = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], low: sorted[0], high: sorted[sorted.length - 1] };
};

for (const mode of modes) {
  const rates = new Map(watchers.map((count) => [count, []]));
  const wire = [];
  for (let round = 0; round < rounds; ++round) {
    // Alternating, so that a busy moment of the machine falls on all alike.
    const order = round % 2 ? [...watchers].reverse() : watchers;
    for (const count of order) {
      const { summary, clients } = await run(mode, count);
      rates.get(count).push(summary.scan_rate_hz);
      for (const client of clients) wire.push({ ...client, elapsed: summary.elapsed_s });
    }
  }
  const alone = spread(rates.get(0)).median;
  console.log(`${mode.name}, ${rounds} rounds: scans/s, median (lowest to highest), and the median's share of the unwatched run's`);
  for (const count of watchers) {
    const s = spread(rates.get(count));
    console.log(`  ${String(count).padStart(2)} clients: ${s.median.toFixed(1)} (${s.low.toFixed(1)} to ${s.high.toFixed(1)}), ${(s.median / alone).toFixed(3)}`);
  }
  const unserved = wire.filter((c) => c.scanFrames === 0);
  if (unserved.length) console.log(`  ${unserved.length} clients saw no scan: ${unserved.map((c) => c.error || `${c.textFrames} text frames`).join(', ')}`);
  const served = wire.filter((c) => c.scanFrames > 0);
  const perScan = spread(served.map((c) => c.scanBytes / c.scanFrames));
  const perFigures = spread(served.map((c) => c.textBytes / c.textFrames));
  const perSecond = spread(served.map((c) => c.bytes / c.elapsed));
  const framesPerSecond = spread(served.map((c) => c.scanFrames / c.elapsed));
  console.log(`  on the wire, per client: ${perScan.median.toFixed(0)} bytes a scan frame, ` +
              `${perFigures.median.toFixed(0)} (${perFigures.low.toFixed(0)} to ${perFigures.high.toFixed(0)}) a figures frame, ` +
              `${framesPerSecond.median.toFixed(1)} (${framesPerSecond.low.toFixed(1)} to ${framesPerSecond.high.toFixed(1)}) scan frames a second, ` +
              `${(perSecond.median / 1024).toFixed(1)} (${(perSecond.low / 1024).toFixed(1)} to ${(perSecond.high / 1024).toFixed(1)}) KiB a second`);
}
