// The workbench, driven as a person drives it (keys, clicks, the gutter) and
// through window.quambo.debug, in headless Chromium. What it shows is checked
// against the command-line tool: the trace lines and results of a batch run
// of the same program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { repository, startBrowser, openPage, artifactsFolder } from './harness.mjs';

const binary = path.resolve(process.env.QUAMBO_BINARY || path.join(repository, 'build/src/quambo'));
const example = (name) => readFileSync(path.join(repository, 'examples', name), 'utf8');
const hex = (value) => value.toString(16).toUpperCase().padStart(2, '0');

// `files` {name: text} in a folder of their own while `action(folder)` runs.
function inFolder(files, action) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'quambo-workbench-'));
  try {
    for (const [name, text] of Object.entries(files)) writeFileSync(path.join(folder, name), text);
    return action(folder);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
// A batch run of the command-line tool on `files`, `args` from the source's
// name on; the results file's bytes.
const nativeResults = (files, args) => inFolder(files, (folder) => {
  spawnSync(binary, [...args, '--run', '--results', 'results.txt'], { cwd: folder, stdio: 'ignore' });
  return readFileSync(path.join(folder, 'results.txt'));
});
const traceLines = (results) => results.toString('latin1').split('\r\n').filter((l) => l.startsWith(' OPCODE'));

const state = (page) => page.evaluate(() => window.quambo.debug.state());
const waitForStatus = (page, status) => page.waitForFunction(
  (s) => window.quambo.debug.state().status === s, status, { timeout: 10000 });
// The registers panel as shown: {pc: 'hex', ..., z: '0'}.
const shownRegisters = (page) => page.$$eval('#registers [data-name]', (boxes) => Object.fromEntries(
  boxes.map((b) => [b.dataset.name, b.querySelector('.register-value').textContent])));
const expectedRegisters = (s) => ({
  pc: hex(s.pc), a: hex(s.a), x: hex(s.x), sp: hex(s.sp), z: String(s.z), n: String(s.n), c: String(s.c), v: String(s.v),
});
// The trace pane's rows in view: [{step, text, kind}].
const shownTrace = (page) => page.$$eval('#trace .trace-row[data-step]', (rows) => rows.map((r) => ({
  step: Number(r.dataset.step), text: r.textContent, current: r.classList.contains('current'),
})));
const loadExample = async (page, name) => {
  await page.selectOption('#examples', name);
  await page.waitForFunction((n) => document.getElementById('source-name').textContent === n, name);
};
// Moves a slider as a drag does: its value, then an input event.
const slide = (page, selector, value) => page.$eval(selector, (input, v) => {
  input.value = String(v);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}, value);
// The editor's line-number element of `line`.
const lineNumber = (page, line) => page.locator('.cm-lineNumbers .cm-gutterElement', { hasText: new RegExp(`^${line}$`) });

let session;
before(async () => { session = await startBrowser(); });
after(async () => { await session.close(); });

test('F10 steps and Shift+F10 steps back, every pane drawn from the state, the trace as the tool writes it', async () => {
  const page = await openPage(session);
  await loadExample(page, 'count.asm');
  const native = traceLines(nativeResults({ 'count.asm': example('count.asm') }, ['count.asm', '/T']));
  await page.keyboard.press('F10');  // starts: the state before the first instruction
  await page.waitForFunction(() => window.quambo.debug.state().status === 'ready');
  const states = [await state(page)];
  assert.equal(states[0].step, 0);
  assert.match(await page.textContent('.cm-step-line'), /LDI\s+1/);
  for (let step = 1; step <= 8; step += 1) {
    await page.keyboard.press('F10');
    const s = await state(page);
    assert.equal(s.step, step);
    assert.deepEqual(await shownRegisters(page), expectedRegisters(s), `registers at step ${step}`);
    const changed = await page.$$eval('#registers .changed', (b) => b.map((e) => e.dataset.name).sort());
    const previous = states[step - 1];
    assert.deepEqual(changed, Object.keys(expectedRegisters(s)).filter((k) => s[k] !== previous[k]).sort());
    assert.equal(await page.getAttribute('#memory td.pc', 'data-address'), String(s.pc));
    const rows = await shownTrace(page);
    assert.deepEqual(rows.map((r) => r.text), native.slice(0, step), `the trace at step ${step}`);
    assert.deepEqual(rows.filter((r) => r.current).map((r) => r.step), [step - 1]);
    assert.equal(await page.textContent('#output'), await page.evaluate(() => window.quambo.debug.output()));
    assert.deepEqual(await page.$eval('#timeline', (t) => [t.min, t.max, t.value]), ['0', String(step), String(step)]);
    states.push(s);
  }
  assert.equal(await page.textContent('#output'), ' 1 2');
  await page.screenshot({ path: path.join(artifactsFolder(), 'workbench-stepping.png') });

  // Back three steps: each state exactly as it was, the output cut back with it.
  for (let step = 7; step >= 5; step -= 1) {
    await page.keyboard.press('Shift+F10');
    assert.deepEqual(await state(page), { ...states[step], newest: 8 }, `back at step ${step}`);
    assert.deepEqual(await shownRegisters(page), expectedRegisters(states[step]));
  }
  assert.equal(await page.textContent('#output'), ' 1');
  const rows = await shownTrace(page);
  assert.equal(rows.length, 8, 'the steps ahead stay in the trace');
  assert.deepEqual(rows.filter((r) => r.current).map((r) => r.step), [4]);
  await page.screenshot({ path: path.join(artifactsFolder(), 'workbench-stepped-back.png') });
  // And forward again: the same steps replayed.
  await page.click('#step');
  assert.deepEqual(await state(page), { ...states[6], newest: 8 });

  // A new source ends the session on the old one.
  await loadExample(page, 'hello.asm');
  assert.deepEqual(await state(page), { status: 'none' });
  assert.equal(await page.locator('#trace .trace-row').count(), 0);
  assert.equal(await page.textContent('#output'), '');
  assert.equal(await page.locator('.cm-step-line').count(), 0);
  assert.deepEqual(page.problems, []);
});

test('break points by the gutter and by setBreakpoints, run to the cursor, and a run to the end', async () => {
  const page = await openPage(session);
  await loadExample(page, 'count.asm');
  const source = example('count.asm').split('\n');
  const lineOf = (mnemonic) => source.findIndex((l) => new RegExp(`^\\w*\\s+${mnemonic}\\b`).test(l)) + 1;
  const [bnz, inc, hlt] = [lineOf('BNZ'), lineOf('INC'), lineOf('HLT')];

  await lineNumber(page, bnz).click();
  assert.equal(await page.locator('.cm-breakpoint-gutter .cm-breakpoint').count(), 1);
  await page.click('#continue');
  await waitForStatus(page, 'breakpoint');
  let s = await state(page);
  assert.equal(s.line, bnz);
  assert.match(await page.textContent('#debug-status'), new RegExp(`break point, line ${bnz}`));
  await page.screenshot({ path: path.join(artifactsFolder(), 'workbench-breakpoint.png') });
  const first = s.step;
  await page.click('#continue');  // once round the loop, to the same line
  await page.waitForFunction((f) => window.quambo.debug.state().step > f && window.quambo.debug.state().status === 'breakpoint', first);
  assert.equal((await state(page)).line, bnz);
  await lineNumber(page, bnz).click();  // off again
  assert.equal(await page.locator('.cm-breakpoint-gutter .cm-breakpoint').count(), 0);

  // From the script: the gutter shows it, on its line.
  await page.evaluate((line) => window.quambo.debug.setBreakpoints([line]), inc);
  const marker = await page.locator('.cm-breakpoint-gutter .cm-breakpoint').boundingBox();
  const number = await lineNumber(page, inc).boundingBox();
  assert.ok(Math.abs(marker.y + marker.height / 2 - (number.y + number.height / 2)) < number.height / 2);
  s = await page.evaluate(() => window.quambo.debug.run());
  assert.deepEqual([s.status, s.line], ['breakpoint', inc]);

  // Run to the cursor: a click on the HLT line, then the button.
  await page.evaluate(() => window.quambo.debug.setBreakpoints([]));
  await page.locator('.cm-line', { hasText: 'HLT' }).click();
  await page.click('#run-to-cursor');
  await waitForStatus(page, 'breakpoint');
  assert.equal((await state(page)).line, hlt);

  // F5 runs on to the end: the output is the tool's results file.
  await page.keyboard.press('F5');
  await waitForStatus(page, 'halted');
  const results = nativeResults({ 'count.asm': example('count.asm') }, ['count.asm']);
  assert.equal(await page.evaluate(() => window.quambo.debug.output()), results.toString('latin1'));
  assert.equal(await page.textContent('#output'), results.toString('latin1'));
  assert.match(await page.textContent('#debug-status'), /halted/);
  assert.equal(await page.isDisabled('#step'), true);
  assert.deepEqual(page.problems, []);
});

test('input typed in the box or taken from a data file, and a run stopped by a report', async () => {
  const page = await openPage(session);
  await loadExample(page, 'numbers.asm');
  const files = { 'numbers.asm': example('numbers.asm') };

  await page.click('#continue');
  await waitForStatus(page, 'waiting');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'input-text');
  await page.keyboard.type('100 -25');
  await page.keyboard.press('Enter');
  await waitForStatus(page, 'halted');
  const typed = nativeResults({ ...files, 'typed.dat': '100 -25\r' }, ['numbers.asm', '--data', 'typed.dat']);
  assert.equal(await page.textContent('#output'), typed.toString('latin1'));

  // A data file: chosen, the run starts over with it.
  await page.selectOption('#data-file', 'numbers.dat');
  await waitForStatus(page, 'ready');
  await page.click('#continue');
  await waitForStatus(page, 'halted');
  const data = readFileSync(path.join(repository, 'examples', 'numbers.dat'), 'latin1');
  assert.equal(await page.evaluate(() => window.quambo.debug.output()),
    nativeResults({ ...files, 'numbers.dat': data }, ['numbers.asm', '--data', 'numbers.dat']).toString('latin1'));

  // Too little data: the report, as the tool's results file has it.
  await page.evaluate(() => window.quambo.writeFile('short.dat', '5'));
  await page.selectOption('#data-file', 'short.dat');
  await waitForStatus(page, 'ready');
  await page.keyboard.press('F5');
  await waitForStatus(page, 'stopped');
  const short = nativeResults({ ...files, 'short.dat': '5' }, ['numbers.asm', '--data', 'short.dat']).toString('latin1');
  const report = short.split('\r\n')[0];
  assert.equal((await state(page)).report, report);
  assert.match(await page.textContent('#debug-status'), new RegExp(report));
  assert.equal(await page.evaluate(() => window.quambo.debug.output()), short);
  assert.deepEqual(page.problems, []);
});

test('the trace pane after 10,000 steps: the tool\'s lines wherever it is scrolled, search, a click and the timeline', async () => {
  const page = await openPage(session);
  const source = '        LDI     0\nLOOP    INC\n        STA     CELL\n        BRN     LOOP\nCELL    DS      1\n        END\n';
  // The tool's trace of 10,000 steps (then the limit's report and one more line).
  const native = traceLines(nativeResults({ 'loop.asm': source }, ['loop.asm', '/T', '--max-steps', '10000'])).slice(0, 10000);
  assert.equal(native.length, 10000);
  await page.evaluate((text) => window.quambo.setSource(text, 'loop.asm'), source);
  const s = await page.evaluate(async () => {
    await window.quambo.debug.start();
    return window.quambo.debug.run({ maxSteps: 10000 });
  });
  assert.deepEqual([s.step, s.newest, s.status], [10000, 10000, 'ready']);
  // Step 9,999 is an STA: the cell it wrote is marked.
  assert.deepEqual((await page.evaluate(() => window.quambo.debug.goto(9999))).written, [7]);
  assert.ok(await page.$eval('#memory td[data-address="7"]', (c) => c.classList.contains('written')));

  for (const where of [0, 0.37, 0.5, 1]) {
    await page.$eval('#trace', (pane, w) => { pane.scrollTop = w * (pane.scrollHeight - pane.clientHeight); }, where);
    await page.waitForFunction((w) => {
      const rows = document.querySelectorAll('#trace .trace-row[data-step]');
      return rows.length > 0 && (w !== 1 || rows[rows.length - 1].dataset.step === '9999');
    }, where);
    const rows = await shownTrace(page);
    assert.ok(rows.length >= 3, `${rows.length} rows in view`);
    for (const row of rows) assert.equal(row.text, native[row.step], `row ${row.step}, scrolled to ${where}`);
  }

  // Search forwards and back: the steps whose lines hold the text.
  const wanted = 'A = 7B';
  const hits = native.map((line, i) => (line.includes(wanted) ? i : -1)).filter((i) => i >= 0);
  await page.fill('#trace-search', wanted);
  await page.press('#trace-search', 'Enter');
  assert.equal(await page.textContent('#trace-found'), `step ${hits[0]}`);
  await page.press('#trace-search', 'Enter');
  assert.equal(await page.textContent('#trace-found'), `step ${hits[1]}`);
  await page.press('#trace-search', 'Shift+Enter');
  assert.equal(await page.textContent('#trace-found'), `step ${hits[0]}`);
  const found = await page.$eval('#trace .trace-row.found', (r) => [Number(r.dataset.step), r.textContent]);
  assert.deepEqual(found, [hits[0], native[hits[0]]]);
  // A click on it: the state after its instruction.
  await page.click('#trace .trace-row.found');
  assert.equal((await state(page)).step, hits[0] + 1);

  // The timeline: a move goes to its step.
  await slide(page, '#timeline', 5000);
  await page.waitForFunction(() => window.quambo.debug.state().step === 5000);
  const rows = await shownTrace(page);
  assert.deepEqual(rows.filter((r) => r.current).map((r) => [r.step, r.text]), [[4999, native[4999]]]);

  // A slow speed: the run goes step by step until paused.
  await slide(page, '#speed', 3);
  assert.equal(await page.textContent('#speed-label'), '10 steps/s');
  await page.click('#continue');
  await page.waitForFunction(() => window.quambo.debug.state().step >= 5003);
  await page.click('#pause');
  const paused = await state(page);
  assert.ok(paused.step < 5200, `a run at 10 steps a second took ${paused.step - 5000} steps`);
  assert.equal(await page.isDisabled('#pause'), true);
  assert.deepEqual(page.problems, []);
});

test('the editor: diagnostics and Problems, hover help, colours from the core\'s names, a cell\'s line, the listing following', async () => {
  const page = await openPage(session);
  const faulty = '; faults\n        LDI     1\n        LDA     12AB\n        NOP\n        BNZ     NOWHERE\nX  Y    HLT\n        END\n';
  await page.evaluate((text) => window.quambo.setSource(text), faulty);
  await page.click('#assemble');
  await page.waitForSelector('#problems button');
  const problems = await page.$$eval('#problems button', (b) => b.map((e) => [Number(e.dataset.line), e.textContent]));
  assert.equal(problems.length, 3);
  assert.equal(await page.locator('.cm-lint-marker-error').count(), new Set(problems.map(([line]) => line)).size);
  assert.equal(await page.locator('.cm-lintRange-error').count(), 3);
  assert.match(await page.locator('.cm-lintRange-error').first().textContent(), /^12AB$/);
  await page.locator('.cm-lintRange-error').first().hover();
  await page.waitForSelector('.cm-tooltip-lint');
  assert.match(await page.textContent('.cm-tooltip-lint'), /Unrecognisable number/);
  await page.click('#problems li:nth-child(3) button');
  const cursor = await page.evaluate(() => {
    const { state: s } = window.quambo.editor;
    return s.doc.lineAt(s.selection.main.head).number;
  });
  assert.equal(cursor, problems[2][0]);
  assert.deepEqual(await page.evaluate(() => window.quambo.debug.start()), { status: 'failed', exitStatus: 1 });
  assert.match(await page.textContent('#debug-status'), /assembly failed/);

  // A warning underlines its field as the tool's caret does; an error's note is in its message.
  const doubtful = '        CPI     300\n        INCC\n        HLT\n        END\n';
  const stderr = inFolder({ 'prog.asm': doubtful }, (folder) => spawnSync(binary, ['prog.asm', '/A'],
    { cwd: folder, encoding: 'utf8' }).stderr);
  const note = /^prog\.asm:2:\d+: note: (.*)$/m.exec(stderr)[1];
  await page.evaluate((text) => window.quambo.setSource(text), doubtful);
  await page.click('#assemble');
  await page.waitForSelector('.cm-lintRange-warning');
  assert.equal(await page.locator('.cm-lintRange-warning').textContent(), '300');
  assert.equal(await page.locator('#problems button.warning').count(), 1);
  await page.locator('.cm-lintRange-error').hover();
  await page.waitForSelector('.cm-tooltip-lint');
  assert.ok((await page.textContent('.cm-tooltip-lint')).includes(note), note);

  // Typing: Tab to the next stop of 8, Enter a plain line end, undo, search.
  await page.evaluate(() => window.quambo.setSource('LOOP', 'typed.asm'));
  await page.click('.cm-content');
  await page.keyboard.press('End');
  for (const key of ['Tab', 'I', 'N', 'C', 'Enter', 'Tab', 'H', 'L', 'T', 'Enter', 'E', 'N', 'D']) {
    await page.keyboard.press(key);
  }
  assert.equal(await page.evaluate(() => window.quambo.getSource()), 'LOOP\tINC\n\tHLT\nEND');
  const columns = await page.evaluate(() => {
    const view = window.quambo.editor;
    const x = (at) => view.coordsAtPos(at).left;
    return (x(5) - x(0)) / ((x(4) - x(0)) / 4);  // INC's place, in characters
  });
  assert.equal(Math.round(columns), 8);
  for (let i = 0; i < 10 && await page.evaluate(() => window.quambo.getSource()) !== 'LOOP'; i += 1) {
    await page.keyboard.press('Control+z');
  }
  assert.equal(await page.evaluate(() => window.quambo.getSource()), 'LOOP');
  await page.keyboard.press('Control+f');
  await page.waitForSelector('.cm-search input[name="search"]');

  // macro.asm: a mnemonic's help, three kinds of names in three colours.
  await loadExample(page, 'macro.asm');
  await page.check('#switch-r');
  const reference = readFileSync(path.join(repository, 'docs', 'instructions.md'), 'utf8');
  const row = reference.split('\n').find((l) => /^\| [\d-]+ \| [A-Z ]*\bLDI\b/.test(l)).split('|').map((c) => c.trim());
  const code = Number(row[1].split('-')[0]) + row[2].split(' ').indexOf('LDI');
  const ldi = page.locator('.cm-line', { hasText: 'LDI     13' }).locator('span', { hasText: /^LDI$/ });
  await ldi.hover();
  await page.waitForSelector('.cm-mnemonic-help');
  const help = await page.textContent('.cm-mnemonic-help');
  assert.ok(help.includes(`LDI, code ${code}`) && help.includes(row[3]), help);
  const colour = (line, word) => page.locator('.cm-line', { hasText: line }).locator('span', { hasText: new RegExp(`^${word}$`) })
    .evaluate((e) => getComputedStyle(e).color);
  const colours = [await colour('LDI     13', 'LDI'), await colour('NEWLINE MAC', 'MAC'), await colour('PRINT   42', 'PRINT')];
  assert.equal(new Set(colours).size, 3, `mnemonic, directive and macro call in ${colours}`);

  // A cell of a macro's expansion: the call's line and the body line.
  await page.click('#step');
  await page.waitForFunction(() => window.quambo.debug.state().status === 'ready');
  const source = example('macro.asm').split('\n');
  const call = source.findIndex((l) => /PRINT\s+7/.test(l)) + 1;
  const body = source.findIndex((l) => /LDI\s+VALUE/.test(l)) + 1;
  assert.equal(await page.evaluate(() => window.quambo.debug.lineOf(0)), call);
  await page.click('#memory td[data-address="0"]');
  assert.equal(await page.textContent('#cell-info'), `Cell 00 (0): placed by line ${call} (macro body line ${body})`);
  assert.equal(await page.evaluate(() => window.quambo.editor.state.doc.lineAt(window.quambo.editor.state.selection.main.head).number), call);
  assert.equal(await page.locator('.cm-step-body').count(), 1);
  await page.click('#memory td[data-address="200"]');
  assert.equal(await page.textContent('#cell-info'), 'Cell C8 (200): no statement placed it');

  // The listing marks the statement at PC as the machine steps.
  for (let i = 0; i < 3; i += 1) {
    await page.keyboard.press('F10');
    const { pc } = await state(page);
    const marked = await page.evaluate(() => {
      const pane = document.getElementById('listing');
      const mark = document.getElementById('listing-current');
      const style = getComputedStyle(pane);
      const index = Math.round((parseFloat(mark.style.top) - parseFloat(style.paddingTop)) / parseFloat(style.lineHeight));
      return mark.hidden ? null : pane.textContent.split('\n')[index];
    });
    assert.ok(marked && marked.startsWith(`${hex(pc)}    `), `the listing marks "${marked}" at PC ${pc}`);
  }
  assert.deepEqual(page.problems, []);
});

test('hostile links and names stay in the page\'s folder; a source too large to keep is said so', async () => {
  const context = await session.browser.newContext();
  const page = await openPage(session, { context });
  await page.evaluate(() => window.quambo.setSource('; mine\n        HLT\n        END\n', 'mine.asm'));

  // A link that inflates past the cap, and one that does not inflate at all.
  const zlib = await import('node:zlib');
  const bomb = zlib.deflateRawSync(Buffer.alloc(150 * 1024 * 1024, ' ')).toString('base64url');
  for (const hash of [`#z=${bomb}&n=big.asm`, '#z=AAAA&n=x.asm']) {
    const other = await openPage(session, { context, hash });
    assert.equal(await other.evaluate(() => window.quambo.notice()), 'the link in the address is damaged or too large');
    assert.equal(await other.evaluate(() => window.quambo.getSource()), '; mine\n        HLT\n        END\n');
    assert.deepEqual(other.problems, []);
    await other.close();
  }

  // Names from a link: a plain name, or prog.asm; nothing outside the folder, no prompt.
  const text = Buffer.from('        HLT\n        END\n').toString('base64url');
  for (const [name, expected] of [['../dev/tty', 'tty'], ['dir/prog.asm', 'prog.asm'], ['..', 'prog.asm'],
    ['../proc/self/fd/0', '0'], ['', 'prog.asm']]) {
    const other = await openPage(session, { context, hash: `#s=${text}&n=${encodeURIComponent(name)}` });
    let dialogs = 0;
    other.on('dialog', (dialog) => { dialogs += 1; dialog.dismiss(); });
    assert.equal(await other.textContent('#source-name'), expected);
    assert.equal((await other.evaluate(() => window.quambo.assemble(''))).status, 0, name);
    assert.equal((await other.evaluate(() => window.quambo.debug.start())).status, 'ready');
    assert.equal(dialogs, 0);
    assert.deepEqual(other.problems, []);
    await other.close();
  }

  // The script interface refuses every name that is not a plain one.
  const refusals = await page.evaluate(async () => {
    const q = window.quambo;
    const calls = [() => q.writeFile('../evil.txt', 'x'), () => q.readFile('../version.txt'), () => q.deleteFile('a/b'),
      () => q.writeFile('', 'x'), () => q.writeFile('..', 'x'), () => q.setSource('x', 'dir/a.asm'),
      () => q.debug.start({ data: '../numbers.dat' })];
    const messages = [];
    for (const call of calls) {
      try { await call(); messages.push('accepted'); } catch (error) { messages.push(error.message); }
    }
    return messages;
  });
  for (const message of refusals) assert.match(message, /not a plain file name/);
  assert.ok(!(await page.evaluate(() => window.quambo.files().map((f) => f.name))).includes('evil.txt'));
  // An upload's name is reduced to its last part.
  await page.setInputFiles('#upload-file', { name: '../up.dat', mimeType: 'text/plain', buffer: Buffer.from('1\r\n') });
  await page.waitForSelector('#files tr[data-name="up.dat"]');

  // 20 MB pasted: more than the browser keeps; the notice says so.
  await page.evaluate(() => {
    const view = window.quambo.editor;
    view.dispatch({ changes: { from: 0, insert: '        NOP\n'.repeat(20 * 1024 * 1024 / 12) }, userEvent: 'input.paste' });
  });
  await page.waitForFunction(() => window.quambo.notice().includes('could not be kept'));
  assert.deepEqual(page.problems, []);
  await context.close();
});
