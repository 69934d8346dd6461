// The debugging session's exports (web/core/session_exports.cpp), called on
// the page's module in headless Chromium without the page around it: start,
// step, back, goto, run with a break point, typed input, the output, the
// trace and its search, the places and the names.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';

import { openCore, repository, startBrowser } from './harness.mjs';

let session;
let page;

before(async () => {
  session = await startBrowser();
  page = await openCore(session);
  await page.evaluate(() => {
    const { core } = window;
    const json = (ptr) => JSON.parse(core.UTF8ToString(ptr));
    // The calls as the page makes them: each state call gives its JSON.
    window.debug = {
      core,
      write: (name, text) => core.FS.writeFile(name, text),
      start: (name, switches, data) => json(core.ccall('quambo_debug_start', 'number',
        ['string', 'string', 'string'], [name, switches, data])),
      state: () => json(core._quambo_debug_state()),
      step: (n) => json(core._quambo_debug_step(n)),
      back: (n) => json(core._quambo_debug_back(n)),
      goto: (s) => json(core._quambo_debug_goto(s)),
      run: (max, ms) => json(core._quambo_debug_run(max, ms)),
      breakpoints(lines) {
        const at = core._malloc(4 * Math.max(lines.length, 1));
        core.HEAP32.set(lines, at / 4);
        const state = json(core._quambo_debug_set_breakpoints(at, lines.length));
        core._free(at);
        return state;
      },
      input(text) {
        const bytes = new TextEncoder().encode(text);
        const at = core._malloc(Math.max(bytes.length, 1));
        core.HEAPU8.set(bytes, at);
        const state = json(core._quambo_debug_input(at, bytes.length));
        core._free(at);
        return state;
      },
      output() {
        const lengthAt = core._malloc(4);
        const at = core._quambo_debug_output(lengthAt);
        const bytes = core.HEAPU8.slice(at, at + core.HEAP32[lengthAt / 4]);
        core._free(lengthAt);
        return String.fromCharCode(...bytes);
      },
      trace: (from, count) => json(core._quambo_debug_trace(from, count)),
      find: (text, from, forward) => core.ccall('quambo_debug_find', 'number',
        ['string', 'number', 'number'], [text, from, forward ? 1 : 0]),
      lineOf: (address) => core._quambo_debug_line_of(address),
      places: () => json(core._quambo_debug_places()),
      names: () => json(core._quambo_names()),
    };
  });
});

after(async () => {
  await session.close();
});

const count = readFileSync(path.join(repository, 'examples', 'count.asm'), 'utf8');

test('a session steps, goes back and runs to the end with the output a batch run writes', async () => {
  const result = await page.evaluate((source) => {
    const d = window.debug;
    d.write('count.asm', source);
    const start = d.start('count.asm', '', '');
    const first = d.step(1);
    const second = d.step(1);
    const back = d.back(1);
    const end = d.run(0, 1000);
    return { start, first, second, back, end, output: d.output(), again: d.goto(1),
      trace: d.trace(0, 2), found: d.find('(HLT)', 0, true), lineOf: d.lineOf(2),
      names: d.names(), places: d.places(), listing: d.core.FS.readFile('count.lst').length };
  }, count);
  assert.equal(result.start.status, 'ready');
  assert.equal(result.start.step, 0);
  assert.equal(result.start.line, 5);
  assert.equal(result.start.memory.length, 256);
  assert.equal(result.first.a, 1);
  assert.equal(result.first.line, 6);
  assert.equal(result.second.step, 2);
  assert.deepEqual(result.back, { ...result.first, newest: 2 });
  assert.equal(result.end.status, 'halted');
  assert.equal(result.output, ' 1 2 3 4 5 6 7 8 9 10');
  assert.deepEqual(result.again, { ...result.first, newest: result.end.newest });
  assert.deepEqual(result.trace, [
    ' OPCODE = 1E  (LDI)  PC = 00  A = 00  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0',
    ' OPCODE = 18  (OTC)  PC = 02  A = 01  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0']);
  assert.equal(result.found, result.end.newest - 1);
  assert.equal(result.lineOf, 6);
  assert.deepEqual(result.places[0], { line: 5, column: 9, bodyLine: 0 });
  assert.ok(result.names.mnemonics.includes('JSR') && result.names.mnemonics.length === 74);
  assert.deepEqual(result.names.directives.sort(), ['BEG', 'DC', 'DS', 'END', 'EQU', 'IF', 'MAC', 'ORG']);
  assert.ok(result.listing > 0);
});

test('a break point line, typed input with a wait, a data file and a failed assembly', async () => {
  const result = await page.evaluate(() => {
    const d = window.debug;
    d.write('in.asm', ' INI\n OTC\n BRN 0\n END\n');
    d.write('in.dat', '7 8');
    d.start('in.asm', '', '');
    const waiting = d.run(0, 1000);
    const typed = d.input('4');
    const stillWaiting = d.step(1);
    d.input('2\r');
    const read = d.step(1);
    const breakpoints = d.breakpoints([2]);
    d.input('5\r');
    const atBreak = d.run(0, 1000);
    const fromData = d.start('in.asm', '/T', 'in.dat');
    const stopped = d.run(0, 1000);
    d.write('bad.asm', ' LDA NOWHERE\n END\n');
    return { waiting, typed, stillWaiting, read, breakpoints, atBreak, fromData, stopped,
      output: d.output(), failed: d.start('bad.asm', '', ''), none: d.state() };
  });
  assert.equal(result.waiting.status, 'waiting');
  assert.equal(result.waiting.step, 0);
  assert.equal(result.typed.status, 'ready');
  assert.equal(result.stillWaiting.status, 'waiting');
  assert.equal(result.read.a, 42);
  assert.equal(result.read.inputTaken, 3);
  assert.equal(result.breakpoints.status, 'ready');
  assert.equal(result.atBreak.status, 'breakpoint');
  assert.equal(result.atBreak.line, 2);
  assert.equal(result.atBreak.a, 5);
  assert.equal(result.fromData.status, 'ready');
  assert.equal(result.stopped.status, 'stopped');
  assert.equal(result.stopped.report, 'No more data at 0');
  assert.match(result.output, / 7\r\n/);
  assert.match(result.output, /No more data at 0\r\n OPCODE = 13  \(INI\)  PC = 01/);
  assert.equal(result.failed.status, 'failed');
  assert.equal(result.failed.exitStatus, 1);
  assert.deepEqual(result.none, { status: 'none' });
});
