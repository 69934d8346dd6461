// The page itself: the editor, the listing, the files, the share link and the
// terminal, driven as a person drives them, in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { repository, startBrowser, openPage, waitForScreen, screenHas, typeKeys, artifactsFolder } from './harness.mjs';

const binary = path.resolve(process.env.QUAMBO_BINARY || path.join(repository, 'build/src/quambo'));

let session;
before(async () => { session = await startBrowser(); });
after(async () => { await session.close(); });

test('every example loads from the menu into the editor, with no network after loading', async () => {
  const page = await openPage(session);
  let requests = 0;
  await page.route('**/*', (route) => { requests += 1; return route.abort(); });
  const examples = readdirSync(path.join(repository, 'examples')).filter((f) => f.endsWith('.asm')).sort();
  const menu = await page.$$eval('#examples option', (options) => options.map((o) => o.value).filter((v) => v));
  assert.deepEqual(menu.sort(), examples);
  for (const name of examples) {
    await page.selectOption('#examples', name);
    const expected = readFileSync(path.join(repository, 'examples', name), 'utf8');
    await page.waitForFunction((text) => window.quambo.getSource() === text, expected);
    assert.equal(await page.evaluate(() => window.quambo.editor.state.doc.toString()), expected);
  }
  const result = await page.evaluate(() => window.quambo.assemble(''));
  assert.equal(result.status, 0);
  assert.equal(requests, 0);
  assert.deepEqual(page.problems, []);
});

// The editor's cursor as [line, column], 1-based.
const cursorPlace = (page) => page.evaluate(() => {
  const { state } = window.quambo.editor;
  const line = state.doc.lineAt(state.selection.main.head);
  return [line.number, state.selection.main.head - line.from + 1];
});

// Where the command-line tool places the messages of this source (its diagnostics).
function nativePlaces(source, switches) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'quambo-page-'));
  try {
    writeFileSync(path.join(folder, 'prog.asm'), source);
    const run = spawnSync(binary, ['prog.asm', ...switches, '/A'], { cwd: folder, encoding: 'utf8' });
    return [...run.stderr.matchAll(/^prog\.asm:(\d+):(\d+): error: (.*)$/gm)]
      .map((m) => ({ place: [Number(m[1]), Number(m[2])], message: m[3] }));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test('an assembly with errors marks them, and a click on one puts the cursor where the tool places it', async () => {
  const page = await openPage(session);
  const source = '; faults\n        LDI     1\n        LDA     12AB\n        NOP\n        BNZ     NOWHERE\nX  Y    HLT\n        END\n';
  const expected = nativePlaces(source, []);
  assert.equal(expected.length, 3);
  await page.evaluate((text) => window.quambo.setSource(text), source);
  await page.click('#assemble');
  await page.waitForSelector('#listing .error-block');
  assert.equal(await page.textContent('#errors'), '3 errors: Errors in assembler source code');
  const listing = await page.textContent('#listing');
  assert.match(listing, /The following line contains errors\n\s+LDA\s+12AB\s*\nUnrecognisable number\n/);
  // Two statements with errors, then the name never defined in the symbol table.
  const marks = await page.$$('#listing .error-block, #listing .undefined-line');
  assert.equal(marks.length, 3);
  const places = [];
  for (const m of marks) {
    await m.click();
    places.push(await cursorPlace(page));
  }
  const byMessage = (text) => expected.find((e) => e.message.startsWith(text)).place;
  assert.deepEqual(places, [byMessage('Unrecognisable'), byMessage('Unknown symbol'), byMessage('NOWHERE')]);
  await page.screenshot({ path: path.join(artifactsFolder(), 'page-assembly-errors.png') });

  // Quiet mode: every message line is its own mark; Ctrl-Enter assembles.
  await page.check('#switch-q');
  await page.focus('#source .cm-content');
  await page.keyboard.press('Control+Enter');
  await page.waitForSelector('#listing .quiet-line');
  const quietMarks = await page.$$('#listing .quiet-line');
  assert.equal(quietMarks.length, 3);
  const quietPlaces = [];
  for (const m of quietMarks) {
    await m.click();
    quietPlaces.push(await cursorPlace(page));
  }
  // The quiet lines in the listing's order: the statements', then the name never defined.
  const quiet = nativePlaces(source, ['/Q']);
  const quietByMessage = (text) => quiet.find((e) => e.message.startsWith(text)).place;
  assert.deepEqual(quietPlaces, ['Unrecognisable', 'Unknown symbol', 'NOWHERE'].map(quietByMessage));

  // Fixed, the count line says so.
  await page.uncheck('#switch-q');
  await page.evaluate((text) => window.quambo.setSource(text.replace('12AB', '12').replace('NOWHERE', '*').replace('X  Y', '    ')), source);
  await page.click('#assemble');
  await page.waitForFunction(() => document.getElementById('errors').textContent === '0 errors: Assembled correctly');
  assert.equal(await page.$$eval('#listing .error-block', (b) => b.length), 0);
  assert.deepEqual(page.problems, []);
});

test('a reload keeps the source, and a share link carries it to a new page', async () => {
  const context = await session.browser.newContext();
  const page = await openPage(session, { context });
  const source = '; kept\tacross reloads ä\n        HLT\n        END\n';
  await page.fill('#source .cm-content', source);
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  assert.equal(await page.evaluate(() => window.quambo.getSource()), source);

  await page.evaluate(() => window.quambo.setSource('; shared\n        HLT\n        END\n', 'task.asm'));
  await page.click('#link');
  await page.waitForFunction(() => location.hash.length > 1);
  const link = await page.evaluate(() => location.href);
  const other = await openPage(session, { hash: link.slice(link.indexOf('#')) });
  assert.equal(await other.evaluate(() => window.quambo.getSource()), '; shared\n        HLT\n        END\n');
  assert.equal(await other.textContent('#source-name'), 'task.asm');

  // A long source is compressed; every byte comes back.
  const long = readFileSync(path.join(repository, 'examples', 'numbers.asm'), 'utf8').repeat(20);
  await page.evaluate((text) => window.quambo.setSource(text, 'long.asm'), long);
  const packed = await page.evaluate(() => window.quambo.link());
  assert.match(packed, /#p=/);
  assert.ok(packed.length < long.length / 4, `a link of ${packed.length} characters`);
  const third = await openPage(session, { hash: packed.slice(packed.indexOf('#')) });
  assert.equal(await third.evaluate(() => window.quambo.getSource()), long);

  // A damaged link leaves the page working.
  const damaged = await openPage(session, { hash: '#z=AAAA&n=x.asm' });
  assert.equal((await damaged.evaluate(() => window.quambo.assemble(''))).status, 0);
  assert.deepEqual(damaged.problems, []);
});

test('an uploaded data file feeds a run, and the results file downloads as the tool writes it', async () => {
  const page = await openPage(session);
  const data = Buffer.from('7 5\r\n');
  await page.setInputFiles('#upload-file', { name: 'mine.dat', mimeType: 'text/plain', buffer: data });
  await page.waitForSelector('#files tr[data-name="mine.dat"]');
  assert.equal(await page.textContent('#files tr[data-name="mine.dat"] td:nth-child(2)'), String(data.length));
  await page.selectOption('#examples', 'numbers.asm');
  await page.waitForFunction(() => window.quambo.getSource().startsWith('; numbers.asm'));
  await page.click('#run');
  await waitForScreen(page, screenHas('Q(uit?'), 'the mode question');
  for (const [keys, text] of [['r\r', 'RESULTS'], ['out.txt\r', 'DATA'], ['mine.dat\r', 'Press <RET>']]) {
    await page.waitForFunction(() => window.quambo.waitingForInput());
    await typeKeys(page, keys);
    await waitForScreen(page, screenHas(text), `"${text}"`);
  }
  await page.waitForSelector('#files tr[data-name="out.txt"]');
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.click('#files tr[data-name="out.txt"] button[data-action="download"]'),
  ]);
  assert.equal(download.suggestedFilename(), 'out.txt');
  const downloaded = readFileSync(await download.path());

  // The command-line tool, with the same answers, in a folder of its own.
  const folder = mkdtempSync(path.join(os.tmpdir(), 'quambo-page-'));
  try {
    cpSync(path.join(repository, 'examples', 'numbers.asm'), path.join(folder, 'numbers.asm'));
    writeFileSync(path.join(folder, 'mine.dat'), data);
    execFileSync(binary, ['numbers.asm'], { cwd: folder, input: 'r\nout.txt\nmine.dat\n\nq\n', stdio: ['pipe', 'ignore', 'ignore'] });
    assert.deepEqual(downloaded, readFileSync(path.join(folder, 'out.txt')));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  assert.equal(await page.evaluate(() => window.quambo.readFile('out.txt')), downloaded.toString('latin1'));
  await page.click('#files tr[data-name="mine.dat"] button[data-action="delete"]');
  await page.waitForSelector('#files tr[data-name="mine.dat"]', { state: 'detached' });
  assert.ok(!(await page.evaluate(() => window.quambo.files().map((f) => f.name))).includes('mine.dat'));
  assert.deepEqual(page.problems, []);
});

test('a runaway program: the page answers clicks, and Escape stops it within 100 ms', async () => {
  const page = await openPage(session);
  await page.evaluate(() => window.quambo.setSource('LOOP    INC\n        BRN     LOOP\n        END\n', 'loop.asm'));
  await page.click('#run');
  await waitForScreen(page, screenHas('Q(uit?'), 'the mode question');
  for (const [keys, text] of [['r\r', 'RESULTS'], ['\r', 'DATA']]) {
    await page.waitForFunction(() => window.quambo.waitingForInput());
    await typeKeys(page, keys);
    await waitForScreen(page, screenHas(text), `"${text}"`);
  }
  await page.waitForFunction(() => window.quambo.waitingForInput());
  await typeKeys(page, '\r');
  await page.waitForFunction(() => !window.quambo.waitingForInput());

  // While it runs, a click is handled (the file editor opens).
  await page.click('#new-file', { timeout: 5000 });
  await page.waitForSelector('#file-editor:not([hidden])', { timeout: 5000 });
  assert.equal(await page.evaluate(() => window.quambo.waitingForInput()), false, 'the program still runs');

  // Escape, and the time until the run's end is on the screen.
  const elapsed = await page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    window.quambo.terminal.input('\x1b', true);
    const look = () => {
      if (window.quambo.screen()[0].startsWith('Press <RET>')) resolve(performance.now() - start);
      else setTimeout(look, 1);
    };
    look();
  }));
  assert.ok(elapsed < 100, `Escape took ${elapsed.toFixed(1)} ms`);
  assert.deepEqual(page.problems, []);
});

test('Save, and the listing and code file downloads, give the command-line tool\'s bytes; About names the version', async () => {
  const page = await openPage(session);
  await page.selectOption('#examples', 'macro.asm');
  await page.waitForFunction(() => window.quambo.getSource().startsWith('; macro.asm'));
  await page.check('#switch-r');
  await page.click('#assemble');
  await page.waitForFunction(() => document.getElementById('errors').textContent.includes('Assembled correctly'));
  const take = async (selector) => {
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
    return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
  };
  const saved = await take('#save');
  const listing = await take('#download-listing');
  const code = await take('#download-code');
  assert.deepEqual([saved.name, listing.name, code.name], ['macro.asm', 'macro.lst', 'macro.code']);
  assert.deepEqual(saved.bytes, readFileSync(path.join(repository, 'examples', 'macro.asm')));

  const folder = mkdtempSync(path.join(os.tmpdir(), 'quambo-page-'));
  try {
    cpSync(path.join(repository, 'examples', 'macro.asm'), path.join(folder, 'macro.asm'));
    spawnSync(binary, ['macro.asm', '/R', '/A'], { cwd: folder, stdio: 'ignore' });
    assert.deepEqual(listing.bytes, readFileSync(path.join(folder, 'macro.lst')));
    assert.deepEqual(code.bytes, readFileSync(path.join(folder, 'macro.code')));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }

  await page.click('#about-button');
  await page.waitForSelector('#about[open]');
  await page.waitForFunction(() => document.getElementById('version').textContent.includes('revision 4'));
  assert.equal(await page.getAttribute('#about a', 'href'), 'instructions.md');
  const reference = await page.evaluate(async () => (await fetch('instructions.md')).text());
  assert.equal(reference, readFileSync(path.join(repository, 'docs', 'instructions.md'), 'utf8'));
  assert.deepEqual(page.problems, []);
});

test('the terminal grows with the page, never below 80x25, and show mode draws again at a new size', async () => {
  const context = await session.browser.newContext({ viewport: { width: 1900, height: 1300 } });
  const page = await openPage(session, { context, size: null });
  const size = () => page.evaluate(() => [window.quambo.terminal.cols, window.quambo.terminal.rows]);
  const [cols, rows] = await size();
  assert.ok(cols > 80 && rows > 25, `the terminal is ${cols}x${rows}`);
  const source = readFileSync(path.join(repository, 'examples', 'count.asm'), 'utf8');
  await page.evaluate(async (text) => { window.quambo.setSource(text, 'count.asm'); await window.quambo.run(''); }, source);
  for (const [keys, text] of [['s\r', 'F(ast mode?'], ['t', 'RESULTS'], ['\r', 'PC =']]) {
    await page.waitForFunction(() => window.quambo.waitingForInput());
    await typeKeys(page, keys);
    await waitForScreen(page, screenHas(text), `"${text}"`);
  }
  await page.setViewportSize({ width: 800, height: 600 });
  await page.waitForFunction(() => window.quambo.terminal.cols === 80 && window.quambo.terminal.rows === 25);
  await page.evaluate(() => window.quambo.terminal.clear());
  await typeKeys(page, ' ');  // a step: the program sees the new size and draws the whole picture
  await waitForScreen(page, (r) => r.some((row) => row.startsWith('      00  01  02')), 'the memory grid again');
  assert.deepEqual(page.problems, []);
  await context.close();
});

test('a batch run through the script interface gives the tool\'s status and results file', async () => {
  const page = await openPage(session);
  const folder = mkdtempSync(path.join(os.tmpdir(), 'quambo-page-'));
  try {
    for (const [data, expectStatus] of [['100 -25\r\n', 0], ['100\r\n', 3]]) {
      cpSync(path.join(repository, 'examples', 'numbers.asm'), path.join(folder, 'numbers.asm'));
      writeFileSync(path.join(folder, 'in.dat'), data);
      const args = ['numbers.asm', '--run', '--data', 'in.dat', '--results', 'out.txt'];
      const native = spawnSync(binary, args, { cwd: folder, stdio: 'ignore' });
      assert.equal(native.status, expectStatus);
      const shown = await page.evaluate(async ([source, bytes, argv]) => {
        window.quambo.writeFile('numbers.asm', source);
        window.quambo.writeFile('in.dat', bytes);
        const result = await window.quambo.script(argv);
        return { status: result.status, results: window.quambo.readFile('out.txt') };
      }, [readFileSync(path.join(folder, 'numbers.asm'), 'utf8'), data, args]);
      assert.equal(shown.status, native.status);
      assert.equal(shown.results, readFileSync(path.join(folder, 'out.txt')).toString('latin1'));
    }
    // The results on standard output: the lines the program prints.
    const native = spawnSync(binary, ['numbers.asm', '--run', '--data', 'in.dat'], { cwd: folder, encoding: 'latin1' });
    const shown = await page.evaluate(() => window.quambo.script(['numbers.asm', '--run', '--data', 'in.dat']));
    assert.equal(shown.status, native.status);
    assert.ok(native.stdout.length > 0 && shown.output.includes(native.stdout), `${JSON.stringify(native.stdout)} in ${JSON.stringify(shown.output)}`);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  assert.deepEqual(page.problems, []);
});
