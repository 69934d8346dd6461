// The files the page keeps across reloads: every source and data file, by
// name, in the browser's IndexedDB (database "quambo", store "files", one
// record {name, bytes, role} a file; role 'source' or 'data'; a source opened
// from an exercise also has `exercise`, the exercise and its last check, as
// exercise.js makes it). What the program writes (listings, code files,
// results) is not kept: it is made again.
//
// A change is written at once, and the file counts as kept when IndexedDB
// says the write is done. When the page is hidden or left, the changes not
// yet done are also put into localStorage at once (the journal): a write
// begun as a page goes may never end. The next load writes the journal into
// IndexedDB. Where IndexedDB cannot be opened (some browsers on a file://
// page, a private window), localStorage holds the files themselves.
//
// A file larger than kKeepLimit, or one the browser refuses (storage full,
// turned off), is not kept: the notice says so, and leaving the page asks
// first while it is not.
import { bytesToByteString, sameBytes } from './bytes.js';
import { showNotice } from './notice.js';

export const kKeepLimit = 8 * 1024 * 1024;
const kDatabase = 'quambo';
const kStore = 'files';
const kJournal = 'quambo.journal';
const kFilePrefix = 'quambo.file.';       // the localStorage backend's keys
const kCurrent = 'quambo.current';        // the source the editor shows
const kOldSource = 'quambo.source';       // what an older page kept: one source
const kOldName = 'quambo.name';

const byteString = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

// A record as the backends keep it: `exercise` only where there is one.
const recordOf = (name, { bytes, role, exercise }) => (exercise ? { name, role, bytes, exercise }
  : { name, role, bytes });

// ---- the two backends: {all(), put(record), remove(name)} ------------------
function request(r) {
  return new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

async function indexedDbBackend() {
  const open = indexedDB.open(kDatabase, 1);
  open.onupgradeneeded = () => open.result.createObjectStore(kStore, { keyPath: 'name' });
  const db = await request(open);
  const done = (transaction) => new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error || new Error('the write was abandoned'));
  });
  return {
    kind: 'IndexedDB',
    all: () => request(db.transaction(kStore).objectStore(kStore).getAll()),
    put(record) {
      const transaction = db.transaction(kStore, 'readwrite');
      transaction.objectStore(kStore).put(record);
      return done(transaction);
    },
    remove(name) {
      const transaction = db.transaction(kStore, 'readwrite');
      transaction.objectStore(kStore).delete(name);
      return done(transaction);
    },
  };
}

function localStorageBackend() {
  localStorage.setItem(`${kFilePrefix}?`, '');  // throws where local storage is turned off
  localStorage.removeItem(`${kFilePrefix}?`);
  return {
    kind: 'localStorage',
    async all() {
      const records = [];
      for (let i = 0; i < localStorage.length; i += 1) {
        const key = localStorage.key(i);
        if (!key.startsWith(kFilePrefix)) continue;
        const { role, data, exercise } = JSON.parse(localStorage.getItem(key));
        records.push({ name: key.slice(kFilePrefix.length), role, bytes: byteString(data), exercise });
      }
      return records;
    },
    async put({ name, role, bytes, exercise }) {
      localStorage.setItem(kFilePrefix + name, JSON.stringify({ role, data: bytesToByteString(bytes), exercise }));
    },
    async remove(name) { localStorage.removeItem(kFilePrefix + name); },
  };
}

// ---- the kept files ----------------------------------------------------------
const kept = new Map();         // name -> {bytes, role, exercise}: the files as the page has them
const writing = new Map();      // name -> the change not yet done: {bytes, role, exercise} or null (removed)
const refused = new Map();      // name -> why the file is not kept
const beforeJournal = [];       // called before the journal is written (a source typed just now)
let backend = null;

export const keptFiles = () => kept;
export const storageKind = () => (backend ? backend.kind : 'none');

function say(name, why) {
  refused.set(name, why);
  showNotice(`The file ${JSON.stringify(name)} could not be kept in this browser (${why}); `
    + 'a reload would bring back what was kept of it before, if anything. Download it to keep it.');
}

// Writes the change of `name` to the backend; `change` is what `writing` held.
async function write(name, change) {
  try {
    if (!backend) throw new Error('no storage in this browser here');
    if (change === null) await backend.remove(name);
    else await backend.put(recordOf(name, change));
    if (writing.get(name) === change) {
      writing.delete(name);
      refused.delete(name);
      if (writing.size === 0 && journalled.size > 0) dropJournal();
    }
  } catch (error) {
    if (writing.get(name) === change) say(name, `${error.name || 'Error'}: ${error.message}`);
  }
}

// Keeps `bytes` as the file `name` (`role` 'source' or 'data'; `exercise` the
// source's exercise, by default the one it had); resolves when it is kept (or
// refused, with the notice; a file too large to keep leaves the version kept
// before, if any, in the storage).
export function keep(name, bytes, role, exercise = kept.get(name)?.exercise ?? null) {
  const change = { bytes: Uint8Array.from(bytes), role, exercise };
  kept.set(name, change);
  if (bytes.length > kKeepLimit) {
    writing.delete(name);
    say(name, `${bytes.length} bytes, more than the ${kKeepLimit} kept for a file`);
    return Promise.resolve();
  }
  writing.set(name, change);
  return write(name, change);
}

export function forget(name) {
  kept.delete(name);
  refused.delete(name);
  writing.set(name, null);
  return write(name, null);
}

// The names of the files a reload would lose or bring back as they were
// before: refused, or their change not yet done and not in the journal.
export function unkept() {
  const waiting = [...writing].filter(([name, change]) => journalled.get(name) !== change).map(([name]) => name);
  return [...new Set([...refused.keys(), ...waiting])];
}

// ---- the journal -------------------------------------------------------------
let journalled = new Map();     // name -> the change the journal holds for it

// Every change is done: a journal from before would only undo later ones.
function dropJournal() {
  journalled = new Map();
  try {
    localStorage.removeItem(kJournal);
  } catch (error) {
    // No local storage, no journal.
  }
}

function writeJournal() {
  for (const f of beforeJournal) f();
  const entries = [...writing].map(([name, change]) => (change === null ? { name, removed: true }
    : { name, role: change.role, data: bytesToByteString(change.bytes), exercise: change.exercise }));
  try {
    if (entries.length === 0) localStorage.removeItem(kJournal);
    else localStorage.setItem(kJournal, JSON.stringify(entries));
    journalled = new Map(writing);
  } catch (error) {
    journalled = new Map();
  }
}

// `f` is called before the journal is written, to hand over what it holds.
export const beforeLeaving = (f) => beforeJournal.push(f);

window.addEventListener('pagehide', writeJournal);
document.addEventListener('visibilitychange', () => { if (document.visibilityState === 'hidden') writeJournal(); });
window.addEventListener('beforeunload', (event) => {
  writeJournal();
  if (unkept().length > 0) {
    event.preventDefault();
    event.returnValue = '';
  }
});

// ---- loading -------------------------------------------------------------------
function readJournal() {
  try {
    return JSON.parse(localStorage.getItem(kJournal) || '[]');
  } catch (error) {
    return [];
  }
}

// Opens the storage and gives the kept files (Map name -> {bytes, role});
// the journal and an older page's source are written into it first.
export async function openStorage() {
  try {
    backend = await indexedDbBackend();
  } catch (error) {
    try {
      backend = localStorageBackend();
    } catch (second) {
      backend = null;
      showNotice('This browser keeps no files for this page here: download your files to keep them.');
    }
  }
  if (backend) {
    try {
      for (const { name, bytes, role, exercise } of await backend.all()) {
        kept.set(name, { bytes: new Uint8Array(bytes), role, exercise: exercise ?? null });
      }
    } catch (error) {
      showNotice(`The files kept in this browser could not be read (${error.message}).`);
    }
  }
  const journal = readJournal();
  const writes = [];
  for (const entry of journal) {
    if (entry.removed) {
      kept.delete(entry.name);
      writes.push(forget(entry.name));
    } else {
      writes.push(keep(entry.name, byteString(entry.data), entry.role, entry.exercise ?? null));
    }
  }
  try {
    const oldSource = localStorage.getItem(kOldSource);
    if (oldSource !== null) {
      const name = localStorage.getItem(kOldName) || 'prog.asm';
      const bytes = new TextEncoder().encode(oldSource);
      if (!kept.has(name) || !sameBytes(kept.get(name).bytes, bytes)) writes.push(keep(name, bytes, 'source'));
      if (localStorage.getItem(kCurrent) === null) localStorage.setItem(kCurrent, name);
    }
    await Promise.all(writes);
    if (journal.length > 0 && unkept().length === 0) localStorage.removeItem(kJournal);
    localStorage.removeItem(kOldSource);
    localStorage.removeItem(kOldName);
  } catch (error) {
    // No local storage: nothing of an older page to bring over.
  }
  return kept;
}

// The name of the source the editor showed last (null: none).
export function currentName() {
  try {
    return localStorage.getItem(kCurrent);
  } catch (error) {
    return null;
  }
}
export function setCurrentName(name) {
  try {
    localStorage.setItem(kCurrent, name);
  } catch (error) {
    // Without local storage the page opens its first source next time.
  }
}
