// What every page test needs: the site served on a local port, headless
// Chromium driven by playwright-core, and the page opened and ready.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, mkdirSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repository = path.resolve(here, '../..');
export const site = process.env.QUAMBO_SITE || path.join(repository, 'build-web/site');
const require = createRequire(path.join(repository, 'web/package.json'));
const { chromium } = require('playwright-core');

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForServer(port) {
  for (let i = 0; i < 200; i += 1) {
    const ok = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`the web server on port ${port} did not start`);
}

// The browser: Debian's chromium, or the one named by QUAMBO_CHROMIUM.
export function chromiumPath() {
  for (const candidate of [process.env.QUAMBO_CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (candidate && existsSync(candidate)) return candidate;
  }
  throw new Error('chromium not found: install Debian\'s chromium or set QUAMBO_CHROMIUM');
}

// Serves the site on a free port: {url, close()}.
export async function serveSite() {
  if (!existsSync(path.join(site, 'index.html'))) throw new Error(`no site in ${site}: run bash web/build.sh`);
  const port = await freePort();
  const server = spawn('python3', ['-m', 'http.server', '-d', site, String(port), '--bind', '127.0.0.1'],
    { stdio: 'ignore' });
  await waitForServer(port);
  return { url: `http://127.0.0.1:${port}/`, close: () => server.kill() };
}

// Chromium's switches for the tests: no GPU, nothing fetched by itself.
export const chromiumArgs = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];

// Serves the site and starts the browser; `close()` ends both.
export async function startBrowser() {
  const server = await serveSite();
  const browser = await chromium.launch({ executablePath: chromiumPath(), headless: true, args: chromiumArgs });
  return {
    browser,
    url: server.url,
    async close() {
      await browser.close();
      server.close();
    },
  };
}

// A bare page with the program's module loaded and nothing of the page
// around it, as window.core, its current folder /files: for the exports' tests.
export async function openCore(session) {
  const page = await session.browser.newPage();
  await page.goto(`${session.url}version.txt`);
  await page.addScriptTag({ url: `${session.url}quambo.js` });
  await page.evaluate(async () => {
    window.core = await window.createQuambo({});
    window.core.FS.mkdir('/files');
    window.core.FS.chdir('/files');
  });
  return page;
}

// A fresh page (its own storage) with the program loaded.
// The terminal is fixed at 80x25 (`?size=`) unless `size` says otherwise.
export async function openPage(session, { context = null, hash = '', size = '80x25' } = {}) {
  const ownContext = context || await session.browser.newContext({ acceptDownloads: true, viewport: { width: 1400, height: 1000 } });
  const page = await ownContext.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  await page.goto(`${session.url}${size ? `?size=${size}` : ''}${hash}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  page.problems = problems;
  return page;
}

// Waits until the terminal's screen satisfies `test` (given the rows), 10 s at most.
export async function waitForScreen(page, test, what) {
  const deadline = Date.now() + 10000;
  let rows = [];
  while (Date.now() < deadline) {
    rows = await page.evaluate(() => window.quambo.screen());
    if (test(rows)) return rows;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error(`the terminal never showed ${what}; it shows:\n${rows.join('\n')}`);
}

export const screenHas = (text) => (rows) => rows.some((row) => row.includes(text));

// Types into the terminal as a person does (xterm sends what a terminal sends).
export async function typeKeys(page, keys) {
  await page.evaluate((k) => window.quambo.terminal.input(k, true), keys);
}

export function artifactsFolder() {
  const folder = process.env.QUAMBO_WEB_ARTIFACTS || path.join(repository, 'build-web/artifacts');
  mkdirSync(folder, { recursive: true });
  return folder;
}
