// The three browser engines behind one small interface, for the tests that
// run in each: Chromium and Firefox through puppeteer-core (Firefox over
// WebDriver BiDi), WebKit (WebKitGTK's MiniBrowser) through its W3C
// WebDriver under an Xvfb display of its own. Each starts from Debian's
// packages and downloads nothing; every start waits for a condition, and the
// driver and Xvfb are ended by their process ids.
//
//   const engine = await startEngine('webkit');
//   const page = await engine.open(url, { width: 1366, height: 768 });  // fresh storage
//   await page.evaluate((a) => document.title + a, '!');
//   await page.close(); await engine.close();
//
// A page: evaluate(fn, ...args) (fn runs in the page; its promise is
// awaited), waitFor(fn, ...args) (until fn gives a true value, 20 s at
// most), press(...keys) (real key events: 'Tab', 'Escape', 'Enter', 'F10',
// 'F5', 'F9', 'Shift+F10', 'ArrowRight', or a character), type(text), goto(url),
// reload(), resize(width, height, scale), screenshot(file), close().
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, openSync, closeSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { repository, chromiumPath, chromiumArgs, freePort, artifactsFolder } from './harness.mjs';

const require = createRequire(path.join(repository, 'web/package.json'));
const kWaitMs = 20000;
// One WebDriver command never takes this long; one that does is reported by
// name instead of holding the test until its own limit.
const kCommandMs = 60000;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `look` (async, giving a value) until the value is true; its last value.
export async function until(look, what, timeout = kWaitMs) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await look();
    if (last) return last;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await pause(25);
  }
}

const keyParts = (key) => (key.length > 1 && key.includes('+') ? key.split('+') : [key]);

// ---- Chromium and Firefox: puppeteer-core ------------------------------------
async function puppeteerEngine(name, { dark = false } = {}) {
  const puppeteer = require('puppeteer-core');
  const browser = name === 'firefox'
    ? await puppeteer.launch({
      browser: 'firefox',
      executablePath: firefoxPath(),
      headless: true,
      // The system's colour preference, as Firefox reads it.
      extraPrefsFirefox: { 'layout.css.prefers-color-scheme.content-override': dark ? 0 : 1 },
    })
    : await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args: ['--no-sandbox', ...chromiumArgs] });
  return {
    name,
    async open(url, { width = 1366, height = 768, scale = 1 } = {}) {
      const context = await browser.createBrowserContext();
      const tab = await context.newPage();
      const errors = [];
      tab.on('pageerror', (error) => errors.push(String(error)));
      if (name === 'chromium' && dark) await tab.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
      await tab.setViewport({ width, height, deviceScaleFactor: scale });
      await tab.goto(url);
      const page = {
        errors,
        evaluate: (fn, ...args) => tab.evaluate(fn, ...args),
        waitFor: (fn, ...args) => until(() => tab.evaluate(fn, ...args), `${fn}`),
        async press(...keys) {
          for (const key of keys) {
            const parts = keyParts(key);
            for (const part of parts.slice(0, -1)) await tab.keyboard.down(part);
            await tab.keyboard.press(parts[parts.length - 1]);
            for (const part of parts.slice(0, -1).reverse()) await tab.keyboard.up(part);
          }
        },
        type: (text) => tab.keyboard.type(text),
        goto: (to) => tab.goto(to),
        reload: () => tab.reload(),
        resize: (w, h, s = 1) => tab.setViewport({ width: w, height: h, deviceScaleFactor: s }),
        screenshot: (file) => tab.screenshot({ path: file }),
        close: () => context.close(),
      };
      return page;
    },
    close: () => browser.close(),
  };
}

export function firefoxPath() {
  for (const candidate of [process.env.QUAMBO_FIREFOX, '/usr/bin/firefox-esr', '/usr/bin/firefox']) {
    if (candidate && existsSync(candidate)) return candidate;
  }
  throw new Error('firefox not found: install Debian\'s firefox-esr or set QUAMBO_FIREFOX');
}

// ---- WebKit: WebKitWebDriver over plain HTTP, under Xvfb -------------------------
const kMiniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
// The WebDriver codes of the keys the tests press.
const kWebDriverKeys = {
  Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A', Escape: '\uE00C',
  Backspace: '\uE003', Home: '\uE011', End: '\uE010', ArrowLeft: '\uE012', ArrowUp: '\uE013',
  ArrowRight: '\uE014', ArrowDown: '\uE015', F5: '\uE035', F9: '\uE039', F10: '\uE03A',
};

// Starts Xvfb on a display it chooses; resolves to {display, process}. Each
// session's browser is the display's only client, so the server must not
// reset when it leaves: a browser starting during the reset cannot open the
// display, and the driver then waits for it for ever.
function startXvfb() {
  if (!existsSync('/usr/bin/Xvfb')) throw new Error('Xvfb not found: install Debian\'s xvfb');
  return new Promise((resolve, reject) => {
    const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '2200x1400x24', '-nolisten', 'tcp', '-noreset'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let said = '';
    let errors = '';
    xvfb.stderr.on('data', (d) => { errors += d; });
    xvfb.stdio[3].on('data', (d) => {
      said += d;
      if (said.includes('\n')) resolve({ display: `:${said.trim()}`, process: xvfb });
    });
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${errors}`)));
  });
}

async function webkitEngine({ dark = false } = {}) {
  if (!existsSync('/usr/bin/WebKitWebDriver')) throw new Error('WebKitWebDriver not found: install Debian\'s webkit2gtk-driver');
  const xvfb = await startXvfb();
  const port = await freePort();
  // What the driver and the browser say goes to a log beside the screenshots.
  const log = openSync(path.join(artifactsFolder(), `webkit${dark ? '-dark' : ''}-driver.log`), 'w');
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'],
    { stdio: ['ignore', log, log], env: { ...process.env, DISPLAY: xvfb.display, ...(dark ? { GTK_THEME: 'Adwaita:dark' } : {}) } });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, where, body) => {
    let response;
    try {
      response = await fetch(base + where, {
        method,
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(kCommandMs),
      });
    } catch (error) {
      if (error.name !== 'TimeoutError') throw error;
      throw new Error(`WebDriver ${method} ${where} had no answer in ${kCommandMs / 1000} s`);
    }
    const answer = await response.json();
    if (answer.value && answer.value.error) throw new Error(`WebDriver ${where}: ${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  };
  await until(async () => {
    try { return (await call('GET', '/status')).ready; } catch (error) { return false; }
  }, 'WebKitWebDriver to listen');
  const sessions = new Set();
  return {
    name: 'webkit',
    async open(url, { width = 1366, height = 768 } = {}) {
      // A session is a browser of its own with its own storage; the driver
      // holds one at a time.
      for (const id of sessions) await call('DELETE', `/session/${id}`).catch(() => {});
      sessions.clear();
      const { sessionId } = await call('POST', '/session', {
        capabilities: {
          alwaysMatch: {
            browserName: 'MiniBrowser',
            'webkitgtk:browserOptions': { binary: kMiniBrowser, args: ['--automation'] },
          },
        },
      });
      sessions.add(sessionId);
      const at = `/session/${sessionId}`;
      const script = (fn, args) => call('POST', `${at}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
          Promise.resolve().then(() => (${fn}).apply(null, Array.from(arguments).slice(0, -1)))
            .then((value) => done({ value: value === undefined ? null : value }), (e) => done({ error: String(e && e.stack || e) }));`,
        args,
      }).then((answer) => {
        if (answer && answer.error) throw new Error(answer.error);
        return answer ? answer.value : null;
      });
      const keyActions = (keys) => {
        const actions = [];
        for (const key of keys) {
          const parts = keyParts(key).map((p) => kWebDriverKeys[p] || p);
          for (const part of parts) actions.push({ type: 'keyDown', value: part });
          for (const part of [...parts].reverse()) actions.push({ type: 'keyUp', value: part });
        }
        return actions;
      };
      const page = {
        errors: [],
        evaluate: (fn, ...args) => script(fn, args),
        waitFor: (fn, ...args) => until(() => script(fn, args), `${fn}`),
        press: (...keys) => call('POST', `${at}/actions`, { actions: [{ type: 'key', id: 'keys', actions: keyActions(keys) }] }),
        type: (text) => call('POST', `${at}/actions`, {
          actions: [{ type: 'key', id: 'keys', actions: keyActions([...text].map((c) => (c === '\n' ? 'Enter' : c))) }],
        }),
        goto: (to) => call('POST', `${at}/url`, { url: to }),
        reload: () => call('POST', `${at}/refresh`, {}),
        // The window's size such that the page's viewport is width x height
        // (a scale is not the driver's to set: CSS pixels are what layout sees).
        async resize(w, h) {
          await call('POST', `${at}/window/rect`, { width: w, height: h });
          const [innerW, innerH] = await script(() => [innerWidth, innerHeight], []);
          if (innerW !== w || innerH !== h) {
            await call('POST', `${at}/window/rect`, { width: w + (w - innerW), height: h + (h - innerH) });
          }
          await until(() => script((a, b) => innerWidth === a && innerHeight === b, [w, h]), `a viewport of ${w}x${h}`, 2000);
        },
        async screenshot(file) {
          writeFileSync(file, Buffer.from(await call('GET', `${at}/screenshot`), 'base64'));
        },
        async close() {
          sessions.delete(sessionId);
          await call('DELETE', at);
        },
      };
      try {
        await page.resize(width, height);
      } catch (error) {
        // Narrower than the browser's window can be: the page in a frame of
        // that size, which is its viewport then (no goto or reload there).
        const holder = `<!doctype html><body style="margin:0"><iframe style="border:0;width:${width}px;height:${height}px"
          src="${url}"></iframe>`;
        await page.goto(`data:text/html,${encodeURIComponent(holder)}`);
        await until(() => script(() => document.querySelector('iframe').contentDocument !== null
          || document.readyState === 'complete', []), 'the frame');
        await call('POST', `${at}/frame`, { id: 0 });
        await until(() => script((w) => innerWidth === w, [width]), `a frame of width ${width}`);
        const frameShot = async (file) => {
          await call('POST', `${at}/frame/parent`, {});
          const element = await call('POST', `${at}/element`, { using: 'css selector', value: 'iframe' });
          const id = Object.values(element)[0];
          writeFileSync(file, Buffer.from(await call('GET', `${at}/element/${id}/screenshot`), 'base64'));
          await call('POST', `${at}/frame`, { id: 0 });
        };
        const refuse = () => { throw new Error('no goto or reload in a page shown in a frame'); };
        return { ...page, screenshot: frameShot, goto: refuse, reload: refuse };
      }
      await page.goto(url);
      return page;
    },
    async close() {
      for (const id of sessions) await call('DELETE', `/session/${id}`).catch(() => {});
      driver.kill();
      await new Promise((resolve) => (driver.exitCode !== null ? resolve() : driver.on('exit', resolve)));
      xvfb.process.kill();
      await new Promise((resolve) => (xvfb.process.exitCode !== null ? resolve() : xvfb.process.on('exit', resolve)));
      closeSync(log);
    },
  };
}

// `name`: 'chromium', 'firefox' or 'webkit'; `dark`: the system prefers a
// dark theme (Chromium and Firefox).
export function startEngine(name, options = {}) {
  if (name === 'chromium' || name === 'firefox') return puppeteerEngine(name, options);
  if (name === 'webkit') return webkitEngine(options);
  throw new Error(`no engine ${JSON.stringify(name)}: chromium, firefox or webkit`);
}
