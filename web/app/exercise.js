// Exercises on the page: an exercise file (docs/exercises.md) opened from
// disk, a link or the Exercise menu shows its statement in the exercise pane
// and its starter source as a new file; Check runs every test on the source
// in the editor with the core's own check (the JSON of `quambo --check
// EXERCISE SOURCE --report json`) and lists what came. The exercise and its
// last check are kept with the source's file (storage.js), so they come back
// whenever the file is shown.
//
// The exercise's text never reaches the page's text: the pane shows the
// statement and the check's report, and a hidden test's report holds nothing
// but its name and whether it passed.
import { exerciseCore } from './core.js';
import { utf8 } from './bytes.js';
import { putFile, fileBytes } from './files.js';
import { keptFiles } from './storage.js';
import { renderMarkdown } from './markdown.js';
import { announce, showNotice } from './notice.js';

const $ = (id) => document.getElementById(id);
const kShownCharacters = 2000;   // of a test's expected results, output and the like; the rest is counted

// The record kept with a source (storage.js): {name, text, title, check}, where
// `check` is null or {report, hash}: the last report as shown, and the hash of
// the source it was made from.

// A short hash of a source's text (FNV-1a), to tell whether it changed since a check.
function hashOf(text) {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash;
}

// The errors name the exercise as the core does ("exercise.toml:3:1: ...");
// the person knows it by its own name.
const namedError = (error, name) => error.replace(/^exercise\.toml:/, `${name}:`);

const cut = (text) => (text.length <= kShownCharacters ? text
  : `${text.slice(0, kShownCharacters)}… (${text.length - kShownCharacters} more characters)`);

// The report as the pane shows it and the file keeps it: every long text cut.
function shownReport(report) {
  if (report.error !== undefined) return { error: report.error };
  return {
    ...report,
    output: cut(report.output),
    tests: report.tests.map((t) => ({
      ...t,
      output: cut(t.output),
      // A hidden test's holds nothing but `hidden`; one of a source that did not assemble, nothing else either.
      extra_data: Object.fromEntries(Object.entries(t.extra_data)
        .map(([key, value]) => [key, typeof value === 'string' ? cut(value) : value])),
    })),
  };
}

const element = (tag, className, text) => {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
};

// A test's text as it is, its line ends and other control characters shown
// faintly where they are ("\r", "\n", "\x07"; a line goes on after "\n"),
// since a comparison of every byte may differ in nothing else.
function visibleText(text) {
  const pre = element('pre');
  let plain = '';
  const flush = () => {
    if (plain !== '') pre.append(plain);
    plain = '';
  };
  for (const c of text) {
    const code = c.codePointAt(0);
    if (c === '\t' || (code >= 0x20 && code !== 0x7f)) {
      plain += c;
      continue;
    }
    flush();
    const mark = c === '\r' ? '\\r' : c === '\n' ? '\\n' : `\\x${code.toString(16).padStart(2, '0')}`;
    pre.append(element('span', 'control', mark));
    if (c === '\n') pre.append('\n');
  }
  flush();
  return pre;
}

// A labelled block of a test's text.
function textBlock(label, text) {
  const block = element('div', 'check-text');
  block.append(element('span', 'check-label', label));
  block.append(text === '' ? element('span', 'check-none', 'nothing') : visibleText(text));
  return block;
}

function testItem(test) {
  const passed = test.status === 'passed';
  const item = element('li', `check ${passed ? 'passed' : 'failed'}`);
  item.dataset.status = test.status;
  const head = element('div', 'check-head');
  head.append(element('span', 'check-mark', passed ? '✓' : '✗'));
  head.append(element('span', 'check-status', passed ? 'passed' : 'failed'));
  head.append(element('span', 'check-name', test.name));
  item.append(head);
  const extra = test.extra_data;
  if (extra.hidden) {
    item.dataset.hidden = 'true';
    head.append(element('span', 'check-hidden', '(hidden)'));
    return item;
  }
  if (test.output !== '') item.append(element('pre', 'check-output', test.output));
  if (extra.data === undefined) return item;  // the source did not assemble: no run
  const details = element('details', 'check-details');
  details.open = !passed;
  details.append(element('summary', '', 'Expected and what came'));
  if (extra.expected === null) details.append(element('div', 'check-none', 'The results are not compared.'));
  else details.append(textBlock('Expected', extra.expected));
  details.append(textBlock('Came', extra.actual));
  details.append(element('div', 'check-stop', `The run ended with ${extra.stop === 'halt' ? 'a halt' : extra.stop}.`));
  item.append(details);
  return item;
}

// `project`: the project (project.js), for the source shown and opening the
// starter; `stopTerminal()`: ends a program running in the terminal, which
// must not be waiting inside the core while the core checks.
export function createExercises({ project, stopTerminal }) {
  let shownFor = null;           // the source whose exercise the pane shows, or null
  let stale = false;             // the source changed since the check shown

  const exerciseOf = (name) => keptFiles().get(name)?.exercise ?? null;

  function drawChecks(exercise) {
    const box = $('checks');
    box.textContent = '';
    const { check } = exercise;
    if (!check) {
      $('checks-summary').textContent = '';
      box.append(element('p', 'check-none', 'Not checked yet: Check runs every test on the source.'));
      return;
    }
    const { report } = check;
    if (report.error !== undefined) {
      $('checks-summary').textContent = 'the exercise cannot be read';
      box.append(element('pre', 'check-error', namedError(report.error, exercise.name)));
      return;
    }
    const { extra_data: about } = report;
    const summary = about.assembled
      ? `${about.tests_passed} of ${report.tests.length} tests passed`
      : 'the source did not assemble: no test ran';
    $('checks-summary').textContent = summary;
    box.dataset.score = String(report.score);
    const line = element('p', `check-summary ${about.assembled && report.score === report.tests.length ? 'all' : 'some'}`,
      `${about.source}: ${summary}`);
    if (stale) line.append(element('span', 'check-stale', ' (the source changed since this check)'));
    box.append(line);
    if (report.output !== '') box.append(element('pre', 'check-output', report.output));
    const list = element('ul', 'check-list');
    list.setAttribute('aria-label', 'tests');
    for (const test of report.tests) list.append(testItem(test));
    box.append(list);
  }

  // Shows the exercise of the source `name` (or hides the pane when it has none).
  function sourceShown(name, text) {
    const exercise = exerciseOf(name);
    shownFor = exercise ? name : null;
    $('exercise-pane').hidden = !exercise;
    if (!exercise) return;
    stale = exercise.check !== null && exercise.check.hash !== hashOf(text);
    $('exercise-title').textContent = exercise.title;
    $('statement').innerHTML = renderMarkdown(exercise.statement);
    drawChecks(exercise);
  }

  function sourceChanged() {
    if (shownFor === null || stale) return;
    const exercise = exerciseOf(shownFor);
    if (!exercise.check) return;
    stale = true;
    drawChecks(exercise);
  }

  // Opens the exercise `text` (its file's name `name`) from `what` ('file',
  // 'link', 'exercise' for the menu): its starter as a new source beside the
  // person's files. Resolves to the starter's file name, or null when the
  // person cancelled; an exercise that cannot be read is said in the notice
  // and throws.
  async function open(text, name, what) {
    await stopTerminal();
    const fields = exerciseCore.fields(text);
    if (fields.error !== '') {
      const error = namedError(fields.error, name);
      showNotice(`The exercise cannot be opened: ${error}`);
      throw new Error(error);
    }
    const starterName = `${name.replace(/\.toml$/i, '') || 'exercise'}.asm`;
    const exercise = { name, text, title: fields.title, statement: fields.statement, check: null };
    const opened = await project.openSource(starterName, utf8.encode(fields.starter), what, exercise);
    if (opened !== null) announce(`Exercise ${fields.title}: its starter is ${opened}`);
    return opened;
  }

  // Checks the source shown against its exercise; resolves to the core's
  // report (the JSON of --report json, or {error}).
  async function check() {
    await stopTerminal();
    await project.putSource();
    const { name, text } = project.current();
    const exercise = exerciseOf(name);
    if (!exercise) throw new Error(`${name} has no exercise: open one first`);
    const report = exerciseCore.check(exercise.text, name, text);
    const kept = { ...exercise, check: { report: shownReport(report), hash: hashOf(text) } };
    await putFile(name, fileBytes(name), 'source', kept);
    if (shownFor === name) {
      stale = false;
      drawChecks(kept);
    }
    announce(report.error !== undefined ? 'The exercise cannot be read' : $('checks-summary').textContent);
    return report;
  }

  $('check').addEventListener('click', () => check());

  return {
    open,
    check,
    sourceShown,
    sourceChanged,
    // The fields of an exercise's text: {title, statement, starter, error}.
    fields: (text) => exerciseCore.fields(text),
  };
}
