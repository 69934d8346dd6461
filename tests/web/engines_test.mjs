// The page in one browser engine (QUAMBO_ENGINE: chromium, firefox or
// webkit; engines.mjs starts it): the main flows with the keyboard and the
// buttons, the single file from file://, the layout at every screen size
// measured by the page itself, axe-core's accessibility rules, no work lost
// across a reload, an example, New, a link and Delete, and a project link's
// round trip with its data files. Screenshots of every size go to
// build-web/artifacts/ as ENGINE-*.png.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { repository, serveSite, artifactsFolder } from './harness.mjs';
import { startEngine } from './engines.mjs';

const engineName = process.env.QUAMBO_ENGINE || 'chromium';
const binary = path.resolve(process.env.QUAMBO_BINARY || path.join(repository, 'build/src/quambo'));
const singleFile = path.join(process.env.QUAMBO_SITE ? path.dirname(process.env.QUAMBO_SITE) : path.join(repository, 'build-web'),
  'quambo.html');
const example = (name) => readFileSync(path.join(repository, 'examples', name), 'latin1');
const shot = (name) => path.join(artifactsFolder(), `${engineName}-${name}.png`);

// The results file of a batch run of the command-line tool on `files`.
function nativeResults(files, args) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'quambo-engines-'));
  try {
    for (const [name, text] of Object.entries(files)) writeFileSync(path.join(folder, name), text, 'latin1');
    spawnSync(binary, [...args, '--run', '--results', 'results.txt'], { cwd: folder, stdio: 'ignore' });
    return readFileSync(path.join(folder, 'results.txt'), 'latin1');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

let engine;
let server;
before(async () => {
  server = await serveSite();
  engine = await startEngine(engineName);
});
after(async () => {
  if (engine) await engine.close();
  if (server) server.close();
});

async function open(url = server.url, size = {}) {
  const page = await engine.open(url, size);
  await page.waitFor(() => document.body.dataset.ready === 'true');
  return page;
}

// In the page: clicks the element `selector` as a person's click does.
const click = (page, selector) => page.evaluate((s) => {
  const element = document.querySelector(s);
  if (!element) throw new Error(`no ${s}`);
  element.click();
}, selector);
// Chooses `value` in the menu `selector`.
const choose = (page, selector, value) => page.evaluate((s, v) => {
  const menu = document.querySelector(s);
  menu.value = v;
  menu.dispatchEvent(new Event('change', { bubbles: true }));
}, selector, value);
// An example from the menu, shown in the editor.
async function loadExample(page, name) {
  await choose(page, '#examples', name);
  await page.waitFor((n) => document.getElementById('source-name').textContent === n
    && window.quambo.getSource().startsWith(`; ${n}`), name);
}
const sourceName = (page) => page.evaluate(() => document.getElementById('source-name').textContent);
const askShown = (page) => page.waitFor(() => document.getElementById('ask').open);

// The flows of a lesson: an example, Assemble, Step (button and F10), Step
// back (button and Shift+F10), Run to the end, and the output the tool writes.
async function mainFlow(page, what) {
  await loadExample(page, 'hello.asm');
  await click(page, '#assemble');
  await page.waitFor(() => document.getElementById('errors').textContent === '0 errors: Assembled correctly');
  await click(page, '#step');
  await page.waitFor(() => window.quambo.debug.state().status === 'ready');
  await click(page, '#step');
  await page.press('F10', 'F10');
  await page.waitFor(() => window.quambo.debug.state().step === 3);
  await page.press('Shift+F10');
  await page.waitFor(() => window.quambo.debug.state().step === 2);
  await click(page, '#back');
  const back = await page.waitFor(() => {
    const s = window.quambo.debug.state();
    return s.step === 1 && s;
  });
  assert.equal(back.line, 8, `${what}: line of PC after one step`);
  assert.equal(await page.evaluate(() => document.querySelector('#registers [data-name="pc"] .register-value').textContent),
    back.pc.toString(16).toUpperCase().padStart(2, '0'));
  await click(page, '#continue');
  await page.waitFor(() => window.quambo.debug.state().status === 'halted');
  const expected = nativeResults({ 'hello.asm': example('hello.asm') }, ['hello.asm']);
  assert.equal(await page.evaluate(() => window.quambo.debug.output()), expected, what);
  await page.waitFor((text) => document.getElementById('output').textContent === text, expected);
}

test('the main flows: an example, assemble, step and step back by button and key, run to the end, the output', async () => {
  const page = await open();
  await mainFlow(page, 'served');
  // A break point by F9 on the cursor's line; Run stops there.
  await page.evaluate(() => {
    const view = window.quambo.editor;
    view.focus();
    view.dispatch({ selection: { anchor: view.state.doc.line(10).from } });  // OTA
  });
  await page.press('F9');
  await page.waitFor(() => document.querySelectorAll('.cm-breakpoint').length === 1);
  await page.press('F5');
  const stop = await page.waitFor(() => {
    const s = window.quambo.debug.state();
    return s.status === 'breakpoint' && s;
  });
  assert.equal(stop.line, 10);
  // A memory cell by the keyboard: the arrows, then Enter tells its line.
  await page.evaluate(() => document.querySelector('#memory td[data-address="0"]').focus());
  await page.press('ArrowRight', 'Enter');
  await page.waitFor(() => document.getElementById('cell-info').textContent === 'Cell 01 (1): placed by line 8');

  // Escape, then Tab, leaves the editor; Tab alone stays in it.
  await page.evaluate(() => window.quambo.editor.focus());
  await page.press('Tab');
  assert.ok(await page.evaluate(() => document.getElementById('source').contains(document.activeElement)));
  await page.press('Escape', 'Tab');
  assert.equal(await page.evaluate(() => document.getElementById('source').contains(document.activeElement)
    || document.activeElement === document.body), false, 'the focus left the editor for the next control');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('quambo.html works from file://, every part inside it', async () => {
  const size = statSync(singleFile).size;
  assert.ok(size <= 2.5 * 1000 * 1000, `quambo.html is ${size} bytes`);
  const page = await open(pathToFileURL(singleFile).href);
  await mainFlow(page, 'from file://');
  // The reference is inside too, rendered.
  assert.ok(await page.evaluate(() => document.querySelectorAll('#instructions table').length) >= 2);
  const menu = await page.evaluate(() => [...document.querySelectorAll('#examples option')].map((o) => o.value).filter((v) => v));
  assert.ok(menu.includes('numbers.asm') && menu.includes('count.asm'));
  await page.screenshot(shot('file-page'));
  // From disk too the files are kept: a reload brings back a new source.
  assert.notEqual(await page.evaluate(() => window.quambo.storage()), 'none');
  await page.evaluate(() => window.quambo.setSource('; from disk\n        HLT\n        END\n', 'disk.asm'));
  await page.reload();
  await page.waitFor(() => document.body.dataset.ready === 'true');
  assert.equal(await page.evaluate(() => window.quambo.getSource()), '; from disk\n        HLT\n        END\n');
  assert.deepEqual(page.errors, []);
  await page.close();
});

// ---- layouts -------------------------------------------------------------------
// The page's own measurements: the document's scroll sizes against the
// viewport, and every pane's box.
const measure = (page) => page.evaluate(() => {
  const root = document.scrollingElement || document.documentElement;
  const boxes = {};
  for (const id of ['edit-pane', 'views', 'files-pane', 'machine-pane', 'listing-pane', 'io-pane', 'trace-pane',
    'run-pane', 'terminal', 'touch-keys', 'exercise-pane']) {
    const element = document.getElementById(id);
    const box = element.getBoundingClientRect();
    boxes[id] = { left: box.left, right: box.right, top: box.top, bottom: box.bottom, shown: box.width > 0 && box.height > 0 };
  }
  const screen = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
  const terminal = document.getElementById('terminal').getBoundingClientRect();
  return {
    width: innerWidth,
    height: innerHeight,
    scrollWidth: root.scrollWidth,
    clientWidth: root.clientWidth,
    scrollHeight: root.scrollHeight,
    clientHeight: root.clientHeight,
    boxes,
    terminalFits: screen.width <= terminal.width + 0.5 && screen.height <= terminal.height + 0.5,
    size: [window.quambo.terminal.cols, window.quambo.terminal.rows],
  };
});

const kSizes = [
  { name: '1366x768', width: 1366, height: 768, noScroll: true },
  { name: '1920x1080', width: 1920, height: 1080, noScroll: true },
  { name: '390x844', width: 390, height: 844, stacked: true },
  // 200% zoom on 1366x768: the same CSS pixels, twice the device pixels.
  { name: 'zoom200-1366x768', width: 683, height: 384, scale: 2, stacked: true },
];

function checkLayout(m, size, view) {
  const what = `${size.name}, ${view}`;
  assert.ok(m.scrollWidth <= m.clientWidth, `${what}: the page scrolls sideways (${m.scrollWidth} > ${m.clientWidth})`);
  if (size.noScroll) {
    assert.ok(m.scrollHeight <= m.clientHeight, `${what}: the page scrolls (${m.scrollHeight} > ${m.clientHeight})`);
  }
  for (const [id, box] of Object.entries(m.boxes)) {
    if (!box.shown) continue;
    assert.ok(box.left >= 0 && box.right <= m.width + 0.5, `${what}: #${id} reaches ${box.left}..${box.right} of ${m.width}`);
    if (size.noScroll) assert.ok(box.bottom <= m.height + 0.5, `${what}: #${id} ends at ${box.bottom} of ${m.height}`);
  }
  if (size.stacked) {
    assert.ok(m.boxes['views'].top >= m.boxes['edit-pane'].bottom, `${what}: the views are below the source`);
  }
}

test('every screen: no page scroll at 1366x768 and 1920x1080, stacked panes at 390x844 and at 200% zoom', async () => {
  for (const size of kSizes) {
    const page = await open(server.url, size);
    await loadExample(page, 'count.asm');
    await page.evaluate(async () => {
      await window.quambo.debug.start();
      await window.quambo.debug.step(3);
    });
    checkLayout(await measure(page), size, 'the workbench');
    await page.screenshot(shot(`${size.name}-workbench`));

    // Show mode in the classic terminal: the 80x25 picture fits its pane.
    await page.evaluate(() => window.quambo.run(''));
    await page.waitFor(() => window.quambo.waitingForInput());
    await page.evaluate(() => window.quambo.terminal.input('s\r', true));
    await page.waitFor(() => window.quambo.screen().some((r) => r.includes('F(ast mode?')));
    await page.evaluate(() => window.quambo.terminal.input('t', true));
    await page.waitFor(() => window.quambo.screen().some((r) => r.includes('RESULTS')));
    await page.evaluate(() => window.quambo.terminal.input('\r', true));
    await page.waitFor(() => window.quambo.screen().some((r) => r.startsWith('      00  01  02')));
    const m = await measure(page);
    checkLayout(m, size, 'show mode');
    assert.ok(m.terminalFits, `${size.name}: the terminal's screen fits its pane`);
    assert.ok(m.size[0] >= 80 && m.size[1] >= 25, `${size.name}: the terminal is ${m.size}`);
    if (size.stacked) {
      // The touch keys: Escape at the step wait asks what to do next.
      assert.ok(m.boxes['touch-keys'].shown, `${size.name}: the touch keys are shown`);
      await click(page, '#key-step');
      await click(page, '#key-escape');
      await page.waitFor(() => window.quambo.screen().some((r) => /F\(ast/.test(r)));
      // In view for the screenshot; the widget draws what it held back while out of view.
      await page.evaluate(() => document.getElementById('run-pane').scrollIntoView());
      await page.waitFor(() => document.querySelector('#terminal .xterm-rows').textContent.includes('Interrupted'));
    }
    await page.screenshot(shot(`${size.name}-show-mode`));
    await page.close();
  }
});

// ---- exercises -----------------------------------------------------------------
// The command line's JSON report of `source` on a bundled exercise.
function nativeCheck(exercise, name, source) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'quambo-engines-'));
  try {
    writeFileSync(path.join(folder, exercise), readFileSync(path.join(repository, 'examples/exercises', exercise)));
    writeFileSync(path.join(folder, name), source);
    const run = spawnSync(binary, ['--check', exercise, name, '--report', 'json'], { cwd: folder, encoding: 'utf8' });
    return JSON.parse(run.stdout);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// An exercise from the menu, its starter shown, a source set and checked by the button.
async function checkExercise(page, source) {
  await choose(page, '#exercises', 'sum.toml');
  await page.waitFor(() => document.getElementById('source-name').textContent === 'sum.asm'
    && !document.getElementById('exercise-pane').hidden);
  await page.evaluate((text) => window.quambo.setSource(text, 'sum.asm'), source);
  await click(page, '#check');
  await page.waitFor(() => document.querySelector('#checks .check-summary') !== null);
}
const kHalfRight = '        INI\n        OTC\n        HLT\n        END\n';  // the first number: "zero" passes

test('an exercise: Check by the button gives the command line\'s JSON; its pane at every screen size, and axe', async () => {
  const page = await open();
  await checkExercise(page, kHalfRight);
  assert.deepEqual(await page.evaluate(() => window.quambo.check()), nativeCheck('sum.toml', 'sum.asm', kHalfRight));
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#checks li.check')].map((li) => li.dataset.status)),
    ['failed', 'passed', 'failed', 'failed']);
  assert.deepEqual(await axeFindings(page), [], 'the exercise pane');
  await click(page, '#export-exercise-button');
  await page.waitFor(() => document.getElementById('export-exercise').open);
  assert.deepEqual(await axeFindings(page), [], 'Export exercise');
  await page.press('Escape');
  await page.waitFor(() => !document.getElementById('export-exercise').open);
  assert.deepEqual(page.errors, []);
  await page.close();

  for (const size of kSizes) {
    const sized = await open(server.url, size);
    await checkExercise(sized, kHalfRight);
    const m = await measure(sized);
    assert.ok(m.boxes['exercise-pane'].shown, `${size.name}: the exercise pane is shown`);
    checkLayout(m, size, 'an exercise');
    if (size.stacked) {
      assert.ok(m.boxes['edit-pane'].top >= m.boxes['exercise-pane'].bottom, `${size.name}: the statement above the source`);
    }
    await sized.screenshot(shot(`${size.name}-exercise`));
    await sized.close();
  }
});

// ---- accessibility --------------------------------------------------------------
const axeSource = readFileSync(path.join(repository, 'web/node_modules/axe-core/axe.min.js'), 'utf8');

// axe-core's serious and critical findings on the page as it is.
async function axeFindings(page) {
  const results = await page.evaluate(async (source) => {
    if (!window.axe) (0, eval)(source);
    const found = await window.axe.run(document, { resultTypes: ['violations'] });
    return found.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.help} at ${v.nodes.slice(0, 4).map((n) => `${n.target.join(' ')} (${n.failureSummary})`).join(', ')}`);
  }, axeSource);
  return results;
}

test('axe-core finds nothing serious: the workbench, the terminal, About, a question', async () => {
  const page = await open();
  await loadExample(page, 'numbers.asm');
  await page.evaluate(async () => {
    await window.quambo.assemble('');
    await window.quambo.debug.start();
    await window.quambo.debug.step(2);
  });
  assert.deepEqual(await axeFindings(page), [], 'the workbench');
  await page.evaluate(() => window.quambo.showView('classic'));
  assert.deepEqual(await axeFindings(page), [], 'the classic terminal');
  await page.evaluate(() => window.quambo.showView('workbench'));
  await click(page, '#about-button');
  await page.waitFor(() => document.getElementById('about').open);
  assert.deepEqual(await axeFindings(page), [], 'About');
  await page.screenshot(shot('about'));
  // About is the reference as HTML, and its search finds a mnemonic's row.
  await page.evaluate(() => {
    const box = document.getElementById('reference-search');
    box.value = 'INB';
    box.dispatchEvent(new Event('input', { bubbles: true }));
  });
  const found = await page.evaluate(() => [...document.querySelectorAll('#instructions tbody tr')]
    .filter((r) => !r.hidden).map((r) => r.textContent));
  assert.ok(found.length >= 1 && found.every((r) => r.includes('INB')), JSON.stringify(found));
  await page.press('Escape');
  await page.waitFor(() => !document.getElementById('about').open);
  // A question, answered by the keyboard alone.
  await page.evaluate(() => window.quambo.setSource('; changed\n        HLT\n        END\n', 'numbers.asm'));
  await choose(page, '#examples', 'numbers.asm');
  await askShown(page);
  assert.deepEqual(await axeFindings(page), [], 'a question');
  await page.screenshot(shot('question'));
  await page.press('Escape');
  await page.waitFor(() => !document.getElementById('ask').open);
  assert.equal(await sourceName(page), 'numbers.asm');
  assert.equal(await page.evaluate(() => window.quambo.getSource()), '; changed\n        HLT\n        END\n');
  await page.close();
});

test('the dark theme follows the system, and axe-core finds nothing serious in it', async () => {
  const dark = await startEngine(engineName, { dark: true });
  try {
    const page = await dark.open(server.url, { width: 1366, height: 768 });
    await page.waitFor(() => document.body.dataset.ready === 'true');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(20, 23, 27)');
    await loadExample(page, 'hello.asm');
    await page.evaluate(async () => {
      await window.quambo.debug.start();
      await window.quambo.debug.step(4);
    });
    assert.deepEqual(await axeFindings(page), [], 'the workbench, dark');
    await page.screenshot(shot('dark-workbench'));
    await page.evaluate(() => window.quambo.showView('classic'));
    await page.evaluate(() => window.quambo.run(''));
    await page.waitFor(() => window.quambo.waitingForInput());
    assert.deepEqual(await axeFindings(page), [], 'the terminal, dark');
    await page.screenshot(shot('dark-terminal'));
    await page.close();
  } finally {
    await dark.close();
  }
});

// ---- work never lost -------------------------------------------------------------
test('no work lost: a reload, an example, New, a link and Delete each keep what was typed', async () => {
  const page = await open();
  assert.equal(await sourceName(page), 'count.asm');
  // Typed as a person types, then the page reloaded at once.
  await page.evaluate(() => {
    const view = window.quambo.editor;
    view.focus();
    view.dispatch({ selection: { anchor: 0 } });
  });
  await page.type('; mine\n');
  await page.waitFor(() => window.quambo.getSource().startsWith('; mine\n; count.asm'));
  const typed = await page.evaluate(() => window.quambo.getSource());
  await page.reload();
  await page.waitFor(() => document.body.dataset.ready === 'true');
  assert.equal(await page.evaluate(() => window.quambo.getSource()), typed, 'after a reload');

  // The same example again: asked, and Enter opens it beside mine.
  await choose(page, '#examples', 'count.asm');
  await askShown(page);
  await page.press('Enter');
  await page.waitFor(() => document.getElementById('source-name').textContent === 'count-2.asm');
  assert.equal(await page.evaluate(() => window.quambo.getSource()), example('count.asm'));
  assert.equal(await page.evaluate(() => window.quambo.readFile('count.asm')), typed);

  // New: an empty source beside the others.
  await click(page, '#new');
  await page.waitFor(() => document.getElementById('source-name').textContent === 'prog.asm');
  assert.equal(await page.evaluate(() => window.quambo.getSource()), '');
  await page.evaluate(() => window.quambo.setSource('; work\n        HLT\n        END\n', 'prog.asm'));

  // A link with a prog.asm of its own: asked; "Replace mine" is the person's word only.
  const link = await page.evaluate(async () => {
    window.quambo.setSource('; linked\n        HLT\n        END\n', 'prog.asm');
    const made = await window.quambo.link();
    await window.quambo.setSource('; work\n        HLT\n        END\n', 'prog.asm');
    return made;
  });
  // Pasted into the address of a page open without one.
  await page.goto(server.url);
  await page.waitFor(() => document.body.dataset.ready === 'true');
  await page.goto(link);
  await askShown(page);
  await page.press('Tab', 'Tab', 'Enter');  // Open beside, Replace, Cancel: Cancel
  assert.equal(await page.evaluate(() => window.quambo.linked()), false);
  assert.equal(await page.evaluate(() => window.quambo.readFile('prog.asm')), '; work\n        HLT\n        END\n');
  await page.reload();
  await page.waitFor(() => document.body.dataset.ready === 'true');
  await askShown(page);
  await page.press('Enter');  // Open beside
  assert.equal(await page.evaluate(() => window.quambo.linked()), true);
  assert.equal(await sourceName(page), 'prog-2.asm');
  assert.equal(await page.evaluate(() => window.quambo.getSource()), '; linked\n        HLT\n        END\n');
  assert.equal(await page.evaluate(() => location.hash), '', 'the link left the address');

  // Delete at once, undone from the notice.
  await click(page, '#files tr[data-name="count.asm"] button[data-action="delete"]');
  await page.waitFor(() => !window.quambo.files().some((f) => f.name === 'count.asm'));
  await click(page, '#notice-action');
  await page.waitFor(() => window.quambo.files().some((f) => f.name === 'count.asm'));

  // Everything kept once the file given back is written again: leaving asks
  // nothing, and a reload has every file.
  const leavingAsks = () => page.evaluate(() => {
    const leaving = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(leaving);
    return leaving.defaultPrevented;
  });
  await page.waitFor(() => window.quambo.unkept().length === 0);
  assert.equal(await leavingAsks(), false);
  await page.reload();
  await page.waitFor(() => document.body.dataset.ready === 'true');
  const names = await page.evaluate(() => window.quambo.files().map((f) => f.name));
  for (const name of ['count.asm', 'count-2.asm', 'prog.asm', 'prog-2.asm']) assert.ok(names.includes(name), `${name} in ${names}`);
  assert.equal(await page.evaluate(() => window.quambo.readFile('count.asm')), typed);
  assert.equal(await sourceName(page), 'prog-2.asm');
  // A file too large to keep: the notice says so, and leaving asks first.
  await page.evaluate(() => window.quambo.writeFile('big.dat', 'x'.repeat(9 * 1024 * 1024)));
  assert.match(await page.evaluate(() => window.quambo.notice()), /"big\.dat" could not be kept/);
  assert.deepEqual(await page.evaluate(() => window.quambo.unkept()), ['big.dat']);
  assert.equal(await leavingAsks(), true);
  await page.close();
});

test('a project link carries the source, its data files, the switches and the input, and an old link still opens', async () => {
  const source = example('numbers.asm');
  const data = '17\r\n-5\r\n';
  const page = await open();
  const link = await page.evaluate(async ([text, bytes]) => {
    await window.quambo.setSource(text, 'sum.asm');
    await window.quambo.writeFile('two.dat', bytes);
    document.getElementById('switch-t').checked = true;
    document.getElementById('data-file').value = 'two.dat';
    return window.quambo.link();
  }, [source, data]);
  await page.close();

  const other = await open(link);
  assert.equal(await sourceName(other), 'sum.asm');
  assert.equal(await other.evaluate(() => window.quambo.getSource()), source);
  assert.equal(await other.evaluate(() => window.quambo.readFile('two.dat')), data);
  assert.deepEqual(await other.evaluate(() => ['switch-q', 'switch-r', 'switch-t'].map((id) => document.getElementById(id).checked)),
    [false, false, true]);
  assert.equal(await other.evaluate(() => document.getElementById('data-file').value), 'two.dat');
  await click(other, '#continue');
  await other.waitFor(() => window.quambo.debug.state().status === 'halted');
  const expected = nativeResults({ 'sum.asm': source, 'two.dat': data }, ['sum.asm', '/T', '--data', 'two.dat']);
  assert.equal(await other.evaluate(() => window.quambo.debug.output()), expected);
  await other.close();

  // A link of the page before projects: the source alone.
  const old = await open(`${server.url}#s=${Buffer.from('        HLT\n        END\n').toString('base64url')}&n=old.asm`);
  assert.equal(await sourceName(old), 'old.asm');
  assert.equal(await old.evaluate(() => window.quambo.getSource()), '        HLT\n        END\n');
  await old.close();
});
