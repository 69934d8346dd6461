// The page assembles with the same core as the command-line tool: every golden
// case that assembles only (/A) gives, through window.quambo.assemble, the
// listing and code file of its expected/ folder byte for byte, and its status.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { repository, startBrowser, openPage } from './harness.mjs';

const goldenFolder = path.join(repository, 'tests/golden');
const latin1 = (file) => readFileSync(file).toString('latin1');

// A case the page can give: a source and switches (assembly only), the listing expected.
function assemblyCases() {
  const cases = [];
  for (const name of readdirSync(goldenFolder).sort()) {
    const folder = path.join(goldenFolder, name);
    const args = readFileSync(path.join(folder, 'args'), 'utf8').split(/\r?\n/).filter((a) => a !== '');
    if (args.length === 0 || !args.slice(1).some((a) => /^[/-][Aa]$/.test(a))) continue;
    const sourceFile = path.join(folder, 'in', args[0]);
    if (!existsSync(sourceFile)) continue;
    const expected = path.join(folder, 'expected');
    const written = readdirSync(expected).filter((f) => !['stdout', 'stderr', 'status', 'absent'].includes(f));
    cases.push({ name, args, sourceFile, expected, written });
  }
  return cases;
}

let session;
let page;
before(async () => {
  session = await startBrowser();
  page = await openPage(session);
});
after(async () => { await session.close(); });

test('the golden assembly cases give the same files through the page', async (t) => {
  const cases = assemblyCases();
  assert.ok(cases.length >= 20, `only ${cases.length} cases found`);
  for (const c of cases) {
    await t.test(c.name, async () => {
      const source = readFileSync(c.sourceFile);
      const result = await page.evaluate(async ({ bytes, name, switches }) => {
        const text = new TextDecoder().decode(Uint8Array.from(bytes));
        window.quambo.setSource(text, name);
        const r = await window.quambo.assemble(switches);
        return { ...r, files: window.quambo.files().map((f) => f.name) };
      }, { bytes: [...source], name: c.args[0], switches: c.args.slice(1).join(' ') });
      assert.equal(String(result.status), readFileSync(path.join(c.expected, 'status'), 'utf8').trim(), 'status');
      for (const file of c.written) {
        const expected = latin1(path.join(c.expected, file));
        const actual = file.endsWith('.code') ? result.code : result.listing;
        if (file === c.args[0]) continue;  // the source itself, left as it was
        assert.equal(actual, expected, `${file} differs`);
      }
      if (!c.written.some((f) => f.endsWith('.code'))) assert.equal(result.code, '', 'no code file expected');
    });
  }
  assert.deepEqual(page.problems, []);
});
