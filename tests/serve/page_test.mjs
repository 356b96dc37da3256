// SPDX-License-Identifier: MIT
// talven-host --serve in a real browser: Debian's chromium, headless,
// driven by puppeteer-core, against talven-host processes on 127.0.0.1.
//
//   node page_test.mjs HOST_PROGRAM
//
// HOST_PROGRAM is the talven-host to run; a talven-host.exe runs under
// Wine (the environment names its prefix) and takes the cases marked for
// it. CHROMIUM names the browser (default /usr/bin/chromium). Exits 77,
// saying why, when there is no browser to drive.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import WebSocket from 'ws';

const SKIPPED = 77;
const hostProgram = process.argv[2];
const underWine = hostProgram.endsWith('.exe');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';
// Wine starts a program in seconds, not milliseconds.
const START_MS = underWine ? 60000 : 20000;
const WAIT_MS = underWine ? 30000 : 10000;

if (!existsSync(chromium)) {
  console.log(`skipped: no chromium at ${chromium} (Debian: apt-get install chromium)`);
  process.exit(SKIPPED);
}
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch (error) {
  console.log(`skipped: puppeteer-core is not installed (npm ci): ${error.message}`);
  process.exit(SKIPPED);
}

const scratch = mkdtempSync(path.join(tmpdir(), 'talven-serve-'));
let browser;

before(async () => {
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync',
                `--user-data-dir=${path.join(scratch, 'profile')}`];
  // Chromium's sandbox cannot start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromium, headless: true, args });
});

after(async () => {
  if (browser) await browser.close();
  rmSync(scratch, { recursive: true, force: true });
});

// --- talven-host as a process ------------------------------------------------

const running = new Set();
process.on('exit', () => running.forEach((child) => child.kill('SIGKILL')));

// Started, and waited for until it names the live view's address.
async function startHost(args) {
  const program = underWine ? 'wine' : hostProgram;
  const argv = underWine ? [hostProgram, ...args] : args;
  const child = spawn(program, argv, { stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  const host = { child, out: '', err: '' };
  host.exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => {
      running.delete(child);
      resolve({ code, signal });
    });
  });
  child.stdout.on('data', (bytes) => { host.out += bytes; });
  child.stderr.on('data', (bytes) => { host.err += bytes; });
  await until(() => /the live view: (http:\/\/\S+\/)/.test(host.err) || child.exitCode !== null,
              START_MS, () => `talven-host did not name the live view: ${host.err}`);
  const found = /the live view: (http:\/\/(\S+?):(\d+)\/)/.exec(host.err);
  assert.ok(found, `talven-host ended before serving: ${host.err}`);
  host.url = found[1];
  host.port = Number(found[3]);
  return host;
}

// Its exit, within WAIT_MS of the signal, if one is given.
async function ended(host, signal) {
  if (signal) host.child.kill(signal);
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve(null), WAIT_MS * 2); });
  const exit = await Promise.race([host.exited, late]);
  clearTimeout(timer);
  if (!exit) host.child.kill('SIGKILL');
  assert.ok(exit, `talven-host did not end: ${host.err}`);
  return exit.code;
}

async function until(check, ms, why) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) assert.fail(why());
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// --- The page ----------------------------------------------------------------

async function openPage(url, width, height) {
  const page = await browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: 1 });
  await page.goto(url);
  return page;
}

function figure(page, name) {
  return page.$eval(`[data-figure="${name}"]`, (cell) => cell.textContent);
}

function text(page, id) {
  return page.$eval(`#${id}`, (element) => (element.hidden ? '' : element.textContent));
}

// The number of the scan drawn, once there is one.
async function shownScan(page, newerThan = 0) {
  let number = 0;
  await until(async () => {
    const found = /^scan (\d+)/.exec(await figure(page, 'picture'));
    number = found ? Number(found[1]) : 0;
    return number > newerThan;
  }, WAIT_MS, () => `no scan after ${newerThan} drawn`);
  return number;
}

// Pixels of the readings' red, and of any colour but the background.
function drawnPixels(page) {
  return page.$eval('#scan', (canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    let readings = 0;
    let drawn = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      if (r > 150 && g < 100 && b < 100) ++readings;
      if (r !== 250 || g !== 250 || b !== 248) ++drawn;
    }
    return { readings, drawn, all: data.length / 4 };
  });
}

function boxes(page) {
  return page.evaluate(() => {
    const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
    return { canvas: box('#scan'), figures: box('.figures'), pageWidth: document.documentElement.scrollWidth };
  });
}

const POINTED = /^scan (\d+), step (\d+): angle (-?[\d.]+)°, distance (\d+) mm$/;

// Sweeps the mouse across the canvas until the page names a step.
async function pointAtAReading(page) {
  const canvas = await page.$eval('#scan', (c) => c.getBoundingClientRect().toJSON());
  for (const share of [0.5, 0.4, 0.6, 0.3, 0.7]) {
    const y = canvas.y + canvas.height * share;
    for (let x = canvas.x + 2; x < canvas.x + canvas.width - 2; x += 2) {
      await page.mouse.move(x, y);
      const named = POINTED.exec(await text(page, 'point'));
      if (named) return { x, y, named };
    }
  }
  assert.fail('no reading found under the mouse');
}

// --- The cases ---------------------------------------------------------------

const wine = { wine: true };
function hostTest(name, options, body) {
  if (underWine && !options.wine) return;
  test(name, body);
}

hostTest('the page draws the live scan and its figures, at 360 px and at 1920 px', wine, async () => {
  const host = await startHost(['--serve', '0', '--scans', '0', '--quiet', '--no-plot']);
  try {
    for (const [width, height] of [[360, 740], [1920, 1080]]) {
      const page = await openPage(host.url, width, height);
      const first = await shownScan(page);
      assert.equal(await text(page, 'status'), 'live');
      assert.match(await figure(page, 'device'), /^127\.0\.0\.1:\d+$/);
      assert.match(await figure(page, 'connection'), /^connected$/);
      assert.match(await figure(page, 'scan-rate'), /^\d+\.\d scans\/s$/);
      assert.match(await figure(page, 'distances'), /^\d+, \d+, \d+ mm$/);
      assert.match(await figure(page, 'valid-steps'), /^\d+ of 761$/);
      assert.equal(await figure(page, 'last-failure'), 'none');
      assert.ok(await shownScan(page, first) > first, 'the scan number rises');
      const pixels = await drawnPixels(page);
      assert.ok(pixels.readings > 200, `readings drawn: ${JSON.stringify(pixels)}`);
      assert.ok(pixels.drawn > pixels.all / 4, `picture drawn: ${JSON.stringify(pixels)}`);
      const { canvas, figures, pageWidth } = await boxes(page);
      assert.ok(pageWidth <= width, `nothing runs off the side: ${pageWidth} px`);
      if (width < 900) {
        assert.ok(figures.top >= canvas.bottom, 'on a phone the figures go under the picture');
        assert.ok(canvas.width >= width * 0.9, 'and the picture takes the width');
      } else {
        assert.ok(figures.left >= canvas.right, 'on a wide screen the figures go beside it');
        assert.ok(canvas.height >= height * 0.7, 'and the picture takes the height');
      }
      await page.close();
    }
  } finally {
    assert.equal(await ended(host, 'SIGINT'), 130);
  }
});

// A PNG's width and height, from its header.
function pngSize(bytes) {
  assert.equal(bytes.subarray(0, 8).toString('latin1'), '\x89PNG\r\n\x1a\n');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

hostTest('a step pointed at, or touched, shows the angle and distance of the CSV; Save PNG saves it', wine, async () => {
  const csv = path.join(scratch, 'every-scan.csv');
  const host = await startHost(['--serve', '0', '--scans', '0', '--quiet', '--no-plot',
                                '--csv-all', csv]);
  let pointed;
  let touched;
  try {
    const page = await openPage(host.url, 1000, 900);
    await shownScan(page);
    await page.click('#pause');
    assert.match(await figure(page, 'picture'), /^scan \d+, paused/);
    const paused = await shownScan(page);
    pointed = await pointAtAReading(page);
    assert.equal(Number(pointed.named[1]), paused, 'the step is of the scan shown');
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await shownScan(page), paused, 'pausing holds the picture');
    assert.ok(Number(await figure(page, 'scans-done')) > paused, 'while the run goes on');
    await page.mouse.move(1, 1);
    await page.touchscreen.tap(pointed.x, pointed.y);
    touched = POINTED.exec(await text(page, 'point'));
    const downloads = path.join(scratch, 'downloads');
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.click('#save');
    const saved = path.join(downloads, `scan-${paused}.png`);
    await until(() => existsSync(saved), WAIT_MS, () => `no ${saved}`);
    assert.deepEqual(pngSize(readFileSync(saved)), [1000, 1148], 'at the size of --plot');
    await page.close();
  } finally {
    assert.equal(await ended(host, 'SIGINT'), 130);
  }
  assert.ok(touched, 'a touch names a step too');
  // scan,timestamp_ms,step,angle_deg,distance_mm,...
  const rows = readFileSync(csv, 'utf8').split(/\r?\n/).map((line) => line.split(','));
  for (const [, scan, step, angle, distance] of [pointed.named, touched]) {
    const row = rows.find((cells) => cells[0] === scan && cells[2] === step);
    assert.ok(row, `the CSV has scan ${scan}, step ${step}`);
    assert.equal(row[4], distance, `scan ${scan}, step ${step}`);
    assert.equal(Number(row[3]).toFixed(2), angle, `scan ${scan}, step ${step}`);
  }
});

hostTest('a host killed and started again on its port is reconnected to', {}, async () => {
  const first = await startHost(['--serve', '0', '--scans', '0', '--quiet', '--no-plot']);
  const page = await openPage(first.url, 800, 900);
  await shownScan(page);
  const firstDevice = await figure(page, 'device');
  assert.equal(await ended(first, 'SIGKILL'), null);
  await until(async () => /^disconnected from talven-host/.test(await text(page, 'status')), WAIT_MS,
              async () => `still: ${await text(page, 'status')}`);
  const again = await startHost(['--serve', `127.0.0.1:${first.port}`, '--scans', '0', '--quiet',
                                 '--no-plot']);
  try {
    await until(async () => /^live/.test(await text(page, 'status')), WAIT_MS,
                async () => `not reconnected: ${await text(page, 'status')}`);
    await shownScan(page);
    assert.notEqual(await figure(page, 'device'), firstDevice, 'the new run, with its own simulator');
    await page.close();
  } finally {
    assert.equal(await ended(again, 'SIGINT'), 130);
  }
});

// How the run ended, on the page, with its exit code.
const endings = [
  { name: 'a run that takes its scans, kept', args: ['--scans', '15', '--serve-keep'], code: 0,
    shown: /^The run has ended: all scans taken \(exit code 0\)\.$/, ...wine },
  { name: 'a run that gives up, kept', args: ['--retries', '2', '--timeout', '200', '--serve-keep'],
    device: true, code: 4, shown: /^The run has ended: gave up: .* \(exit code 4\)\.$/ },
  { name: 'a run that takes its scans, not kept', args: ['--scans', '15'], code: 0,
    shown: /^The run has ended: all scans taken \(exit code 0\)\.$/ },
];
for (const ending of endings) {
  hostTest(`the end state: ${ending.name}`, ending, async () => {
    const device = ending.device ? ['--device', `127.0.0.1:${await freePort()}`] : [];
    const kept = ending.args.includes('--serve-keep');
    const host = await startHost(['--serve', '0', '--quiet', '--no-plot', ...device, ...ending.args]);
    let page;
    try {
      page = await openPage(host.url, 800, 900);
      await until(async () => ending.shown.test(await text(page, 'ended')), WAIT_MS,
                  async () => `the page shows: ${await text(page, 'ended')}; ${host.err}`);
      if (kept) {
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.match(await text(page, 'status'), /^live/, 'kept: the page stays connected');
        assert.equal(host.child.exitCode, null, 'kept: talven-host waits for Ctrl-C');
      } else {
        await until(async () => /^talven-host has ended its run/.test(await text(page, 'status')),
                    WAIT_MS, async () => `the page says: ${await text(page, 'status')}`);
      }
      assert.match(await figure(page, 'connection'), /^run ended: /);
    } finally {
      assert.equal(await ended(host, kept ? 'SIGINT' : null), ending.code, host.err);
      if (page) await page.close();
    }
  });
}

// A client that takes the WebSocket and never reads a byte of it.
async function stalledClient(port) {
  const socket = net.connect(port, '127.0.0.1');
  await new Promise((resolve, reject) => { socket.once('connect', resolve); socket.once('error', reject); });
  socket.write(`GET /live HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nOrigin: http://127.0.0.1:${port}\r\n` +
               'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n' +
               'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
  socket.pause();
  return socket;
}

// The run at the built-in simulator's 10 scans a second, alone or watched
// by the page and `viewers` - 1 WebSocket clients beside it (chromium
// holds back a page's own sockets past the first few), and one client
// that never reads.
async function watchedRun(viewers) {
  const host = await startHost(['--serve', '0', '--scans', '30', '--quiet', '--no-plot', '--json']);
  const clients = [];
  let page;
  let stalled;
  if (viewers > 0) {
    page = await openPage(host.url, 800, 900);
    stalled = await stalledClient(host.port);
    const origin = `http://127.0.0.1:${host.port}`;
    for (let i = 1; i < viewers; ++i) {
      const client = { scans: 0, socket: new WebSocket(`ws://127.0.0.1:${host.port}/live`, { origin }) };
      client.socket.on('message', (data, binary) => { if (binary) ++client.scans; });
      client.socket.on('unexpected-response', (request, response) => { client.refused = response.statusCode; });
      client.socket.on('error', () => {});
      clients.push(client);
    }
  }
  assert.equal(await ended(host, null), 0, host.err);
  const summary = JSON.parse(host.out);
  const pageScan = page ? await shownScan(page) : 0;
  if (page) await page.close();
  if (stalled) stalled.destroy();
  const refused = clients.filter((client) => client.refused).map((client) => client.refused);
  return { summary, viewed: [pageScan, ...clients.map((client) => client.scans)], refused };
}

hostTest('50 viewers and one that never reads leave the run as it was', {}, async () => {
  const alone = await watchedRun(0);
  const watched = await watchedRun(50);
  assert.equal(watched.summary.scans_done, 30, 'every scan taken');
  assert.ok(watched.viewed.every((scans) => scans > 0), `each viewer saw scans: ${watched.viewed}; refused: ${watched.refused}`);
  assert.ok(watched.viewed[0] === 30, `the page shows the last scan: ${watched.viewed[0]}`);
  const ratio = watched.summary.scan_rate_hz / alone.summary.scan_rate_hz;
  assert.ok(ratio > 0.8, `${watched.summary.scan_rate_hz} scans/s watched, ${alone.summary.scan_rate_hz} alone`);
});
