// The project: the source in the editor (one of the folder's files, put into
// the folder and kept as it is typed), its data files and the switches; and
// how files come in from outside (an example, New, a file from disk, an
// upload, a link, an exercise's starter). Each comes in as a new file: one of the same name with
// other contents is replaced only when the person says so, else the newcomer
// takes a free name beside it.
import { utf8, utf8Decoder, sameBytes } from './bytes.js';
import { ask } from './dialog.js';
import { putFile, hasFile, fileBytes, listFiles, refreshFiles, setFileHooks, chooseData } from './files.js';
import { keptFiles, setCurrentName, beforeLeaving } from './storage.js';
import { forgetLink } from './link.js';
import { showNotice } from './notice.js';

const $ = (id) => document.getElementById(id);
const kTypingDelayMs = 300;      // a source being typed is put into the folder this often at most
const kSwitchBoxes = [['/Q', 'switch-q'], ['/R', 'switch-r'], ['/T', 'switch-t']];

// "name-2.ext", "name-3.ext", ...: the first that `taken` does not hold.
function freeName(name, taken) {
  const dot = name.lastIndexOf('.');
  const [base, extension] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
  for (let i = 2; ; i += 1) {
    const candidate = `${base}-${i}${extension}`;
    if (!taken.has(candidate)) return candidate;
  }
}

const listOf = (names) => (names.length === 1 ? names[0]
  : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`);

// `editor`: the source editor (editor.js); `replaced()`: called when another
// source is shown.
export function createProject({ editor, replaced }) {
  let name = 'prog.asm';         // the source's file name
  let text = '';                 // its text exactly (the editor shows line ends as lines)
  let typedSince = false;        // typed since it was last put into the folder
  let timer = null;
  let removedCurrent = null;     // the source deleted while shown, until another is shown

  // Puts the source as typed into the folder (and so into the storage).
  function putSource() {
    clearTimeout(timer);
    timer = null;
    if (!typedSince) return Promise.resolve();
    typedSince = false;
    return putFile(name, utf8.encode(text), 'source');
  }
  beforeLeaving(putSource);

  // Typing makes the source newer than a link in the address: a reload opens
  // it as it is, not the link.
  function typed(newText) {
    forgetLink();
    text = newText;
    typedSince = true;
    if (timer === null) timer = setTimeout(putSource, kTypingDelayMs);
  }

  function show(fileName, fileText) {
    clearTimeout(timer);
    timer = null;
    typedSince = false;
    name = fileName;
    text = fileText;
    removedCurrent = null;
    editor.setText(text);
    $('source-name').textContent = name;
    setCurrentName(name);
    replaced();
  }
  const showFile = (fileName) => show(fileName, utf8Decoder.decode(fileBytes(fileName)));

  // The names `files` ([{name, bytes}]) may take: their own, or free ones
  // beside the person's files of the same names with other contents, or
  // theirs replacing those, as the person answers. Gives [{name, bytes,
  // from}] (`from` the name it came with), [] for Cancel. `what` names where
  // they come from.
  async function settleNames(files, what) {
    await putSource();
    const own = files.map((f) => ({ ...f, from: f.name }));
    const clashes = files.filter((f) => hasFile(f.name) && !sameBytes(fileBytes(f.name), f.bytes));
    if (clashes.length === 0) return own;
    const taken = new Set([...listFiles().map((f) => f.name), ...files.map((f) => f.name)]);
    const renamed = new Map();
    for (const file of clashes) {
      const free = freeName(file.name, taken);
      taken.add(free);
      renamed.set(file.name, free);
    }
    const names = clashes.map((f) => f.name);
    const answer = await ask({
      title: names.length === 1 ? `${names[0]} is here already` : 'These files are here already',
      text: `Your ${listOf(names)} ${names.length === 1 ? 'has' : 'have'} other contents than the ${what}'s. `
        + `Open the ${what}'s beside yours as ${listOf([...renamed.values()])}, or replace yours?`,
      choices: [
        { label: `Open as ${listOf([...renamed.values()])}`, value: 'beside' },
        { label: `Replace mine`, value: 'replace' },
        { label: 'Cancel', value: 'cancel' },
      ],
    });
    if (answer === 'cancel') return [];
    if (answer === 'replace') return own;
    return own.map((f) => ({ ...f, name: renamed.get(f.from) || f.from }));
  }

  // A source from outside (an example, a file from disk, an exercise's
  // starter with `exercise`, the exercise to keep with it), shown in the
  // editor; resolves to its name, or null when the person cancelled.
  async function openSource(fileName, bytes, what, exercise = undefined) {
    const [placed] = await settleNames([{ name: fileName, bytes }], what);
    if (!placed) return null;
    if (exercise !== undefined || !hasFile(placed.name) || !sameBytes(fileBytes(placed.name), bytes)) {
      await putFile(placed.name, bytes, 'source', exercise);
    }
    show(placed.name, utf8Decoder.decode(bytes));
    refreshFiles();
    return placed.name;
  }

  // New: an empty source under a name not taken (an empty prog.asm is reused).
  function newSource() {
    putSource();
    let fileName = 'prog.asm';
    if (hasFile(fileName) && fileBytes(fileName).length > 0) {
      fileName = freeName(fileName, new Set(listFiles().map((f) => f.name)));
    }
    const kept = putFile(fileName, new Uint8Array(0), 'source');
    show(fileName, '');
    refreshFiles();
    return kept;
  }

  // A link's project: its files beside (or over) the person's, its switches
  // and its input; resolves to false when the person cancelled.
  async function openProject(project) {
    const source = { name: project.source.name, bytes: utf8.encode(project.source.text) };
    const placed = await settleNames([source, ...project.files.filter((f) => f.name !== source.name)], 'link');
    if (placed.length === 0) return false;
    const nameOf = new Map(placed.map((f) => [f.from, f.name]));
    for (const [i, file] of placed.entries()) await putFile(file.name, file.bytes, i === 0 ? 'source' : 'data');
    show(placed[0].name, project.source.text);
    if (project.switches !== null) {
      for (const [key, id] of kSwitchBoxes) $(id).checked = project.switches.includes(key);
    }
    if (project.input !== null) chooseData(nameOf.get(project.input) || project.input);
    else refreshFiles();
    if (project.dropped.length) {
      showNotice(`The link's files ${project.dropped.map((n) => JSON.stringify(n)).join(', ')} have no plain file name; `
        + 'they were left out.');
    }
    forgetLink();
    return true;
  }

  // What a link carries: the source, the data files kept, the switches, the input.
  function project() {
    const files = [...keptFiles()].filter(([n, f]) => f.role === 'data' && n !== name).map(([fileName, f]) => ({
      name: fileName, bytes: hasFile(fileName) ? fileBytes(fileName) : f.bytes,
    }));
    return {
      source: { name, text },
      files,
      switches: kSwitchBoxes.filter(([, id]) => $(id).checked).map(([key]) => key),
      input: $('data-file').value,
    };
  }

  // The source shown when the page starts: the one shown last, else the first
  // kept source, else `fallback` ({name, bytes}: an example).
  async function start(lastName, fallback) {
    const sources = [...keptFiles()].filter(([, f]) => f.role === 'source').map(([n]) => n).sort();
    if (lastName && keptFiles().has(lastName)) showFile(lastName);
    else if (sources.length > 0) showFile(sources[0]);
    else await openSource(fallback.name, fallback.bytes, 'example');
  }

  setFileHooks({
    openSource: (fileName) => { putSource(); showFile(fileName); },
    arrive: (files) => settleNames(files, 'upload'),
    removed(fileName) {
      if (fileName !== name) return;
      typedSince = false;
      const others = listFiles().map((f) => f.name).filter((n) => keptFiles().get(n)?.role === 'source');
      if (others.length > 0) showFile(others[0]);
      else newSource();
      removedCurrent = fileName;
    },
    restored(fileName) {
      if (fileName === removedCurrent) showFile(fileName);
    },
  });

  return {
    current: () => ({ name, text }),
    typed,
    putSource,
    // The script interface's source: put and shown, replacing a file of that name.
    setSource(newText, fileName) {
      const kept = putFile(fileName, utf8.encode(newText), 'source');
      show(fileName, newText);
      refreshFiles();
      return kept;
    },
    openSource,
    newSource,
    openProject,
    project,
    start,
  };
}
