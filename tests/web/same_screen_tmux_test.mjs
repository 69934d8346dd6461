// One core: the page's terminal shows what the command-line tool shows in a
// real terminal (tmux) of the same size, for the same keys. Every example is
// run in run mode, and a show-mode session is compared cell for cell, text
// and colours, at 80x25.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { repository, startBrowser, openPage, waitForScreen, screenHas, typeKeys, artifactsFolder } from './harness.mjs';

const binary = path.resolve(process.env.QUAMBO_BINARY || path.join(repository, 'build/src/quambo'));
const socket = `quambo-web-${process.pid}`;
const tmux = (...args) => execFileSync('tmux', ['-L', socket, ...args],
  { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

let session;
let folder;
before(async () => {
  session = await startBrowser();
  folder = mkdtempSync(path.join(os.tmpdir(), 'quambo-web-'));
  cpSync(path.join(repository, 'examples'), folder, { recursive: true });
});
after(async () => {
  try { tmux('kill-server'); } catch (e) { /* no server left */ }
  await session.close();
  rmSync(folder, { recursive: true, force: true });
});

// The command-line tool in a fresh tmux window of 80x25.
function startNative(name, args) {
  try { tmux('kill-session', '-t', name); } catch (e) { /* none yet */ }
  tmux('new-session', '-d', '-x', '80', '-y', '25', '-s', name, '-c', folder, [binary, ...args].join(' '));
}
// Keys as a terminal sends them: Enter is a carriage return, Escape its byte.
function sendNative(name, keys) {
  tmux('send-keys', '-t', name, '-l', keys);
}

// A key typed while a program runs is taken by the Escape test, so keys are only
// typed once both programs wait for one: the native one asleep (not running),
// the page's in its wait.
function nativeWaiting(name) {
  const pid = tmux('display-message', '-p', '-t', name, '#{pane_pid}').trim();
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) === 'S';
}
async function typeToBoth(page, name, keys) {
  const deadline = Date.now() + 10000;
  for (;;) {
    if (nativeWaiting(name) && await page.evaluate(() => window.quambo.waitingForInput())) break;
    if (Date.now() > deadline) throw new Error(`the programs never waited for "${keys}"`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  sendNative(name, keys);
  await typeKeys(page, keys);
}
const nativeRows = (name) => tmux('capture-pane', '-t', name, '-p').split('\n').slice(0, 25)
  .map((row) => row.replace(/\s+$/, ''));

// A cell as a person sees it: its character, its foreground (none for a blank)
// and its background, the terminal's own colours taken as the PC's (grey on
// black, as the page's colours are set). A blank cell at a row's end that tmux
// leaves out of its capture is a blank on the terminal's own background.
function seen(character, fg, bg) {
  const foreground = character === ' ' ? '-' : (fg === 'd' ? 7 : fg);
  return `${character}/${foreground}/${bg === 'd' ? 0 : bg}`;
}

// The cells of a tmux window ('d' is the terminal's own colour, else the ANSI
// colour number 0 to 15).
function nativeCells(name) {
  const text = tmux('capture-pane', '-t', name, '-p', '-e', '-N');
  let fg = 'd';
  let bg = 'd';
  const rows = [];
  for (const line of text.split('\n').slice(0, 25)) {
    const cells = [];
    for (let i = 0; i < line.length; i += 1) {
      if (line[i] === '\x1b' && line[i + 1] === '[') {
        const end = line.indexOf('m', i);
        const codes = line.slice(i + 2, end).split(';').map((c) => (c === '' ? 0 : Number(c)));
        for (let k = 0; k < codes.length; k += 1) {
          const c = codes[k];
          if (c === 0) { fg = 'd'; bg = 'd'; } else if (c >= 30 && c <= 37) fg = c - 30;
          else if (c >= 90 && c <= 97) fg = c - 90 + 8;
          else if (c === 39) fg = 'd';
          else if (c >= 40 && c <= 47) bg = c - 40;
          else if (c >= 100 && c <= 107) bg = c - 100 + 8;
          else if (c === 49) bg = 'd';
          else if (c === 38 || c === 48) { if (codes[k + 1] === 5) { if (c === 38) fg = codes[k + 2]; else bg = codes[k + 2]; } k += 2; }
        }
        i = end;
        continue;
      }
      cells.push(seen(line[i], fg, bg));
    }
    while (cells.length < 80) cells.push(seen(' ', 'd', 'd'));
    rows.push(cells.slice(0, 80));
  }
  return rows;
}

const pageCells = async (page) => (await page.evaluate(() => {
  const term = window.quambo.terminal;
  const buffer = term.buffer.active;
  const rows = [];
  for (let y = 0; y < term.rows; y += 1) {
    const line = buffer.getLine(buffer.viewportY + y);
    const cells = [];
    for (let x = 0; x < term.cols; x += 1) {
      const cell = line.getCell(x);
      const fg = cell.isFgDefault() ? 'd' : cell.getFgColor();
      const bg = cell.isBgDefault() ? 'd' : cell.getBgColor();
      cells.push([cell.getChars() || ' ', fg, bg]);
    }
    rows.push(cells);
  }
  return rows;
})).map((row) => row.map(([character, fg, bg]) => seen(character, fg, bg)));

// Waits until both screens show `text`, and then until they are the same.
async function sameScreens(page, name, text) {
  await waitForScreen(page, screenHas(text), `"${text}"`);
  const deadline = Date.now() + 10000;
  let native = [];
  let shown = [];
  while (Date.now() < deadline) {
    native = nativeRows(name);
    shown = await page.evaluate(() => window.quambo.screen());
    if (native.some((row) => row.includes(text)) && JSON.stringify(native) === JSON.stringify(shown)) return shown;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.deepEqual(shown, native, `the page's terminal and tmux differ after "${text}"`);
  return shown;
}

// Each example's run-mode session: the answers, and the text each one leads to.
const runs = {
  'count.asm': [['r\r', 'RESULTS'], ['\r', 'DATA'], ['\r', 'Press <RET>']],
  'hello.asm': [['r\r', 'RESULTS'], ['\r', 'DATA'], ['\r', 'Press <RET>']],
  'numbers.asm': [['r\r', 'RESULTS'], ['\r', 'DATA'], ['numbers.dat\r', 'Press <RET>'],
    ['\r', 'Q(uit?'], ['r\r', 'RESULTS'], ['\r', 'DATA'], ['\r', ''], ['17\r', ''], ['2\r', 'Press <RET>']],
  'subroutine.asm': [['r\r', 'RESULTS'], ['\r', 'DATA'], ['\r', 'Press <RET>']],
  'macro.asm': [['r\r', 'RESULTS'], ['\r', 'DATA'], ['\r', 'Press <RET>']],
};

test('every example shows the same console text in the page as in tmux', async (t) => {
  const examples = readdirSync(path.join(repository, 'examples')).filter((f) => f.endsWith('.asm')).sort();
  assert.deepEqual(examples, Object.keys(runs).sort(), 'every example has its keys here');
  const page = await openPage(session);
  for (const example of examples) {
    await t.test(example, async () => {
      const source = readFileSync(path.join(repository, 'examples', example), 'utf8');
      await page.evaluate(async ([text, name]) => {
        window.quambo.setSource(text, name);
        await window.quambo.run('');
      }, [source, example]);
      startNative('run', [example]);
      await sameScreens(page, 'run', 'Q(uit?');
      for (const [keys, text] of runs[example]) {
        await typeToBoth(page, 'run', keys);
        if (text) await sameScreens(page, 'run', text);
      }
    });
  }
  assert.deepEqual(page.problems, []);
});

test('a show-mode session gives the same cells, text and colours, as in tmux', async () => {
  const page = await openPage(session);
  const source = readFileSync(path.join(repository, 'examples', 'count.asm'), 'utf8');
  await page.evaluate(async (text) => {
    window.quambo.setSource(text, 'count.asm');
    await window.quambo.run('');
  }, source);
  startNative('show', ['count.asm']);
  await sameScreens(page, 'show', 'Q(uit?');
  const compareCells = async (what) => {
    const deadline = Date.now() + 10000;
    let native;
    let shown;
    do {
      native = nativeCells('show');
      shown = await pageCells(page);
      if (JSON.stringify(native) === JSON.stringify(shown)) return;
      await new Promise((resolve) => setTimeout(resolve, 25));
    } while (Date.now() < deadline);
    for (let y = 0; y < 25; y += 1) assert.deepEqual(shown[y], native[y], `row ${y + 1} differs ${what}`);
  };
  for (const [keys, text] of [['s\r', 'F(ast mode?'], ['t', 'RESULTS'], ['\r', 'PC =']]) {
    await typeToBoth(page, 'show', keys);
    await sameScreens(page, 'show', text);
  }
  await compareCells('at the first step');
  // Steps, one key each: every step changes the registers' line.
  for (let step = 1; step <= 6; step += 1) {
    const before = await page.evaluate(() => window.quambo.screen().join('\n'));
    await typeToBoth(page, 'show', ' ');
    await page.waitForFunction((b) => window.quambo.screen().join('\n') !== b, before);
    await compareCells(`after step ${step}`);
  }
  await typeToBoth(page, 'show', '\x1b');
  await sameScreens(page, 'show', 'Interrupted');
  await compareCells('at the interrupt question');
  await page.screenshot({ path: path.join(artifactsFolder(), 'page-show-mode.png') });
  await typeToBoth(page, 'show', 'q');
  await sameScreens(page, 'show', 'Press <RET>');
  await compareCells('after Q');
  for (const [keys, text] of [['\r', 'Q(uit?'], ['q\r', '']]) {
    await typeToBoth(page, 'show', keys);
    if (text) await sameScreens(page, 'show', text);
  }
  await page.waitForFunction(() => document.getElementById('run-state').textContent.includes('ended'));
  assert.deepEqual(page.problems, []);
});
