// The files of the program's folder: the list with Open, Download and Delete,
// uploads, a small editor for a data file, and the choice of a data file for
// the workbench's input. Every name that comes from outside is a plain file
// name in the page's folder.
import { core, fs, path, readBytes, FOLDER } from './core.js';
import { toBytes, utf8Decoder, bytesToByteString } from './bytes.js';
import { plainFileName, checkedFileName, isPlainFileName } from './names.js';
import { showNotice } from './notice.js';

const $ = (id) => document.getElementById(id);

export function listFiles() {
  const FS = fs();
  return FS.readdir(FOLDER).filter((n) => n !== '.' && n !== '..')
    .filter((n) => FS.isFile(FS.stat(path(n)).mode))
    .sort()
    .map((name) => ({ name, size: FS.stat(path(name)).size }));
}

export function download(name, bytes) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// The data file menu of the workbench: typed input, or one of the files.
function refreshDataChoice(files) {
  const menu = $('data-file');
  const chosen = menu.value;
  menu.length = 1;
  for (const file of files) menu.add(new Option(file.name, file.name));
  menu.value = files.some((f) => f.name === chosen) ? chosen : '';
}

export function refreshFiles() {
  if (!core.module) return;
  const files = listFiles();
  const body = $('files').querySelector('tbody');
  body.textContent = '';
  for (const file of files) {
    const row = body.insertRow();
    row.dataset.name = file.name;
    row.insertCell().textContent = file.name;
    row.insertCell().textContent = String(file.size);
    const actions = row.insertCell();
    for (const [label, act] of [['Open', openFile], ['Download', (n) => download(n, readBytes(n))],
      ['Delete', deleteFile]]) {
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
  $('file-editor').hidden = false;
  $('file-name').value = name;
  $('file-text').value = utf8Decoder.decode(readBytes(name));
}

// Writes a file of the page's folder; a name that is not plain is refused.
export function writeFile(name, data) {
  fs().writeFile(path(checkedFileName(name)), toBytes(data));
  refreshFiles();
}
export function readFile(name) {
  return bytesToByteString(readBytes(checkedFileName(name)));
}
export function deleteFile(name) {
  fs().unlink(path(checkedFileName(name)));
  refreshFiles();
}

// A file the person gives (an upload, the file editor): kept, or a notice why not.
function keepFile(name, data) {
  try {
    writeFile(name, data);
    return true;
  } catch (error) {
    showNotice(`The file ${JSON.stringify(name)} could not be kept: ${error.message}`);
    return false;
  }
}

$('file-save').addEventListener('click', () => {
  const name = $('file-name').value.trim();
  if (!name) return;
  if (!isPlainFileName(name)) {
    showNotice(`The file ${JSON.stringify(name)} could not be kept: a file name here has no folder in it`);
    return;
  }
  keepFile(name, $('file-text').value.replace(/\n/g, '\r\n'));
});
$('file-close').addEventListener('click', () => { $('file-editor').hidden = true; });
$('new-file').addEventListener('click', () => {
  $('file-editor').hidden = false;
  $('file-name').value = 'data.txt';
  $('file-text').value = '';
  $('file-name').focus();
});
$('upload').addEventListener('click', () => $('upload-file').click());
$('upload-file').addEventListener('change', async (event) => {
  for (const file of event.target.files) {
    const name = plainFileName(file.name, '');
    if (!name) {
      showNotice(`The file ${JSON.stringify(file.name)} could not be kept: it has no plain file name`);
      continue;
    }
    keepFile(name, new Uint8Array(await file.arrayBuffer()));
  }
  event.target.value = '';
});
