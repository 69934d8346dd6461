// Export exercise: a teacher makes an exercise file from the source in the
// editor (the model answer) and some of the folder's data files. Each data
// file chosen becomes a test with its bytes written into the file (so the
// exercise is one file, as `quambo --check` reads it), and what the source
// writes when it reads them, and how its run ends, become the test's
// expected results and status: the core's own check runs the source once to
// learn them, and once more on the exercise made, which the source must pass.
import { exerciseCore } from './core.js';
import { utf8 } from './bytes.js';
import { fileBytes, dataFileNames, download } from './files.js';
import { makeExerciseLink } from './link.js';
import { cancelOnEscape } from './dialog.js';

const $ = (id) => document.getElementById(id);
const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

// How a run ended, as the check reports it, and as a test's "status" says it.
const kStatuses = [['No more data', 'no-more-data'], ['Invalid data', 'invalid-data'],
  ['Illegal opcode', 'illegal-opcode'], ['Step limit reached', 'step-limit']];

// A TOML basic string holding `text` exactly: a text of several lines as a
// multi-line string ("""...""", its lines as they read), each quote,
// backslash and control character but the line feed and tab escaped.
function tomlString(text) {
  const lines = text.includes('\n');
  let out = '';
  for (const c of text) {
    const code = c.codePointAt(0);
    if (c === '\\' || c === '"') out += `\\${c}`;
    else if (c === '\n') out += lines ? '\n' : '\\n';
    else if (c === '\r') out += '\\r';
    else if (c === '\t') out += '\t';
    else if (code < 0x20 || code === 0x7f) out += `\\u${code.toString(16).padStart(4, '0')}`;
    else out += c;
  }
  // The line end just after the opening quotes is not part of the string.
  return lines ? `"""\n${out}"""` : `"${out}"`;
}

// The exercise file: `tests` [{name, data, results, status, hidden}], a
// results of null compares none, a status of null expects a halt.
function exerciseText({ title, statement, starter, switches, tests }) {
  const lines = [`title = ${tomlString(title)}`];
  if (statement !== '') lines.push(`statement = ${tomlString(statement)}`);
  if (starter !== '') lines.push(`starter = ${tomlString(starter)}`);
  if (switches !== '') lines.push(`switches = ${tomlString(switches)}`);
  for (const test of tests) {
    lines.push('', '[[test]]', `name = ${tomlString(test.name)}`, `data = ${tomlString(test.data)}`);
    if (test.results !== null) lines.push(`results = ${tomlString(test.results)}`);
    if (test.status !== null) lines.push(`status = "${test.status}"`);
    if (test.hidden) lines.push('hidden = true');
  }
  return `${lines.join('\n')}\n`;
}

// `page`: {source() -> {name, text}, putSource(), switches() (the
// assembly's, as the exercise may take them), stopTerminal()}.
export function createExerciseExport(page) {
  // Makes the exercise: `choice` {title, statement, starter, tests: [{data:
  // a data file's name, hidden}]}. Resolves to {name, text}: the file's name
  // (the source's, as .toml) and its text; throws with what is wrong.
  async function make({ title = '', statement = '', starter = '', tests = [] }) {
    title = String(title).trim();
    if (title === '' || /[\r\n]/.test(title)) throw new Error('the exercise needs a title of one line');
    if (tests.length === 0) throw new Error('choose the data files that become tests: at least one');
    await page.stopTerminal();
    await page.putSource();
    const { name, text } = page.source();
    const chosen = tests.map(({ data, hidden }) => {
      let bytes;
      try {
        bytes = fileBytes(String(data));
      } catch (error) {
        throw new Error(`there is no data file ${JSON.stringify(String(data))}`);
      }
      try {
        return { name: String(data), data: strictUtf8.decode(bytes), hidden: Boolean(hidden) };
      } catch (error) {
        throw new Error(`${data} is not UTF-8 text, which an exercise file cannot hold`);
      }
    });
    const fields = { title, statement: String(statement), starter: String(starter), switches: page.switches() };
    // A first check, comparing nothing, gives what the source writes and how it ends.
    const trial = exerciseCore.check(exerciseText({
      ...fields, tests: chosen.map((t) => ({ ...t, results: null, status: null, hidden: false })),
    }), name, text);
    if (trial.error !== undefined) throw new Error(trial.error);
    if (!trial.extra_data.assembled) throw new Error(`${name} does not assemble:\n${trial.output}`);
    const made = chosen.map((test, i) => {
      const { actual, stop } = trial.tests[i].extra_data;
      const status = stop === 'halt' ? null : kStatuses.find(([report]) => stop.startsWith(report));
      if (status === undefined) throw new Error(`on ${test.name} the run ended with ${stop}, which a test cannot expect`);
      return { ...test, results: actual, status: status && status[1] };
    });
    const exercise = exerciseText({ ...fields, tests: made });
    const again = exerciseCore.check(exercise, name, text);
    if (again.error !== undefined) throw new Error(again.error);
    const failed = again.tests.filter((t) => t.status !== 'passed').map((t) => t.name);
    if (failed.length > 0) {
      throw new Error(`${name} would fail ${failed.join(', ')} (what it writes is not UTF-8 text?)`);
    }
    return { name: `${name.replace(/\.asm$/i, '')}.toml`, text: exercise };
  }

  // ---- the dialog ----------------------------------------------------------
  const dialog = $('export-exercise');
  const say = (text) => { $('export-status').textContent = text; };

  function fillTests() {
    const body = $('export-tests').querySelector('tbody');
    const before = new Map([...body.rows].map((row) => [row.dataset.name,
      [row.querySelector('.export-test').checked, row.querySelector('.export-hidden').checked]]));
    body.textContent = '';
    for (const name of dataFileNames()) {
      const row = body.insertRow();
      row.dataset.name = name;
      row.insertCell().textContent = name;
      const [test, hidden] = before.get(name) || [false, false];
      for (const [className, checked, label] of [['export-test', test, `${name} becomes a test`],
        ['export-hidden', hidden, `the test of ${name} is hidden`]]) {
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.className = className;
        box.checked = checked;
        box.setAttribute('aria-label', label);
        row.insertCell().append(box);
      }
    }
    $('export-none').hidden = body.rows.length > 0;
  }

  const chosenTests = () => [...$('export-tests').querySelector('tbody').rows]
    .filter((row) => row.querySelector('.export-test').checked)
    .map((row) => ({ data: row.dataset.name, hidden: row.querySelector('.export-hidden').checked }));

  async function fromDialog() {
    try {
      const exercise = await make({
        title: $('export-title').value,
        statement: $('export-statement').value,
        starter: $('export-starter').value,
        tests: chosenTests(),
      });
      const count = (exercise.text.match(/^\[\[test\]\]$/gm) || []).length;
      say(`${exercise.name}: ${count} ${count === 1 ? 'test' : 'tests'}, which ${page.source().name} passes.`);
      return exercise;
    } catch (error) {
      say(`Not made: ${error.message}`);
      return null;
    }
  }

  $('export-exercise-button').addEventListener('click', () => {
    $('export-source').textContent = page.source().name;
    fillTests();
    say('');
    $('export-link-text').hidden = true;
    dialog.showModal();
    $('export-title').focus();
  });
  $('export-download').addEventListener('click', async () => {
    const exercise = await fromDialog();
    if (exercise) download(exercise.name, utf8.encode(exercise.text));
  });
  $('export-link').addEventListener('click', async () => {
    const exercise = await fromDialog();
    if (!exercise) return;
    const link = await makeExerciseLink(exercise);
    $('export-link-text').value = link;
    $('export-link-text').hidden = false;
    let copied = true;
    try { await navigator.clipboard.writeText(link); } catch (e) { copied = false; }
    say(`${$('export-status').textContent} The link is in the box below${copied ? ' and copied' : ''}.`);
  });
  $('export-close').addEventListener('click', () => dialog.close());
  cancelOnEscape(dialog, () => dialog.close());

  return { make };
}
