// Exercises on the page, in headless Chromium: an exercise opened from the
// Exercise menu, a file or a link shows its statement and opens its starter
// as a new file; Check (the button and quambo.check()) gives what `quambo
// --check EXERCISE SOURCE --report json` gives, lists it, never shows a
// hidden test's data or results, and stays with the file; Export exercise
// makes a file the command line reads back with the same results.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { deflateRawSync } from 'node:zlib';
import { repository, startBrowser, openPage, artifactsFolder } from './harness.mjs';

const binary = path.resolve(process.env.QUAMBO_BINARY || path.join(repository, 'build/src/quambo'));
const exercises = path.join(repository, 'examples', 'exercises');
const bundled = readdirSync(exercises).filter((f) => f.endsWith('.toml')).sort();

// A source that writes its data back: a hidden test's data would show in what it wrote.
const kEcho = 'L       INA\n        OTA\n        BRN     L\n        END\n';
const kBroken = '        LDA     NOWHERE\n        END\n';

// `quambo ARGS` in a folder holding `files` ({name: text or bytes}) and the
// bundled exercises' data files: {status, stdout, stderr}.
function commandLine(files, args) {
  const folder = mkdtempSync(path.join(os.tmpdir(), 'quambo-exercise-'));
  try {
    for (const name of readdirSync(exercises).filter((f) => f.endsWith('.dat'))) {
      writeFileSync(path.join(folder, name), readFileSync(path.join(exercises, name)));
    }
    for (const [name, data] of Object.entries(files)) writeFileSync(path.join(folder, name), data);
    return spawnSync(binary, args, { cwd: folder, encoding: 'utf8' });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The command line's JSON report of `source` (named `name`) on the exercise.
function commandLineReport(exerciseName, exerciseText, name, source) {
  const run = commandLine({ [exerciseName]: exerciseText, [name]: source },
    ['--check', exerciseName, name, '--report', 'json']);
  assert.ok([0, 1, 5].includes(run.status), run.stderr);
  return JSON.parse(run.stdout);
}

// The data and results of an exercise's hidden tests, as its file writes them
// (basic strings, one line or three quotes).
function hiddenTexts(text) {
  const found = [];
  for (const block of text.split(/^\[\[test\]\]$/m).slice(1)) {
    if (!/^hidden = true$/m.test(block)) continue;
    for (const key of ['data', 'results']) {
      const long = new RegExp(`^${key} = """\\n([\\s\\S]*?)"""`, 'm').exec(block);
      const short = new RegExp(`^${key} = ("(?:[^"\\\\]|\\\\.)*")$`, 'm').exec(block);
      if (long) found.push(long[1]);
      else if (short && JSON.parse(short[1]) !== '') found.push(JSON.parse(short[1]));
    }
  }
  return found;
}

let session;
before(async () => { session = await startBrowser(); });
after(async () => { await session.close(); });

const sourceName = (page) => page.evaluate(() => document.getElementById('source-name').textContent);

// The checks as the pane lists them: [{name, status, hidden, text}].
const listedChecks = (page) => page.$$eval('#checks li.check', (items) => items.map((li) => ({
  name: li.querySelector('.check-name').textContent,
  status: li.dataset.status,
  hidden: li.dataset.hidden === 'true',
  text: li.textContent,
})));

// Check by the button; resolves once the pane shows the new report.
async function clickCheck(page) {
  await page.evaluate(() => { document.getElementById('checks').textContent = ''; });
  await page.click('#check');
  await page.waitForSelector('#checks .check-summary');
}

test('Check gives the command line\'s JSON for every bundled exercise, by the button and quambo.check()', async () => {
  assert.ok(bundled.length >= 2);
  const page = await openPage(session);
  const menu = await page.$$eval('#exercises option', (options) => options.map((o) => o.value).filter((v) => v));
  assert.deepEqual(menu, bundled);
  for (const name of bundled) {
    const text = readFileSync(path.join(exercises, name), 'utf8');
    const starterName = name.replace(/\.toml$/, '.asm');
    await page.selectOption('#exercises', name);
    await page.waitForFunction((n) => document.getElementById('source-name').textContent === n, starterName);
    // The starter, as `--starter` writes it; the statement rendered beside it.
    const starter = commandLine({ [name]: text }, ['--check', name, '--starter']).stdout;
    assert.equal(await page.evaluate(() => window.quambo.getSource()), starter);
    const title = /^title = "(.*)"$/m.exec(text)[1];
    assert.equal(await page.textContent('#exercise-title'), title);
    assert.ok(await page.$eval('#statement', (s) => s.querySelector('p') !== null && s.textContent.length > 40));

    const hidden = hiddenTexts(text);
    assert.ok(hidden.length > 0, `${name} has a hidden test with data or results`);
    const model = readFileSync(path.join(exercises, starterName), 'utf8');
    for (const [what, source] of [['the starter', starter], ['the model answer', model], ['an echo', kEcho],
      ['a broken source', kBroken]]) {
      await page.evaluate(([t, n]) => window.quambo.setSource(t, n), [source, starterName]);
      const expected = commandLineReport(name, text, starterName, source);
      await clickCheck(page);
      const listed = await listedChecks(page);
      assert.deepEqual(listed.map((c) => [c.name, c.status, c.hidden]),
        expected.tests.map((t) => [t.name, t.status, t.extra_data.hidden]), `${name}, ${what}: the list`);
      for (const [i, t] of expected.tests.entries()) {
        if (t.extra_data.hidden) continue;
        for (const line of t.output.split('\n')) assert.ok(listed[i].text.includes(line), `${name}, ${what}: ${line}`);
        const first = (t.extra_data.expected || '').split(/\r?\n/)[0];
        if (first !== '') assert.ok(listed[i].text.includes(first), `${name}, ${what}: ${first} expected`);
      }
      if (!expected.extra_data.assembled) {
        assert.ok((await page.textContent('#checks')).includes('quambo: 1 error'), `${name}: the messages`);
      }
      assert.deepEqual(await page.evaluate(() => window.quambo.check()), expected, `${name}, ${what}: quambo.check()`);
      // Nothing of a hidden test in the page's text, whatever the program wrote
      // (but for the teacher's own words: sum's statement says 200 and 100 give 44).
      const html = await page.evaluate(() => {
        const body = document.body.cloneNode(true);
        for (const sheet of body.querySelectorAll('style')) sheet.remove();  // the terminal's colours
        body.querySelector('#statement').remove();
        return body.outerHTML;
      });
      for (const secret of hidden) assert.ok(!html.includes(secret), `${name}, ${what}: ${JSON.stringify(secret)} shown`);
    }
    const model2 = commandLineReport(name, text, starterName, model);
    assert.equal(model2.score, model2.tests.length, `${name}: the model answer passes`);
  }
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the starter opens as a new file beside the student\'s work, and the last check stays with the file', async () => {
  const page = await openPage(session);
  const text = readFileSync(path.join(exercises, 'sum.toml'), 'utf8');
  const mine = '; my sum\n        INI\n        OTC\n        HLT\n        END\n';
  await page.evaluate((t) => window.quambo.setSource(t, 'sum.asm'), mine);
  // The exercise opened from a file: sum.asm is taken, and Enter opens the starter beside it.
  const opened = page.evaluate((t) => window.quambo.openExercise(t, 'sum.toml'), text);
  await page.waitForFunction(() => document.getElementById('ask').open);
  await page.keyboard.press('Enter');
  assert.equal(await opened, 'sum-2.asm');
  assert.equal(await sourceName(page), 'sum-2.asm');
  assert.equal(await page.evaluate(() => window.quambo.readFile('sum.asm')), mine);
  assert.equal(await page.evaluate(() => window.quambo.getSource()), '        INI                     ; the first number\n        HLT\n        END\n');
  assert.equal(await page.textContent('#checks'), 'Not checked yet: Check runs every test on the source.');

  // An exercise that cannot be read opens nothing and says why.
  await assert.rejects(page.evaluate(() => window.quambo.openExercise('title = "t"\n[[test]]\nnmae = "n"\n', 'bad.toml')),
    /bad\.toml:3:1: error: unknown key 'nmae'/);
  assert.match(await page.evaluate(() => window.quambo.notice()), /^The exercise cannot be opened: bad\.toml:3:1:/);
  assert.equal(await sourceName(page), 'sum-2.asm');
  assert.ok(!(await page.evaluate(() => window.quambo.files().map((f) => f.name))).includes('bad.asm'));

  // Checked, then reloaded: the same list, with the source it was made from.
  await page.evaluate(() => window.quambo.setSource('        LDI     7\n        OTC\n        HLT\n        END\n', 'sum-2.asm'));
  await clickCheck(page);
  const checked = await page.innerHTML('#checks');
  assert.match(checked, /1 of 4 tests passed/);
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  assert.equal(await sourceName(page), 'sum-2.asm');
  assert.equal(await page.innerHTML('#checks'), checked);
  // Another source hides the pane; opened again, the exercise and its check are back.
  await page.click('#files tr[data-name="sum.asm"] button[data-action="open"]');
  await page.waitForFunction(() => document.getElementById('exercise-pane').hidden);
  await page.click('#files tr[data-name="sum-2.asm"] button[data-action="open"]');
  await page.waitForFunction(() => !document.getElementById('exercise-pane').hidden);
  assert.equal(await page.innerHTML('#checks'), checked);
  // Typing marks the check as older than the source, and a reload still does.
  await page.evaluate(() => {
    const view = window.quambo.editor;
    view.dispatch({ changes: { from: 0, insert: '; changed\n' } });
  });
  await page.waitForSelector('#checks .check-stale');
  await page.waitForFunction(() => window.quambo.unkept().length === 0);
  await page.reload();
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  assert.ok(await page.$('#checks .check-stale'));
  // Deleted and undone, the file keeps its exercise.
  await page.click('#files tr[data-name="sum-2.asm"] button[data-action="delete"]');
  await page.waitForFunction(() => document.getElementById('source-name').textContent !== 'sum-2.asm');
  await page.click('#notice-action');
  await page.waitForFunction(() => document.getElementById('source-name').textContent === 'sum-2.asm'
    && !document.getElementById('exercise-pane').hidden);
  assert.match(await page.textContent('#checks'), /1 of 4 tests passed/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('an exercise link opens the exercise, its name made plain; a damaged one is refused', async () => {
  const page = await openPage(session);
  const text = readFileSync(path.join(exercises, 'countdown.toml'), 'utf8');
  const link = await page.evaluate((t) => window.quambo.exerciseLink(t, 'countdown.toml'), text);
  assert.equal(await page.evaluate(() => location.hash), '', 'the page\'s own address stays');
  // The page's link, and one made elsewhere with a name that is not plain.
  const elsewhere = deflateRawSync(JSON.stringify({ name: '../up/count down.toml', text })).toString('base64url');
  for (const [hash, starter] of [[link.slice(link.indexOf('#')), 'countdown.asm'], [`#x=${elsewhere}`, 'count down.asm']]) {
    const other = await openPage(session, { hash });
    assert.equal(await other.evaluate(() => window.quambo.linked()), true);
    assert.equal(await sourceName(other), starter);
    assert.equal(await other.textContent('#exercise-title'), 'Count down');
    assert.equal(await other.evaluate(() => location.hash), '');
    const source = await other.evaluate(() => window.quambo.getSource());
    assert.deepEqual(await other.evaluate(() => window.quambo.check()), commandLineReport('countdown.toml', text, starter, source));
    await other.close();
  }
  // A statement from outside can only show itself: its HTML is text, a script link no link.
  const statement = "<img src=x onerror=\"window.ran = 1\"><script>window.ran = 2</script>\n\n"
    + '[run](javascript:window.ran=3) ![pic](https://example.org/p.png) [the course](https://example.org/c)';
  const unsafe = `title = "t"\nstatement = '''\n${statement}'''\n[[test]]\nname = "n"\n`;
  const shown = await openPage(session, {
    hash: `#x=${deflateRawSync(JSON.stringify({ name: 't.toml', text: unsafe })).toString('base64url')}` });
  assert.deepEqual(await shown.$eval('#statement', (s) => ({
    elements: [...s.querySelectorAll('*')].map((e) => e.tagName.toLowerCase()),
    links: [...s.querySelectorAll('a')].map((a) => a.getAttribute('href')),
    text: s.textContent,
  })), { elements: ['p', 'p', 'a'], links: ['https://example.org/c'],
    text: '<img src=x onerror="window.ran = 1"><script>window.ran = 2</script>\nrun pic the course\n' });
  assert.equal(await shown.evaluate(() => window.ran), undefined);
  await shown.close();

  for (const hash of ['#x=AAAA', `#x=${deflateRawSync('x'.repeat(5 * 1024 * 1024)).toString('base64url')}`]) {
    const damaged = await openPage(session, { hash });
    assert.equal(await damaged.evaluate(() => window.quambo.notice()), 'the link in the address is damaged or too large');
    assert.ok(await damaged.$eval('#exercise-pane', (p) => p.hidden));
    await damaged.close();
  }
  await page.close();
});

test('Export exercise makes one file that quambo --check reads back with the same results', async () => {
  const page = await openPage(session);
  // The model answer: twice the number read, then a line end, until the data ends.
  const model = 'L       INI\n        STA     N\n        ADD     N\n        OTC\n        LDI     13\n        OTA\n'
    + '        LDI     10\n        OTA\n        BRN     L\nN       DS      1\n        END\n';
  const data = {
    'small.dat': '3 4\r\n',
    'odd "bytes".dat': '\t5 "\\" é\r\n',   // quotes, a backslash, a tab and a character of two bytes
    'big.dat': '200 ',
    'bad.dat': '7 x',
  };
  await page.evaluate(async ([source, files]) => {
    await window.quambo.setSource(source, 'double.asm');
    for (const [name, text] of Object.entries(files)) await window.quambo.writeFile(name, text);
  }, [model, data]);
  // The dialog, as a teacher fills it in.
  await page.click('#export-exercise-button');
  await page.waitForFunction(() => document.getElementById('export-exercise').open);
  assert.equal(await page.textContent('#export-source'), 'double.asm');
  await page.fill('#export-title', 'Double it');
  await page.fill('#export-statement', 'Write *twice* each number read, a line each.\n\nThe data ends the run.');
  await page.fill('#export-starter', '        INI\n        HLT\n        END\n');
  for (const name of Object.keys(data)) await page.check(`#export-tests tr[data-name='${name}'] .export-test`);
  await page.check('#export-tests tr[data-name="big.dat"] .export-hidden');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export-download')]);
  assert.equal(download.suggestedFilename(), 'double.toml');
  const exercise = readFileSync(await download.path(), 'utf8');
  assert.match(await page.textContent('#export-status'), /^double\.toml: 4 tests, which double\.asm passes\.$/);
  assert.ok(!exercise.includes('data_file'), 'the data is inside the file');
  await page.screenshot({ path: path.join(artifactsFolder(), 'exercise-export.png') });
  await page.keyboard.press('Escape');

  // The command line: the model passes every test, each run's data as the file held it.
  const own = commandLineReport('double.toml', exercise, 'double.asm', model);
  assert.equal(own.score, 4, JSON.stringify(own));
  const byName = new Map(own.tests.map((t) => [t.name, t]));
  assert.equal(byName.get('odd "bytes".dat').extra_data.data, data['odd "bytes".dat']);
  assert.equal(byName.get('small.dat').extra_data.expected, ' 6\r\n 8\r\n');
  assert.equal(byName.get('bad.dat').extra_data.stop, 'Invalid data at 0');
  assert.deepEqual(byName.get('big.dat').extra_data, { hidden: true });

  // A student's source on the page and on the command line: the same report.
  const wrong = 'L       INI\n        OTC\n        BRN     L\n        END\n';
  // double.asm is the teacher's: asked, the starter opens beside it.
  const opened = page.evaluate((t) => window.quambo.openExercise(t, 'double.toml'), exercise);
  await page.waitForFunction(() => document.getElementById('ask').open);
  await page.keyboard.press('Enter');
  assert.equal(await opened, 'double-2.asm');
  assert.equal(await page.evaluate(() => window.quambo.getSource()), '        INI\n        HLT\n        END\n');
  await page.evaluate((t) => window.quambo.setSource(t, 'double-2.asm'), wrong);
  const onPage = await page.evaluate(() => window.quambo.check());
  assert.deepEqual(onPage, commandLineReport('double.toml', exercise, 'double-2.asm', wrong));
  assert.equal(onPage.score, 0);

  // What cannot be made is said: no title, or a source that does not assemble.
  await assert.rejects(page.evaluate(() => window.quambo.exportExercise({ title: '', tests: [{ data: 'small.dat' }] })),
    /needs a title/);
  await page.evaluate(() => window.quambo.setSource('        LDA     NOWHERE\n        END\n', 'double-2.asm'));
  await assert.rejects(page.evaluate(() => window.quambo.exportExercise({ title: 't', tests: [{ data: 'small.dat' }] })),
    /double-2\.asm does not assemble:/);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('the exercise pane after a Check: screenshots, light and dark', async () => {
  for (const scheme of ['light', 'dark']) {
    const context = await session.browser.newContext({ viewport: { width: 1366, height: 768 }, colorScheme: scheme });
    const page = await openPage(session, { context });
    await page.selectOption('#exercises', 'countdown.toml');
    await page.waitForFunction(() => document.getElementById('source-name').textContent === 'countdown.asm');
    // Right but for the line ends: some tests pass, some fail.
    await page.evaluate(() => window.quambo.setSource('        INI\n        STA     128\nLOOP    LDA     128\n'
      + '        BZE     DONE\n        OTC\n        LDI     10\n        OTA\n        LDA     128\n        DEC\n'
      + '        STA     128\n        BRN     LOOP\nDONE    HLT\n        END\n', 'countdown.asm'));
    await clickCheck(page);
    await page.screenshot({ path: path.join(artifactsFolder(), `exercise-checks-${scheme}.png`) });
    await context.close();
  }
});
