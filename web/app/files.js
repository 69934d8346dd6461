// The files of the program's folder: the sources and data files the person
// has (kept across reloads by storage.js) and what the program wrote
// (listings, code files, results: made again, not kept). The Files pane
// lists them with Open, Download and Delete (undone from the notice), takes
// uploads and has a small editor for a data file; the workbench's input menu
// chooses among them. Every name that comes from outside is a plain file name
// in the page's folder, and a file of the person's is never replaced without
// asking (project.js asks).
import { core, fs, path, readBytes, FOLDER } from './core.js';
import { toBytes, utf8Decoder, bytesToByteString, sameBytes } from './bytes.js';
import { plainFileName, checkedFileName, isPlainFileName } from './names.js';
import { showNotice } from './notice.js';
import { keep, forget, keptFiles } from './storage.js';

const $ = (id) => document.getElementById(id);

// A file is a source when its name ends in .asm, else a data file.
export const roleOf = (name) => (/\.asm$/i.test(name) ? 'source' : 'data');

const hooks = {
  openSource: () => {},          // "Open" on a source: (name) shows it in the editor
  removed: () => {},             // a file was deleted: (name)
  restored: () => {},            // a deleted file came back (Undo): (name)
  arrive: async (files) => files, // files from outside: the names they may take (project.js asks)
};
export function setFileHooks(given) { Object.assign(hooks, given); }

export function listFiles() {
  const FS = fs();
  return FS.readdir(FOLDER).filter((n) => n !== '.' && n !== '..')
    .filter((n) => FS.isFile(FS.stat(path(n)).mode))
    .sort()
    .map((name) => ({ name, size: FS.stat(path(name)).size }));
}

export const hasFile = (name) => fs().analyzePath(path(name)).exists;
export const fileBytes = (name) => readBytes(name);

export function download(name, bytes) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// Puts a file of the person's into the folder and keeps it; resolves when
// kept. `exercise`: a source's exercise (storage.js), by default the one it had.
export function putFile(name, bytes, role = roleOf(name), exercise = undefined) {
  fs().writeFile(path(name), bytes);
  return keep(name, bytes, role, exercise);
}

// The folder at the start: the examples' data files (there to be read, as
// beside the examples on disk), then every file kept in the browser.
const exampleNames = new Set();  // the examples' data files, there on every load
export function startFiles(exampleData) {
  for (const [name, bytes] of exampleData) {
    fs().writeFile(path(name), bytes);
    exampleNames.add(name);
  }
  for (const [name, { bytes }] of keptFiles()) fs().writeFile(path(name), bytes);
}

// A kept file that the program wrote over (a run's results named as a data
// file) is kept as it is now.
function keepWhatTheProgramWrote() {
  for (const [name, { bytes, role }] of keptFiles()) {
    if (!hasFile(name)) continue;
    const now = readBytes(name);
    if (!sameBytes(now, bytes)) keep(name, now, role);
  }
}

// The data files a program can read: the person's and the examples', by name.
export function dataFileNames() {
  const kept = keptFiles();
  return listFiles().map((f) => f.name)
    .filter((n) => (kept.has(n) ? kept.get(n).role === 'data' : exampleNames.has(n)));
}

// The data file menu of the workbench: typed input, or one of the files.
function refreshDataChoice(files) {
  const menu = $('data-file');
  const chosen = menu.value;
  menu.length = 1;
  for (const file of files) menu.add(new Option(file.name, file.name));
  menu.value = files.some((f) => f.name === chosen) ? chosen : '';
}
export function chooseData(name) {
  refreshFiles();
  $('data-file').value = name && hasFile(name) ? name : '';
}

export function refreshFiles() {
  if (!core.module) return;
  keepWhatTheProgramWrote();
  const files = listFiles();
  const kept = keptFiles();
  const body = $('files').querySelector('tbody');
  body.textContent = '';
  for (const file of files) {
    const row = body.insertRow();
    row.dataset.name = file.name;
    const name = row.insertCell();
    name.textContent = file.name;
    if (!kept.has(file.name)) {
      const made = document.createElement('span');
      made.className = 'made';
      made.textContent = exampleNames.has(file.name) ? ' (an example\'s)' : ' (made by the program)';
      name.append(made);
    }
    row.insertCell().textContent = String(file.size);
    const actions = row.insertCell();
    for (const [label, act] of [['Open', openFile], ['Download', (n) => download(n, readBytes(n))],
      ['Delete', deleteWithUndo]]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.dataset.action = label.toLowerCase();
      button.setAttribute('aria-label', `${label} ${file.name}`);
      button.addEventListener('click', () => act(file.name));
      actions.append(button);
    }
  }
  refreshDataChoice(files);
}

function openFile(name) {
  if (roleOf(name) === 'source') {
    hooks.openSource(name);
    return;
  }
  $('file-editor').hidden = false;
  $('file-editor').dataset.opened = name;
  $('file-name').value = name;
  $('file-text').value = utf8Decoder.decode(readBytes(name));
  $('file-text').focus();
}

// Deletes a file at once; the notice's Undo puts it back as it was.
function deleteWithUndo(name) {
  const bytes = readBytes(name);
  const wasKept = keptFiles().has(name);
  const { role, exercise } = wasKept ? keptFiles().get(name) : { role: roleOf(name), exercise: null };
  removeFile(name);
  showNotice(`${name} deleted.`, {
    label: 'Undo',
    run() {
      if (wasKept) putFile(name, bytes, role, exercise);
      else fs().writeFile(path(name), bytes);
      refreshFiles();
      hooks.restored(name);
    },
  });
}

function removeFile(name) {
  fs().unlink(path(name));
  forget(name);
  refreshFiles();
  hooks.removed(name);
}

// ---- the script interface's files: a name that is not plain is refused ------
export function writeFile(name, data) {
  const plain = checkedFileName(name);
  const kept = putFile(plain, toBytes(data));
  refreshFiles();
  return kept;
}
export function readFile(name) {
  return bytesToByteString(readBytes(checkedFileName(name)));
}
export function deleteFile(name) {
  removeFile(checkedFileName(name));
}

// Files the person gives (uploads, the file editor): each under the name
// project.js settles (asking when one of the same name is there), or a notice
// why not.
async function takeFiles(files) {
  const placed = await hooks.arrive(files);
  for (const { name, bytes } of placed) {
    try {
      putFile(name, bytes);
    } catch (error) {
      showNotice(`The file ${JSON.stringify(name)} could not be kept: ${error.message}`);
    }
  }
  refreshFiles();
  return placed;
}

$('file-save').addEventListener('click', () => {
  const name = $('file-name').value.trim();
  if (!name) return;
  if (!isPlainFileName(name)) {
    showNotice(`The file ${JSON.stringify(name)} could not be kept: a file name here has no folder in it`);
    return;
  }
  const bytes = toBytes($('file-text').value.replace(/\r?\n/g, '\r\n'));
  // Saving the file that is open again is no clash; another file of that name is.
  if ($('file-editor').dataset.opened === name) {
    putFile(name, bytes);
    refreshFiles();
  } else {
    takeFiles([{ name, bytes }]).then((placed) => {
      if (placed.length === 0) return;
      $('file-name').value = placed[0].name;
      $('file-editor').dataset.opened = placed[0].name;
    });
  }
});
$('file-name').addEventListener('input', () => { delete $('file-editor').dataset.opened; });
$('file-close').addEventListener('click', () => { $('file-editor').hidden = true; });
$('new-file').addEventListener('click', () => {
  $('file-editor').hidden = false;
  delete $('file-editor').dataset.opened;
  $('file-name').value = 'data.txt';
  $('file-text').value = '';
  $('file-name').focus();
});
$('upload').addEventListener('click', () => $('upload-file').click());
$('upload-file').addEventListener('change', async (event) => {
  const files = [];
  for (const file of event.target.files) {
    const name = plainFileName(file.name, '');
    if (!name) {
      showNotice(`The file ${JSON.stringify(file.name)} could not be kept: it has no plain file name`);
      continue;
    }
    files.push({ name, bytes: new Uint8Array(await file.arrayBuffer()) });
  }
  event.target.value = '';
  await takeFiles(files);
});
