// The QUAMBO page: the workbench (the editor beside the machine, stepping
// forwards and back) and the classic terminal, around the program itself
// (quambo.js and quambo.wasm, the same C++ as the command-line tool).
// Everything the program does happens in the program; the page moves text
// between it and the screen.
import { loadCore, assembleSource, readBytes, fs, path, debugCore } from './core.js';
import { utf8, utf8Decoder } from './bytes.js';
import { createEditor } from './editor.js';
import { showAssembly, onMessageClick } from './listing.js';
import { createDebugger } from './debugger.js';
import { host, fitTerminal, startSession, stopSession, onWaiting } from './terminal.js';
import { refreshFiles, download } from './files.js';
import { makeLink, linkedSource } from './link.js';
import { keepSource, keptSource } from './store.js';
import { plainFileName } from './names.js';
import { installScriptInterface } from './script.js';

const $ = (id) => document.getElementById(id);

// ---- the source ----------------------------------------------------------------
let source = '';                 // the source exactly (the editor shows its line ends as lines)
let sourceName = 'prog.asm';
let workbench = null;            // the debugger, once made

const editor = createEditor($('source'), {
  change(text) {
    source = text;
    keepSource(source, sourceName);
    if (workbench) workbench.sourceChanged();
  },
  assemble: () => assemble(switches(false)),
  breakpoints: (lines) => { if (workbench) workbench.breakpointsChanged(lines); },
});

function showSource() {
  editor.setText(source);
  $('source-name').textContent = sourceName;
}

function setSource(text, name = 'prog.asm') {
  source = String(text);
  sourceName = name || 'prog.asm';
  showSource();
  keepSource(source, sourceName, { atOnce: true });
  if (workbench) workbench.sourceReplaced();
}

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
  const locations = showAssembly(result, switchText, sourceName);
  editor.setDiagnostics(locations);
  lastAssembly = result;
  refreshFiles();
}

let ready = null;

async function assemble(switchText = '') {
  await ready;
  await stopSession();
  if (workbench) workbench.pause();
  const result = assembleSource(sourceName, source, switchText);
  showResult(result, switchText);
  return { status: result.status, listing: result.listing, code: result.code };
}

async function run(switchText = '') {
  await ready;
  const result = await assemble(switchText);
  showView('classic');
  const args = [sourceName, ...switchText.split(/\s+/).filter((s) => s !== '')];
  const done = startSession(args, refreshFiles);
  return { status: result.status, done };
}

onMessageClick((line, column) => editor.gotoLine(line, column));
onWaiting(refreshFiles);

// ---- the two views: the workbench and the classic terminal ------------------------
function showView(name) {
  for (const [tab, panel] of [['tab-workbench', 'workbench'], ['tab-classic', 'classic']]) {
    const chosen = panel === name;
    $(tab).setAttribute('aria-selected', String(chosen));
    $(tab).tabIndex = chosen ? 0 : -1;
    $(panel).hidden = !chosen;
  }
  if (name === 'classic') fitTerminal();
}
$('tab-workbench').addEventListener('click', () => showView('workbench'));
$('tab-classic').addEventListener('click', () => showView('classic'));

// ---- buttons -----------------------------------------------------------------------
$('assemble').addEventListener('click', () => assemble(switches(false)));
$('run').addEventListener('click', () => run(switches(true)));
document.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && (event.ctrlKey || event.metaKey) && !event.defaultPrevented) {
    event.preventDefault();
    assemble(switches(false));
  }
});
$('new').addEventListener('click', () => setSource('', 'prog.asm'));
$('open').addEventListener('click', () => $('open-file').click());
$('open-file').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  if (file) setSource(utf8Decoder.decode(await file.arrayBuffer()), plainFileName(file.name));
  event.target.value = '';
});
$('save').addEventListener('click', () => download(sourceName, utf8.encode(source)));
$('download-listing').addEventListener('click', () => {
  if (lastAssembly && lastAssembly.listingName) download(lastAssembly.listingName, readBytes(lastAssembly.listingName));
});
$('download-code').addEventListener('click', () => {
  if (lastAssembly && lastAssembly.codeName) download(lastAssembly.codeName, readBytes(lastAssembly.codeName));
});
$('link').addEventListener('click', async () => {
  const url = await makeLink(source, sourceName);
  try { await navigator.clipboard.writeText(url); } catch (e) { /* the address bar has it */ }
});
$('about-button').addEventListener('click', () => $('about').showModal());

// ---- start ---------------------------------------------------------------------------
// The examples, fetched whole while the page loads: the page needs no network
// afterwards.
const examples = new Map();  // name -> bytes
async function loadExamples() {
  const list = await (await fetch('examples/index.json')).json();
  await Promise.all(list.map(async (name) => {
    examples.set(name, new Uint8Array(await (await fetch(`examples/${name}`)).arrayBuffer()));
  }));
  const menu = $('examples');
  for (const name of list) {
    if (name.endsWith('.asm')) menu.add(new Option(name, name));
  }
  menu.addEventListener('change', () => {
    if (!menu.value) return;
    setSource(utf8Decoder.decode(examples.get(menu.value)), menu.value);
    menu.value = '';
  });
}

ready = (async () => {
  const texts = Promise.all(['version.txt', 'instructions.md'].map(async (name) => (await fetch(name)).text()));
  await Promise.all([loadCore(host), loadExamples()]);
  // The examples' data files are there to be read, as beside the examples on disk.
  for (const [name, bytes] of examples) {
    if (!name.endsWith('.asm')) fs().writeFile(path(name), bytes);
  }
  editor.setNames(debugCore.names());
  workbench = createDebugger({
    editor,
    source: () => ({ name: sourceName, text: source }),
    switches: () => switches(true),
    dataName: () => $('data-file').value,
    showAssembly: showResult,
    stopTerminal: stopSession,
  });
  $('data-file').addEventListener('change', () => { if (workbench) workbench.dataChanged(); });
  const linked = await linkedSource();
  const kept = keptSource();
  if (linked) {
    setSource(linked.text, linked.name);
  } else if (kept) {
    source = kept.text;
    sourceName = plainFileName(kept.name);
    showSource();
  } else {
    setSource(utf8Decoder.decode(examples.get('count.asm')), 'count.asm');
  }
  refreshFiles();
  fitTerminal();
  const [version, reference] = await texts;
  $('version').textContent = version.trim();
  $('instructions').textContent = reference;
  editor.setReference(reference);
  window.quamboReadyAt = performance.now();
  document.body.dataset.ready = 'true';
})();

// ---- the script interface -------------------------------------------------------------
installScriptInterface({
  ready,
  setSource,
  source: () => source,
  assemble,
  run,
  link: () => makeLink(source, sourceName),
  showView,
  editor: editor.view,
  workbench: () => workbench,
});
