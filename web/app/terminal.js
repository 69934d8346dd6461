// The classic terminal: the program's own dialogue (the mode question, run
// mode, show mode) in a terminal widget, exactly as in a real terminal. The
// widget gets the program's bytes and gives back the keys typed; the host
// below is what the program's page console talks to
// (web/core/page_console.h).
import { Terminal } from '@xterm/xterm';
import { core } from './core.js';
import { toBytes, utf8, nextTask } from './bytes.js';

const $ = (id) => document.getElementById(id);

let session = null;              // the running program: {done: Promise<status>}
let stopAsked = false;           // the page asked the running program to stop
let typed = [];                  // bytes typed at the terminal, not yet taken by the program
let wake = null;                 // resolves the program's wait for a key
let pendingWrites = 0;           // terminal writes not yet drawn by the widget
const breathers = { count: 0, milliseconds: 0 };  // the page's breathers in runs, for the bench
const whenWaiting = [];          // called when the program waits for the keyboard

export const term = new Terminal({
  cols: 80, rows: 25, convertEol: false, cursorBlink: true, scrollback: 0, screenReaderMode: true,
  fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace', fontSize: 15,
  theme: {
    // The PC's sixteen colours, as the terminal build's colour numbers name them.
    black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500', blue: '#0000aa',
    magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa', brightBlack: '#555555',
    brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
    brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff',
    brightWhite: '#ffffff', foreground: '#aaaaaa', background: '#000000',
  },
});
term.open($('terminal'));

// The terminal is 80 by 25, or larger when its pane has room for more at
// kLargestFont; the page's address may fix its size (`?size=80x25`). Its
// font is as small as it must be for that size to fit the pane (laid out even
// while the workbench is shown), so the terminal never makes the page scroll;
// a running program sees a new size at its next look at the keyboard (show
// mode draws its picture again).
const kLargestFont = 15;
const kSmallestFont = 4;
const fixedSize = /^(\d+)x(\d+)$/.exec(new URLSearchParams(location.search).get('size') || '');
function cellSize(fontSize) {
  const probe = document.createElement('span');
  probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;font-family:'
    + `${term.options.fontFamily};font-size:${fontSize}px;line-height:normal`;
  probe.textContent = 'M'.repeat(100);
  document.body.append(probe);
  const box = probe.getBoundingClientRect();
  probe.remove();
  return { width: box.width / 100, height: box.height };
}
// The room for the terminal's screen in its pane, in CSS pixels.
function room() {
  const box = $('terminal');
  const style = getComputedStyle(box);
  return {
    width: box.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
    height: box.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom),
  };
}
const screenBox = () => $('terminal').querySelector('.xterm-screen').getBoundingClientRect();
export function fitTerminal() {
  const space = room();
  if (space.width <= 0 || space.height <= 0) return;
  const least = fixedSize ? [Math.max(1, Number(fixedSize[1])), Math.max(1, Number(fixedSize[2]))] : [80, 25];
  const largest = cellSize(kLargestFont);
  const scale = Math.min(1, space.width / (least[0] * largest.width), space.height / (least[1] * largest.height * 1.02));
  let font = Math.max(kSmallestFont, Math.floor(kLargestFont * scale * 4) / 4);
  const sizeAt = (size) => {
    if (fixedSize || size < kLargestFont) return least;
    const cell = cellSize(size);
    return [Math.max(least[0], Math.floor(space.width / cell.width)),
      Math.max(least[1], Math.floor(space.height / (cell.height * 1.02)))];
  };
  const apply = () => {
    if (term.options.fontSize !== font) term.options.fontSize = font;
    const [cols, rows] = sizeAt(font);
    if (cols !== term.cols || rows !== term.rows) term.resize(cols, rows);
  };
  apply();
  // The widget rounds its cells to whole device pixels: smaller still until it fits.
  for (let tries = 0; tries < 8 && font > kSmallestFont; tries += 1) {
    const drawn = screenBox();
    if (drawn.width <= space.width + 0.5 && drawn.height <= space.height + 0.5) break;
    font = Math.max(kSmallestFont, font - 0.5);
    apply();
  }
}
term.onData((data) => {
  if (!session) return;
  for (const byte of toBytes(data)) typed.push(byte);
  if (wake) wake();
});

function takeTyped(capacity) {
  const bytes = Uint8Array.from(typed.slice(0, capacity));
  typed = typed.slice(bytes.length);
  return bytes;
}

const drawn = () => new Promise((resolve) => term.write('', resolve));

// The host the program's page console talks to (src/console/page_console.h).
export const host = {
  show(bytes) {
    pendingWrites += 1;
    term.write(bytes, () => { pendingWrites -= 1; });
  },
  async waitForBytes(milliseconds, capacity) {
    if (typed.length === 0 && !stopAsked) {
      // The program waits: the files it wrote so far are shown.
      if (milliseconds < 0) for (const f of whenWaiting) f();
      await new Promise((resolve) => {
        let timer = null;
        wake = () => { wake = null; if (timer !== null) clearTimeout(timer); resolve(); };
        if (milliseconds >= 0) timer = setTimeout(wake, milliseconds);
      });
    }
    return takeTyped(capacity);
  },
  async breathe(capacity) {
    const start = performance.now();
    await nextTask();
    if (pendingWrites > 2) await drawn();
    breathers.count += 1;
    breathers.milliseconds += performance.now() - start;
    return takeTyped(capacity);
  },
  stopAsked: () => stopAsked,
  columns: () => term.cols,
  rows: () => term.rows,
};

function setRunState(text) {
  $('run-state').textContent = text ? `(${text})` : '';
  $('stop').disabled = text !== 'running';
}

// Runs `quambo ARGUMENTS` in the terminal; resolves to its exit status when it
// ends. `ended` is called then.
export async function startSession(args, ended) {
  await stopSession();
  stopAsked = false;
  typed = [];
  term.reset();
  term.focus();
  setRunState('running');
  core.streamSink = (line) => host.show(utf8.encode(`${line}\r\n`));
  const done = core.module.ccall('quambo_run', 'number', ['string'], [args.join('\n')], { async: true });
  session = { done };
  const status = await done;
  session = null;
  core.streamSink = null;
  wake = null;
  setRunState(`ended, status ${status}`);
  ended();
  return status;
}

// Asks the running program to stop and waits until it has.
export async function stopSession() {
  if (!session) return;
  stopAsked = true;
  if (wake) wake();
  await session.done;
}

export const waitingForInput = () => session !== null && wake !== null;
export const breatherFigures = () => ({ ...breathers });
export const onWaiting = (f) => whenWaiting.push(f);

export function screen() {
  const buffer = term.buffer.active;
  const rows = [];
  for (let i = 0; i < term.rows; i += 1) {
    const line = buffer.getLine(buffer.viewportY + i);
    rows.push(line ? line.translateToString(true).replace(/\s+$/, '') : '');
  }
  return rows;
}

$('stop').addEventListener('click', () => stopSession());
