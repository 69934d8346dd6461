// The program itself (quambo.js and quambo.wasm, the same C++ as the
// command-line tool) and the page's ways into it: a run as a script would make
// it, an assembly, and the debugging session's calls. Everything the machine
// and the assembler do happens in there; this module only moves text and
// numbers across.
import { bytesToByteString, toBytes, utf8 } from './bytes.js';

export const FOLDER = '/files';  // the program's current folder in the in-page file system

export const core = {
  module: null,                  // the program's module once loaded
  streamSink: null,              // where the program's standard output and error lines go
  lastScriptMilliseconds: 0,     // the core's share of the last assembly or script, for the bench
};

export const path = (name) => `${FOLDER}/${name}`;
export const fs = () => core.module.FS;

// The page's file system keeps each file in one block of memory and, past
// 1 MB, grows it by an eighth at a time, copying the whole file each time:
// a 3 MB listing was copied about ten times while it was written. Doubling
// the block copies it two or three times.
function growFilesByDoubling(FS) {
  const memfs = FS.filesystems && FS.filesystems.MEMFS;
  if (!memfs || typeof memfs.expandFileStorage !== 'function') return;
  const expand = memfs.expandFileStorage;
  memfs.expandFileStorage = (node, wanted) => {
    const have = node.contents ? node.contents.length : 0;
    expand.call(memfs, node, wanted > have ? Math.max(wanted, have * 2) : wanted);
  };
}

// Loads the program with `host` as its terminal (terminal.js). Standard input
// is empty: a script's run reads no keyboard (and never the browser's prompt,
// which is what standard input would otherwise be). `wasm`: the program's
// WebAssembly when the page carries it, else null (it is fetched).
export async function loadCore(host, wasm) {
  const toSink = (line) => { if (core.streamSink) core.streamSink(line); };
  const options = { page: host, print: toSink, printErr: toSink, stdin: () => null };
  if (wasm) options.wasmBinary = wasm;
  core.module = await createQuambo(options);
  const FS = fs();
  growFilesByDoubling(FS);
  FS.mkdir(FOLDER);
  FS.chdir(FOLDER);
}

export function readBytes(name) {
  return fs().readFile(path(name));
}

// The names of the files written while `action` runs, in the order they were
// opened (a file made beside another and renamed over it counts under its
// final name).
function filesWritten(action) {
  const written = [];
  const FS = fs();
  const base = (p) => p.slice(p.lastIndexOf('/') + 1);
  const { open, rename } = FS;
  FS.open = function (name, flags, ...rest) {
    const stream = open.call(this, name, flags, ...rest);
    const mode = typeof flags === 'string' ? flags : (flags & 3);
    if (mode === 1 || mode === 2 || mode === 'w' || mode === 'w+' || mode === 'a') {
      written.push(base(stream.path));
    }
    return stream;
  };
  FS.rename = function (from, to) {
    rename.call(this, from, to);
    const at = written.indexOf(base(from));
    if (at >= 0) written[at] = base(to);
  };
  try {
    action();
  } finally {
    FS.open = open;
    FS.rename = rename;
  }
  return written;
}

// Calls `call` (a call of the program that may write files and print lines)
// and gathers what it did: its result, the lines of its standard streams and
// the files it wrote.
function gathered(call) {
  const streams = [];
  core.streamSink = (line) => streams.push(line);
  let result;
  let written;
  const start = performance.now();
  try {
    written = filesWritten(() => { result = call(); });
    core.lastScriptMilliseconds = performance.now() - start;
  } finally {
    core.streamSink = null;
  }
  return { result, streams, written };
}

// Runs `quambo ARGS` as a script would, with no terminal and no input: its
// status, what it wrote (console, standard output and error, in order of
// kind), the lines of its standard streams and the files it wrote.
export function runScript(args) {
  const { result: status, streams, written } = gathered(
    () => core.module.ccall('quambo_script', 'number', ['string'], [args.join('\n')]));
  const output = core.module.UTF8ToString(core.module._quambo_output()) + streams.map((l) => `${l}\n`).join('');
  return { status, output, streams, written };
}

// What an assembly left: the listing and the code file (byte strings, empty
// when not written) and their names.
function assemblyFiles(written) {
  const [listingName, codeName] = written;
  const FS = fs();
  const read = (name) => (name && FS.analyzePath(path(name)).exists ? bytesToByteString(readBytes(name)) : '');
  return { listing: read(listingName), code: read(codeName), listingName, codeName };
}

const switchList = (switches) => switches.split(/\s+/).filter((s) => s !== '');

// Assembles `source` as `quambo NAME SWITCHES /A` does.
export function assembleSource(name, source, switches) {
  fs().writeFile(path(name), toBytes(source));
  const { status, output, streams, written } = runScript([name, ...switchList(switches), '/A']);
  return { status, output, streams, ...assemblyFiles(written) };
}

// ---- the debugging session --------------------------------------------------
// Each call that gives a state gives the core's JSON text of it.
const json = (pointer) => JSON.parse(core.module.UTF8ToString(pointer));
const call = (name, returns, types, args) => core.module.ccall(name, returns, types, args);
const int32Bytes = (numbers) => new Uint8Array(Int32Array.from(numbers).buffer);

export const debugCore = {
  available: () => core.module !== null && typeof core.module._quambo_debug_start === 'function',
  // Assembles `source` as an assembly with /A does and loads it, with its input
  // from the file `dataName` ('' for typed input): the state (or {status:
  // 'failed', exitStatus, report}), and what the assembly printed and wrote.
  start(name, source, switches, dataName) {
    fs().writeFile(path(name), toBytes(source));
    const { result, streams, written } = gathered(() => call('quambo_debug_start', 'number',
      ['string', 'string', 'string'], [name, switchList(switches).join(' '), dataName || '']));
    const output = core.module.UTF8ToString(core.module._quambo_output()) + streams.map((l) => `${l}\n`).join('');
    return { state: json(result), streams, output, ...assemblyFiles(written) };
  },
  state: () => json(call('quambo_debug_state', 'number', [], [])),
  step: (n) => json(call('quambo_debug_step', 'number', ['number'], [n])),
  back: (n) => json(call('quambo_debug_back', 'number', ['number'], [n])),
  goto: (step) => json(call('quambo_debug_goto', 'number', ['number'], [step])),
  run: (maxSteps, sliceMs) => json(call('quambo_debug_run', 'number', ['number', 'number'], [maxSteps, sliceMs])),
  setBreakpoints: (lines) => call('quambo_debug_set_breakpoints', null, ['array', 'number'],
    [int32Bytes(lines), lines.length]),
  input: (bytes) => call('quambo_debug_input', null, ['array', 'number'], [bytes, bytes.length]),
  // The output bytes so far: a view into the core's memory, valid until its next call.
  output() {
    const M = core.module;
    const lengthAt = M._malloc(4);
    try {
      const at = M._quambo_debug_output(lengthAt);
      const length = M.HEAP32[lengthAt >> 2];
      return M.HEAPU8.subarray(at, at + length);
    } finally {
      M._free(lengthAt);
    }
  },
  lineOf: (address) => call('quambo_debug_line_of', 'number', ['number'], [address]),
  trace: (fromStep, count) => json(call('quambo_debug_trace', 'number', ['number', 'number'], [fromStep, count])),
  find: (text, fromStep, forward) => call('quambo_debug_find', 'number', ['string', 'number', 'number'],
    [text, fromStep, forward ? 1 : 0]),
  places: () => json(call('quambo_debug_places', 'number', [], [])),
  names: () => (typeof core.module._quambo_names === 'function'
    ? json(call('quambo_names', 'number', [], [])) : { mnemonics: [], directives: [] }),
};

// ---- exercises ----------------------------------------------------------------
// The exercise file's text goes in whole; a data_file it names is read from the
// page's folder. The names in its errors are the core's "exercise.toml".

// Calls `name` with the texts as NUL-terminated UTF-8 in blocks of the heap
// (ccall's strings go on the stack, which a long source would overflow) and
// gives its JSON answer, parsed.
function callWithTexts(name, texts) {
  const M = core.module;
  const blocks = texts.map((text) => {
    const bytes = utf8.encode(text);
    const at = M._malloc(bytes.length + 1);
    M.HEAPU8.set(bytes, at);
    M.HEAPU8[at + bytes.length] = 0;
    return at;
  });
  try {
    return json(M.ccall(name, 'number', blocks.map(() => 'number'), blocks));
  } finally {
    for (const at of blocks) M._free(at);
  }
}

export const exerciseCore = {
  // {title, statement, starter, error}: what the page shows of it (error '' when it reads).
  fields: (exerciseText) => callWithTexts('quambo_exercise_fields', [exerciseText]),
  // The JSON of `quambo --check EXERCISE NAME --report json` for the source
  // `text`, parsed; {error} for an exercise that cannot be read.
  check: (exerciseText, name, text) => callWithTexts('quambo_check', [exerciseText, name, text]),
};
