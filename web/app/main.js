// The QUAMBO page: the workbench (the editor beside the machine, stepping
// forwards and back) and the classic terminal, around the program itself
// (quambo.js and its WebAssembly, the same C++ as the command-line tool).
// Everything the program does happens in the program; the page moves text
// between it and the screen. This module wires the others: the files and
// their storage (files.js, storage.js), the project (project.js), the
// exercises (exercise.js, export_exercise.js), the panes and their layout
// (layout.js), the script interface (script.js).
import { loadCore, assembleSource, readBytes, debugCore } from './core.js';
import { utf8, utf8Decoder } from './bytes.js';
import { loadAssets, embeddedWasm, isSingleFile } from './assets.js';
import { createEditor } from './editor.js';
import { showAssembly, onMessageClick } from './listing.js';
import { createDebugger } from './debugger.js';
import { host, startSession, stopSession, onWaiting } from './terminal.js';
import { refreshFiles, download, startFiles } from './files.js';
import { openStorage, currentName } from './storage.js';
import { createProject } from './project.js';
import { makeLink, linkedProject, makeExerciseLink, forgetLink } from './link.js';
import { plainFileName } from './names.js';
import { showReference } from './about.js';
import { showView, fitLayout } from './layout.js';
import { installScriptInterface } from './script.js';
import { createExercises } from './exercise.js';
import { createExerciseExport } from './export_exercise.js';
import { nextQuestion } from './dialog.js';
import { showNotice } from './notice.js';

const $ = (id) => document.getElementById(id);

let workbench = null;            // the debugger, once made

// ---- the source ----------------------------------------------------------------
const editor = createEditor($('source'), {
  change(text) {
    project.typed(text);
    exercises.sourceChanged();
    if (workbench) workbench.sourceChanged();
  },
  assemble: () => assemble(switches(false)),
  breakpoints: (lines) => { if (workbench) workbench.breakpointsChanged(lines); },
});
const project = createProject({
  editor,
  replaced: () => {
    const { name, text } = project.current();
    exercises.sourceShown(name, text);
    if (workbench) workbench.sourceReplaced();
  },
});
const exercises = createExercises({ project, stopTerminal: stopSession });
const exerciseExport = createExerciseExport({
  source: () => project.current(),
  putSource: () => project.putSource(),
  switches: () => switches(false),
  stopTerminal: stopSession,
});

// ---- assembling ----------------------------------------------------------------
let lastAssembly = null;

function switches(withTrace) {
  const list = [];
  if ($('switch-q').checked) list.push('/Q');
  if ($('switch-r').checked) list.push('/R');
  if (withTrace && $('switch-t').checked) list.push('/T');
  return list.join(' ');
}

function showResult(result, switchText) {
  const locations = showAssembly(result, switchText, project.current().name);
  editor.setDiagnostics(locations);
  lastAssembly = result;
  refreshFiles();
}

let ready = null;

async function assemble(switchText = '') {
  await ready;
  await stopSession();
  if (workbench) workbench.pause();
  await project.putSource();
  const { name, text } = project.current();
  const result = assembleSource(name, text, switchText);
  showResult(result, switchText);
  return { status: result.status, listing: result.listing, code: result.code };
}

async function run(switchText = '') {
  await ready;
  const result = await assemble(switchText);
  showView('classic');
  const args = [project.current().name, ...switchText.split(/\s+/).filter((s) => s !== '')];
  const done = startSession(args, refreshFiles);
  return { status: result.status, done };
}

onMessageClick((line, column) => editor.gotoLine(line, column));
onWaiting(refreshFiles);

// ---- buttons -----------------------------------------------------------------------
$('assemble').addEventListener('click', () => assemble(switches(false)));
$('run').addEventListener('click', () => run(switches(true)));
document.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey) && !event.defaultPrevented) {
    event.preventDefault();
    assemble(switches(false));
  }
});
$('new').addEventListener('click', () => project.newSource());
$('open').addEventListener('click', () => $('open-file').click());
$('open-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  event.target.value = '';
  if (!file) return;
  const name = plainFileName(file.name);
  const bytes = new Uint8Array(await file.arrayBuffer());
  // An exercise file opens as an exercise; an error is said in the notice.
  if (/\.toml$/i.test(name)) await exercises.open(utf8Decoder.decode(bytes), name, 'file').catch(() => null);
  else await project.openSource(name, bytes, 'file');
});
$('save').addEventListener('click', () => download(project.current().name, utf8.encode(project.current().text)));
$('download-listing').addEventListener('click', () => {
  if (lastAssembly && lastAssembly.listingName) download(lastAssembly.listingName, readBytes(lastAssembly.listingName));
});
$('download-code').addEventListener('click', () => {
  if (lastAssembly && lastAssembly.codeName) download(lastAssembly.codeName, readBytes(lastAssembly.codeName));
});
async function link() {
  await project.putSource();
  return makeLink(project.project());
}
$('link').addEventListener('click', async () => {
  const url = await link();
  let copied = true;
  try { await navigator.clipboard.writeText(url); } catch (e) { copied = false; }
  showNotice(`The link to this project (the source, your data files and the switches) is in the address bar${
    copied ? ' and copied' : ''}.`);
});

// ---- start ---------------------------------------------------------------------------
let examples = new Map();        // name -> bytes: the examples, the bundled exercises and their data files
const isExercise = (name) => name.endsWith('.toml');
function offerExamples() {
  const menu = $('examples');
  for (const name of [...examples.keys()].sort()) {
    if (name.endsWith('.asm')) menu.add(new Option(name, name));
  }
  menu.addEventListener('change', () => {
    const name = menu.value;
    menu.value = '';
    if (name) project.openSource(name, examples.get(name), 'example');
  });
  // The bundled exercises, by their titles.
  const exerciseMenu = $('exercises');
  for (const name of [...examples.keys()].filter(isExercise).sort()) {
    const { title, error } = exercises.fields(utf8Decoder.decode(examples.get(name)));
    exerciseMenu.add(new Option(error === '' ? title : name, name));
  }
  exerciseMenu.addEventListener('change', () => {
    const name = exerciseMenu.value;
    exerciseMenu.value = '';
    if (name) exercises.open(utf8Decoder.decode(examples.get(name)), name, 'exercise').catch(() => null);
  });
}

// A link's project or exercise, opened; resolves to true, or false when the
// person cancelled (or the exercise cannot be read).
function openLinked(fromLink) {
  if (!fromLink.exercise) return project.openProject(fromLink);
  const { name, text } = fromLink.exercise;
  return exercises.open(text, name, 'link').then((opened) => {
    if (opened !== null) forgetLink();
    return opened !== null;
  }, () => false);
}

let linked = null;               // the link's project being opened (it may ask first)

ready = (async () => {
  const assets = loadAssets();
  await Promise.all([loadCore(host, embeddedWasm()), assets, openStorage()]);
  const { version, reference } = await assets;
  examples = (await assets).examples;
  startFiles([...examples].filter(([name]) => !name.endsWith('.asm') && !isExercise(name)));
  offerExamples();
  editor.setNames(debugCore.names());
  workbench = createDebugger({
    editor,
    source: () => project.current(),
    switches: () => switches(true),
    dataName: () => $('data-file').value,
    showAssembly: showResult,
    stopTerminal: stopSession,
  });
  $('data-file').addEventListener('change', () => { if (workbench) workbench.dataChanged(); });
  const last = currentName();
  await project.start(last && plainFileName(last, ''), { name: 'count.asm', bytes: examples.get('count.asm') });
  const fromLink = await linkedProject();
  // The link's files are open when the page is ready, unless it asks first.
  if (fromLink) {
    linked = openLinked(fromLink);
    await Promise.race([linked, nextQuestion()]);
  }
  refreshFiles();
  showReference(reference, version);
  editor.setReference(reference);
  if (isSingleFile()) {
    $('reference-link').href = URL.createObjectURL(new Blob([reference], { type: 'text/plain' }));
  }
  // A link pasted into the address of the page already open.
  window.addEventListener('hashchange', async () => {
    const pasted = await linkedProject();
    if (pasted) linked = openLinked(pasted);
  });
  fitLayout();
  window.quamboReadyAt = performance.now();
  document.body.dataset.ready = 'true';
})();

// ---- the script interface -------------------------------------------------------------
installScriptInterface({
  ready,
  setSource: (text, name) => project.setSource(String(text), name),
  source: () => project.current().text,
  assemble,
  run,
  link,
  linked: () => linked,
  showView,
  editor: editor.view,
  workbench: () => workbench,
  check: () => exercises.check(),
  openExercise: (text, name) => exercises.open(String(text), name, 'file'),
  exportExercise: (choice) => exerciseExport.make(choice || {}),
  exerciseLink: (text, name) => makeExerciseLink({ name, text: String(text) }),
});
