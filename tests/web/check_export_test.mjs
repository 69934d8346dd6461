// The page's check (web/core/check_export.cpp), called on the page's module
// in headless Chromium: for every bundled exercise, its model answer, its
// starter and a source with an error each give exactly the JSON that
// `quambo --check EXERCISE SOURCE --report json` writes.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { openCore, repository, startBrowser } from './harness.mjs';

const binary = path.resolve(process.env.QUAMBO_BINARY || path.join(repository, 'build/src/quambo'));
const exercises = path.join(repository, 'examples', 'exercises');

let session;
let page;

before(async () => {
  session = await startBrowser();
  page = await openCore(session);
  await page.evaluate(() => {
    const { core } = window;
    window.check = {
      write: (name, bytes) => core.FS.writeFile(name, bytes),
      check: (exercise, name, source) => core.UTF8ToString(core.ccall('quambo_check', 'number',
        ['string', 'string', 'string'], [exercise, name, source])),
    };
  });
});

after(async () => {
  await session.close();
});

// What the command line writes for one source, run beside the exercise.
function commandLineJson(folder, exercise, source) {
  const run = spawnSync(binary, ['--check', exercise, source, '--report', 'json'],
    { cwd: folder, encoding: 'utf8' });
  assert.ok([0, 1, 5].includes(run.status), run.stderr);
  return run.stdout;
}

test('the page checks each bundled exercise as the command line does', async () => {
  const names = readdirSync(exercises).filter((name) => name.endsWith('.toml'));
  assert.ok(names.length >= 2, 'two bundled exercises at least');
  const folder = mkdtempSync(path.join(tmpdir(), 'quambo-check-'));
  for (const name of names) {
    const exercise = readFileSync(path.join(exercises, name), 'utf8');
    const starter = execFileSync(binary, ['--check', name, '--starter'], { cwd: exercises, encoding: 'utf8' });
    const sources = {
      [name.replace(/\.toml$/, '.asm')]: readFileSync(path.join(exercises, name.replace(/\.toml$/, '.asm')), 'utf8'),
      'starter.asm': starter,
      'broken.asm': ' LDA NOWHERE\n END\n',
    };
    // The data files an exercise names lie beside it, on disk and in the page's folder.
    for (const file of readdirSync(exercises).filter((f) => f.endsWith('.dat'))) {
      const bytes = readFileSync(path.join(exercises, file));
      writeFileSync(path.join(folder, file), bytes);
      await page.evaluate(([f, b]) => window.check.write(f, new Uint8Array(b)), [file, [...bytes]]);
    }
    writeFileSync(path.join(folder, name), exercise);
    for (const [source, text] of Object.entries(sources)) {
      writeFileSync(path.join(folder, source), text);
      const expected = commandLineJson(folder, name, source);
      const got = await page.evaluate(([e, s, t]) => window.check.check(e, s, t), [exercise, source, text]);
      assert.equal(got, expected, `${name} on ${source}`);
      const report = JSON.parse(got);
      assert.equal(report.tests.length, exercise.match(/^\[\[test\]\]/gm).length);
    }
    const model = JSON.parse(commandLineJson(folder, name, name.replace(/\.toml$/, '.asm')));
    assert.equal(model.score, model.tests.length, `the model answer of ${name} passes`);
  }
});

test('an exercise that cannot be read gives its error at its place', async () => {
  const got = await page.evaluate(() => window.check.check('title = "t"\n[[test]]\nnmae = "n"\n',
    'a.asm', ' HLT\n END\n'));
  assert.deepEqual(JSON.parse(got),
    { error: "exercise.toml:3:1: error: unknown key 'nmae' in a [[test]]; did you mean 'name'?" });
});
