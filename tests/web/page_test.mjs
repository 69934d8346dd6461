// The page itself: the editor, the listing, the files, the share link and the
// terminal, driven as a person drives them, in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { repository, startBrowser, openPage, waitForScreen, screenHas, typeKeys, artifactsFolder } from './harness.mjs';

let session;
before(async () => { session = await startBrowser(); });
after(async () => { await session.close(); });

// The editor's cursor as a 1-based line number.
const cursorLine = (page) => page.evaluate(() => {
  const editor = document.getElementById('source');
  return editor.value.slice(0, editor.selectionStart).split('\n').length;
});

test('every example loads from the menu into the editor', async () => {
  const page = await openPage(session);
  const examples = readdirSync(path.join(repository, 'examples')).filter((f) => f.endsWith('.asm')).sort();
  const menu = await page.$$eval('#examples option', (options) => options.map((o) => o.value).filter((v) => v));
  assert.deepEqual(menu.sort(), examples);
  for (const name of examples) {
    await page.selectOption('#examples', name);
    const expected = readFileSync(path.join(repository, 'examples', name), 'utf8');
    await page.waitForFunction((text) => window.quambo.getSource() === text, expected);
    assert.equal(await page.inputValue('#source'), expected);
  }
  assert.deepEqual(page.problems, []);
});

test('an assembly with errors marks them, and a click on one moves the cursor to its line', async () => {
  const page = await openPage(session);
  const source = '; two faults\n        LDI     1\n        LDA     12AB\n        NOP\n        BNZ     NOWHERE\n        HLT\n        END\n';
  await page.evaluate((text) => window.quambo.setSource(text), source);
  await page.click('#assemble');
  await page.waitForSelector('#listing .error-block');
  assert.match(await page.textContent('#errors'), /^2 errors: Errors in assembler source code$/);
  const listing = await page.textContent('#listing');
  assert.match(listing, /The following line contains errors\n\s+LDA\s+12AB\s*\nUnrecognisable number\n/);
  await page.click('#listing .error-block');
  assert.equal(await cursorLine(page), 3);
  await page.screenshot({ path: path.join(artifactsFolder(), 'page-assembly-errors.png') });

  // Quiet mode: every message line is its own mark; Ctrl-Enter assembles.
  await page.check('#switch-q');
  await page.focus('#source');
  await page.keyboard.press('Control+Enter');
  await page.waitForSelector('#listing .quiet-line');
  const marks = await page.$$('#listing .quiet-line');
  assert.equal(marks.length, 2);
  await marks[0].click();
  assert.equal(await cursorLine(page), 3);
  await page.evaluate(() => document.getElementById('source').setSelectionRange(0, 0));
  await marks[1].click();
  assert.equal(await cursorLine(page), 7);

  // Fixed, the count line says so.
  await page.uncheck('#switch-q');
  await page.evaluate((text) => window.quambo.setSource(text.replace('12AB', '12').replace('NOWHERE', '*')), source);
  await page.click('#assemble');
  await page.waitForFunction(() => document.getElementById('errors').textContent.includes('Assembled correctly'));
  assert.equal(await page.$$eval('#listing .error-block', (b) => b.length), 0);
  assert.deepEqual(page.problems, []);
});

test('a reload keeps the source, and a share link carries it to a new page', async () => {
  const context = await session.browser.newContext();
  const page = await openPage(session, { context });
  const source = '; kept\tacross reloads ä\n        HLT\n        END\n';
  await page.fill('#source', source);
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
});
