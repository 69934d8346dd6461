// The QUAMBO page: the editor, the listing, the terminal widget and the file
// list around the program itself (quambo.js and quambo.wasm, the same C++ as
// the command-line tool). Everything the program does happens in the program;
// this script only moves text between it and the page.
'use strict';

(() => {
  const FOLDER = '/files';             // the program's current folder in the in-page file system
  const STORE_SOURCE = 'quambo.source';
  const STORE_NAME = 'quambo.name';
  const $ = (id) => document.getElementById(id);

  // ---- bytes and text ----------------------------------------------------
  const utf8 = new TextEncoder();
  const utf8Decoder = new TextDecoder();
  // A byte string: one character per byte (what the script interface hands out).
  function bytesToByteString(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    }
    return text;
  }
  function toBytes(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    return utf8.encode(String(data));
  }

  // ---- the program ---------------------------------------------------------
  let core = null;                 // the program's module once loaded
  let session = null;              // the running program: {done: Promise<status>}
  let stopAsked = false;           // the page asked the running program to stop
  let typed = [];                  // bytes typed at the terminal, not yet taken by the program
  let wake = null;                 // resolves the program's wait for a key
  let pendingWrites = 0;           // terminal writes not yet drawn by the widget
  // Where the program's standard output and standard error go (the usage and
  // help texts, the diagnostics of a failed assembly): the terminal while a
  // program runs there, the kept text of an assembly.
  let streamSink = null;
  const breathers = { count: 0, milliseconds: 0 };  // the page's breathers in runs, for the bench

  const term = new Terminal({
    cols: 80, rows: 25, convertEol: false, cursorBlink: true, scrollback: 0,
    fontFamily: 'ui-monospace, "DejaVu Sans Mono", Menlo, Consolas, monospace', fontSize: 15,
    theme: {
      // The PC's sixteen colours, as the terminal build's colour numbers name them.
      black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500', blue: '#0000aa',
      magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa', brightBlack: '#555555',
      brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
      brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff',
      brightWhite: '#ffffff', foreground: '#aaaaaa', background: '#000000',
    },
  });
  term.open($('terminal'));

  // The terminal is 80 by 25 at least, larger when the page is; the page's
  // address may fix its size (`?size=80x25`). A running program sees the new
  // size at its next look at the keyboard (show mode draws its picture again).
  const fixedSize = /^(\d+)x(\d+)$/.exec(new URLSearchParams(location.search).get('size') || '');
  function cellSize() {
    const probe = document.createElement('span');
    probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;font-family:'
      + `${term.options.fontFamily};font-size:${term.options.fontSize}px;line-height:normal`;
    probe.textContent = 'M'.repeat(100);
    document.body.append(probe);
    const box = probe.getBoundingClientRect();
    probe.remove();
    return { width: box.width / 100, height: box.height };
  }
  function fitTerminal() {
    if (fixedSize) {
      term.resize(Math.max(1, Number(fixedSize[1])), Math.max(1, Number(fixedSize[2])));
      return;
    }
    const cell = cellSize();
    const pane = $('terminal').getBoundingClientRect();
    const files = 320;  // room left for the file list beside the terminal
    const width = document.documentElement.clientWidth - pane.left - files - 24;
    const height = window.innerHeight - pane.top - 12;
    const cols = Math.max(80, Math.floor(width / cell.width));
    const rows = Math.max(25, Math.floor(height / (cell.height * 1.02)));
    if (cols !== term.cols || rows !== term.rows) term.resize(cols, rows);
  }
  let fitTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(fitTimer);
    fitTimer = setTimeout(fitTerminal, 100);
  });
  term.onData((data) => {
    if (!session) return;
    for (const byte of toBytes(data)) typed.push(byte);
    if (wake) wake();
  });

  function takeTyped(capacity) {
    const bytes = Uint8Array.from(typed.slice(0, capacity));
    typed = typed.slice(bytes.length);
    return bytes;
  }

  // Lets the page draw and handle events: a task of its own, not a timer (timers
  // are slowed down when nested), and the terminal given time to catch up.
  const channel = new MessageChannel();
  const ticks = [];
  channel.port1.onmessage = () => ticks.shift()();
  const nextTask = () => new Promise((resolve) => { ticks.push(resolve); channel.port2.postMessage(0); });
  const drawn = () => new Promise((resolve) => term.write('', resolve));

  // The host the program's page console talks to (src/console/page_console.h).
  const page = {
    show(bytes) {
      pendingWrites += 1;
      term.write(bytes, () => { pendingWrites -= 1; });
    },
    async waitForBytes(milliseconds, capacity) {
      if (typed.length === 0 && !stopAsked) {
        // The program waits: the files it wrote so far are shown.
        if (milliseconds < 0) refreshFiles();
        await new Promise((resolve) => {
          let timer = null;
          wake = () => { wake = null; if (timer !== null) clearTimeout(timer); resolve(); };
          if (milliseconds >= 0) timer = setTimeout(wake, milliseconds);
        });
      }
      return takeTyped(capacity);
    },
    async breathe(capacity) {
      const start = performance.now();
      await nextTask();
      if (pendingWrites > 2) await drawn();
      breathers.count += 1;
      breathers.milliseconds += performance.now() - start;
      return takeTyped(capacity);
    },
    stopAsked: () => stopAsked,
    columns: () => term.cols,
    rows: () => term.rows,
  };

  function fs() { return core.FS; }
  function path(name) { return `${FOLDER}/${name}`; }

  // Runs `quambo ARGUMENTS` in the terminal; resolves to its exit status when it ends.
  async function startSession(args) {
    await stopSession();
    stopAsked = false;
    typed = [];
    term.reset();
    term.focus();
    setRunState('running');
    streamSink = (line) => page.show(utf8.encode(`${line}\r\n`));
    const done = core.ccall('quambo_run', 'number', ['string'], [args.join('\n')], { async: true });
    session = { done };
    const status = await done;
    session = null;
    streamSink = null;
    wake = null;
    setRunState(`ended, status ${status}`);
    refreshFiles();
    return status;
  }

  // Asks the running program to stop and waits until it has.
  async function stopSession() {
    if (!session) return;
    stopAsked = true;
    if (wake) wake();
    await session.done;
  }

  function setRunState(text) {
    $('run-state').textContent = text ? `(${text})` : '';
    $('stop').disabled = text !== 'running';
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

  function readBytes(name) {
    return fs().readFile(path(name));
  }

  // Runs `quambo ARGS` as a script would, with no terminal and no input: its
  // status, what it wrote (console, standard output and error, in order of
  // kind), the lines of its standard streams and the files it wrote.
  function runScript(args) {
    let status = 0;
    const streams = [];
    streamSink = (line) => streams.push(line);
    let written;
    const start = performance.now();
    try {
      written = filesWritten(() => {
        status = core.ccall('quambo_script', 'number', ['string'], [args.join('\n')]);
      });
      lastScriptMilliseconds = performance.now() - start;
    } finally {
      streamSink = null;
    }
    const output = core.UTF8ToString(core._quambo_output()) + streams.map((l) => `${l}\n`).join('');
    return { status, output, streams, written };
  }

  // Assembles the source as `quambo NAME SWITCHES /A` does.
  function assembleNow(switches) {
    const FS = fs();
    FS.writeFile(path(sourceName), toBytes(source));
    const args = [sourceName, ...switches.split(/\s+/).filter((s) => s !== ''), '/A'];
    const { status, output, streams, written } = runScript(args);
    const [listingName, codeName] = written;
    const read = (name) => (name && FS.analyzePath(path(name)).exists ? bytesToByteString(readBytes(name)) : '');
    return { status, listing: read(listingName), code: read(codeName), output, streams, listingName, codeName };
  }

  // Where the messages are: the program's diagnostics on standard error, one
  // "NAME:LINE:COLUMN: error: MESSAGE" line per message, in source order (a
  // name never defined at its first use); the source line and caret under
  // each, the notes and the warnings are no messages of the listing.
  function messageLocations(streams) {
    const prefix = `${sourceName}:`;
    const locations = [];
    for (const line of streams) {
      if (!line.startsWith(prefix)) continue;
      const match = /^(\d+):(\d+): error: (.*)$/.exec(line.slice(prefix.length));
      if (match) locations.push({ line: Number(match[1]), column: Number(match[2]), message: match[3] });
    }
    return locations;
  }

  // "name ( 7, 0) (ALT-1) Message": the line number and the message.
  function quietLocation(line) {
    const prefix = `${sourceName} (`;
    if (!line.startsWith(prefix)) return null;
    const match = /^\s*(\d+), 0\)(.*)$/.exec(line.slice(prefix.length));
    if (!match) return null;
    return { line: Number(match[1]), message: match[2].replace(/^ \(ALT-\d\) /, '').trim() };
  }

  // ---- the editor ----------------------------------------------------------
  let source = '';                 // the source exactly (the editor would change its line ends)
  let sourceName = 'prog.asm';
  const editor = $('source');
  const gutter = $('gutter');

  function showSource() {
    editor.value = source;
    $('source-name').textContent = sourceName;
    updateGutter();
    colourSource();
  }

  // Light colouring by the fields of a line, as the layout of a source puts
  // them: a label in the first column, the operation, then the address field
  // (numbers and quoted text), and a comment from a ';' outside quotes. It only
  // colours; what a field means is the assembler's business. Long sources are
  // shown plain.
  const colours = $('colours');
  const kColourLines = 3000;
  function colourLine(line, out) {
    const span = (kind, text) => {
      if (!text) return;
      const element = document.createElement('span');
      if (kind) element.className = kind;
      element.textContent = text;
      out.append(element);
    };
    let at = 0;
    const take = (test) => { const start = at; while (at < line.length && test(line[at])) at += 1; return line.slice(start, at); };
    const blank = (c) => c === ' ' || c === '\t';
    if (line[0] !== ';') span('label', take((c) => !blank(c) && c !== ';'));
    span('', take(blank));
    if (line[at] !== ';') span('operation', take((c) => !blank(c) && c !== ';'));
    // A number starts a term: a digit or '$' not inside a name.
    const startsNumber = (i) => /[0-9$]/.test(line[i]) && !(i > 0 && /[A-Za-z0-9_]/.test(line[i - 1]));
    while (at < line.length) {
      const c = line[at];
      if (c === ';') {
        span('comment', line.slice(at));
        break;
      }
      if (c === "'") {
        const end = line.indexOf("'", at + 1);
        const stop = end < 0 ? line.length : end + 1;
        span('text', line.slice(at, stop));
        at = stop;
      } else if (startsNumber(at)) {
        span('number', take((d) => /[0-9A-Za-z$%]/.test(d)));
      } else {
        const start = at;
        at += 1;
        while (at < line.length && line[at] !== ';' && line[at] !== "'" && !startsNumber(at)) at += 1;
        span('', line.slice(start, at));
      }
    }
  }
  function colourSource() {
    const text = editor.value;
    colours.textContent = '';
    const lines = text.split('\n');
    const plain = lines.length > kColourLines;
    editor.classList.toggle('plain', plain);
    if (plain) return;
    const out = document.createDocumentFragment();
    lines.forEach((line, i) => {
      colourLine(line, out);
      if (i < lines.length - 1) out.append('\n');
    });
    colours.append(out, '\n');
    followScroll();
  }
  function followScroll() {
    colours.scrollTop = editor.scrollTop;
    colours.scrollLeft = editor.scrollLeft;
    gutter.scrollTop = editor.scrollTop;
  }
  let gutterLines = 0;
  function updateGutter() {
    const count = editor.value.split('\n').length;
    if (gutterLines === count) return;
    gutterLines = count;
    let text = '';
    for (let i = 1; i <= count; i += 1) text += `${i}\n`;
    gutter.textContent = text;
  }
  function storeSource() {
    try {
      localStorage.setItem(STORE_SOURCE, source);
      localStorage.setItem(STORE_NAME, sourceName);
    } catch (e) {
      // Storage full or turned off: the work stays in the page only.
    }
  }
  function setSource(text, name = 'prog.asm') {
    source = String(text);
    sourceName = name || 'prog.asm';
    showSource();
    storeSource();
  }

  editor.addEventListener('input', () => {
    source = editor.value;
    updateGutter();
    colourSource();
    storeSource();
  });
  editor.addEventListener('scroll', followScroll);
  editor.addEventListener('keydown', (event) => {
    if (event.key === 'Tab' && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      document.execCommand('insertText', false, '\t');
    }
  });

  // Puts the editor's cursor at the start of a source line and shows it.
  function gotoLine(line, column = 1) {
    const lines = editor.value.split('\n');
    let offset = 0;
    for (let i = 0; i < line - 1 && i < lines.length; i += 1) offset += lines[i].length + 1;
    if (line - 1 < lines.length) offset += Math.min(Math.max(column - 1, 0), lines[line - 1].length);
    editor.focus();
    editor.setSelectionRange(offset, offset);
    const lineHeight = parseFloat(getComputedStyle(editor).lineHeight) || 18;
    editor.scrollTop = Math.max(0, (line - 3) * lineHeight);
  }

  // ---- the listing ---------------------------------------------------------
  let lastAssembly = null;
  let lastScriptMilliseconds = 0;  // the core's part of the last assembly or script, for the bench

  // The listing's text, with every message marked: a click on a mark puts the
  // editor's cursor where the message is.
  function showListing(result, locations, quiet) {
    const fatal = /Bad source file/.test(result.output);
    const pane = $('listing');
    pane.textContent = '';
    const lines = result.listing.split('\r\n');
    if (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    // The listing has its messages in its own order: each takes the first
    // location not yet taken with its text (and its line, where the listing
    // gives it), so a statement's messages find their own places.
    const taken = new Set();
    const take = (message, line) => {
      const text = message.replace(/\s+/g, ' ').trim();
      const fits = (l, i) => !taken.has(i) && l.message === text && (line === undefined || l.line === line);
      let at = locations.findIndex(fits);
      if (at < 0 && line !== undefined) at = locations.findIndex((l, i) => fits(l, i) || (!taken.has(i) && l.message === text));
      if (at < 0) return undefined;
      taken.add(at);
      return locations[at];
    };
    let plain = [];
    const flushPlain = () => {
      if (plain.length) pane.append(document.createTextNode(`${plain.join('\n')}\n`));
      plain = [];
    };
    const mark = (className, text, at) => {
      flushPlain();
      const span = document.createElement('span');
      span.className = className;
      if (at) {
        span.dataset.line = at.line;
        span.dataset.column = at.column;
      }
      span.textContent = text;
      pane.append(span);
    };
    for (let i = 0; i < lines.length; i += 1) {
      const line = lines[i];
      if (quiet) {
        const at = quietLocation(line);
        if (!at) { plain.push(line); continue; }
        const place = take(at.message, at.line) || { line: at.line, column: 1 };
        mark('quiet-line', `${line}\n`, place);
        continue;
      }
      const undefinedName = /^(\S+)\s+\++ undefined$/.exec(line);
      if (undefinedName) {
        const at = locations.find((l) => l.message === `${undefinedName[1]} not defined`);
        mark('undefined-line', `${line}\n`, at);
        continue;
      }
      const fatalAt = fatal ? take(line) : undefined;
      if (fatalAt) {
        mark('error-block', `${line}\n`, fatalAt);
        continue;
      }
      if (line !== 'The following line contains errors') { plain.push(line); continue; }
      // The block: this line, the statement, its messages up to the blank line.
      let end = i + 2;
      while (end < lines.length && lines[end] !== '') end += 1;
      const places = lines.slice(i + 2, end).map((message) => take(message));
      mark('error-block', `${lines.slice(i, end).join('\n')}\n`, places[0]);
      i = end - 1;
    }
    flushPlain();
  }

  $('listing').addEventListener('click', (event) => {
    const target = event.target.closest('[data-line]');
    if (target) gotoLine(Number(target.dataset.line), Number(target.dataset.column || 1));
  });

  function switches(withTrace) {
    const list = [];
    if ($('switch-q').checked) list.push('/Q');
    if ($('switch-r').checked) list.push('/R');
    if (withTrace && $('switch-t').checked) list.push('/T');
    return list.join(' ');
  }

  function showCount(result, locations) {
    const count = $('errors');
    const messages = locations.length;
    if (/Bad source file/.test(result.output)) {
      count.textContent = `${messages} error${messages === 1 ? '' : 's'}: Bad source file`;
      count.className = 'count bad';
    } else if (messages === 0 && /Assembled correctly/.test(result.output)) {
      count.textContent = '0 errors: Assembled correctly';
      count.className = 'count ok';
    } else if (messages > 0) {
      count.textContent = `${messages} error${messages === 1 ? '' : 's'}: Errors in assembler source code`;
      count.className = 'count bad';
    } else {
      count.textContent = result.output.trim().split('\n').pop() || 'Not assembled';
      count.className = 'count bad';
    }
  }

  async function assemble(switchText = '') {
    await ready;
    await stopSession();
    const result = assembleNow(switchText);
    const locations = messageLocations(result.streams);
    const quiet = /(^|\s)\/[Qq](\s|$)/.test(switchText);
    showListing(result, locations, quiet);
    showCount(result, locations);
    lastAssembly = result;
    $('download-listing').disabled = !result.listingName;
    $('download-code').disabled = !result.code;
    refreshFiles();
    return { status: result.status, listing: result.listing, code: result.code };
  }

  async function run(switchText = '') {
    await ready;
    const result = await assemble(switchText);
    const args = [sourceName, ...switchText.split(/\s+/).filter((s) => s !== '')];
    const done = startSession(args);
    return { status: result.status, done };
  }

  // ---- the files -----------------------------------------------------------
  function listFiles() {
    const FS = fs();
    return FS.readdir(FOLDER).filter((n) => n !== '.' && n !== '..')
      .filter((n) => FS.isFile(FS.stat(path(n)).mode))
      .sort()
      .map((name) => ({ name, size: FS.stat(path(name)).size }));
  }

  function download(name, bytes) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function refreshFiles() {
    if (!core) return;
    const body = $('files').querySelector('tbody');
    body.textContent = '';
    for (const file of listFiles()) {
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
        button.addEventListener('click', () => act(file.name));
        actions.append(button);
      }
    }
  }

  function openFile(name) {
    $('file-editor').hidden = false;
    $('file-name').value = name;
    $('file-text').value = utf8Decoder.decode(readBytes(name));
  }
  function deleteFile(name) {
    fs().unlink(path(name));
    refreshFiles();
  }
  function writeFile(name, data) {
    fs().writeFile(path(name), toBytes(data));
    refreshFiles();
  }
  function readFile(name) {
    return bytesToByteString(readBytes(name));
  }

  $('file-save').addEventListener('click', () => {
    const name = $('file-name').value.trim();
    if (name) writeFile(name, $('file-text').value.replace(/\n/g, '\r\n'));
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
    for (const file of event.target.files) writeFile(file.name, new Uint8Array(await file.arrayBuffer()));
    event.target.value = '';
  });

  // ---- share link ----------------------------------------------------------
  function toBase64Url(bytes) {
    return btoa(bytesToByteString(bytes)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }
  function fromBase64Url(text) {
    const plain = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(plain, (c) => c.charCodeAt(0));
  }
  async function pipeThrough(bytes, stream) {
    const response = new Response(new Blob([bytes]).stream().pipeThrough(stream));
    return new Uint8Array(await response.arrayBuffer());
  }
  // The source in the fragment: compressed when that makes it shorter (and the
  // browser can), else as it is.
  async function makeLink() {
    const bytes = utf8.encode(source);
    let fragment = `s=${toBase64Url(bytes)}`;
    try {
      const packed = `z=${toBase64Url(await pipeThrough(bytes, new CompressionStream('deflate-raw')))}`;
      if (packed.length < fragment.length) fragment = packed;
    } catch (e) {
      // No compression in this browser: the plain form it is.
    }
    fragment += `&n=${encodeURIComponent(sourceName)}`;
    const url = `${location.origin}${location.pathname}${location.search}#${fragment}`;
    history.replaceState(null, '', url);
    return url;
  }
  // A link's source, if the address has one; a damaged link is ignored.
  async function loadLink() {
    const fields = new URLSearchParams(location.hash.slice(1));
    const name = fields.get('n') || 'prog.asm';
    try {
      if (fields.has('z')) {
        const bytes = await pipeThrough(fromBase64Url(fields.get('z')), new DecompressionStream('deflate-raw'));
        setSource(utf8Decoder.decode(bytes), name);
        return true;
      }
      if (fields.has('s')) {
        setSource(utf8Decoder.decode(fromBase64Url(fields.get('s'))), name);
        return true;
      }
    } catch (e) {
      $('errors').textContent = 'The link in the address is damaged; the source kept in this browser is shown';
    }
    return false;
  }

  // ---- buttons -------------------------------------------------------------
  $('assemble').addEventListener('click', () => assemble(switches(false)));
  $('run').addEventListener('click', () => run(switches(true)));
  $('stop').addEventListener('click', () => stopSession());
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      assemble(switches(false));
    }
  });
  $('new').addEventListener('click', () => setSource('', 'prog.asm'));
  $('open').addEventListener('click', () => $('open-file').click());
  $('open-file').addEventListener('change', async (event) => {
    const file = event.target.files[0];
    if (file) setSource(utf8Decoder.decode(await file.arrayBuffer()), file.name);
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
    const url = await makeLink();
    try { await navigator.clipboard.writeText(url); } catch (e) { /* the address bar has it */ }
  });
  $('about-button').addEventListener('click', () => $('about').showModal());

  // ---- start ---------------------------------------------------------------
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

  const ready = (async () => {
    const toSink = (line) => { if (streamSink) streamSink(line); };
    core = await createQuambo({ page, print: toSink, printErr: toSink });
    const FS = fs();
    growFilesByDoubling(FS);
    FS.mkdir(FOLDER);
    FS.chdir(FOLDER);
    await loadExamples();
    // The examples' data files are there to be read, as beside the examples on disk.
    for (const [name, bytes] of examples) {
      if (!name.endsWith('.asm')) FS.writeFile(path(name), bytes);
    }
    if (!(await loadLink())) {
      const saved = localStorage.getItem(STORE_SOURCE);
      if (saved !== null) {
        source = saved;
        sourceName = localStorage.getItem(STORE_NAME) || 'prog.asm';
        showSource();
      } else {
        setSource(utf8Decoder.decode(examples.get('count.asm')), 'count.asm');
      }
    }
    refreshFiles();
    fitTerminal();
    const [version, reference] = await Promise.all(['version.txt', 'instructions.md']
      .map(async (name) => (await fetch(name)).text()));
    $('version').textContent = version.trim();
    $('instructions').textContent = reference;
    window.quamboReadyAt = performance.now();
    document.body.dataset.ready = 'true';
  })();

  window.quambo = {
    ready,
    setSource,
    getSource: () => source,
    assemble,
    run,
    stop: stopSession,
    // True while the running program waits for a key or a line.
    waitingForInput: () => session !== null && wake !== null,
    lastScriptMilliseconds: () => lastScriptMilliseconds,
    // `quambo ARGS` as in a script, with no terminal and no input (a batch run
    // with --run, say); resolves to {status, output}.
    async script(args) {
      await ready;
      await stopSession();
      const result = runScript(args.map(String));
      refreshFiles();
      return { status: result.status, output: result.output };
    },
    breathers: () => ({ ...breathers }),
    screen() {
      const buffer = term.buffer.active;
      const rows = [];
      for (let i = 0; i < term.rows; i += 1) {
        const line = buffer.getLine(buffer.viewportY + i);
        rows.push(line ? line.translateToString(true).replace(/\s+$/, '') : '');
      }
      return rows;
    },
    files: listFiles,
    readFile,
    writeFile,
    deleteFile,
    terminal: term,
    link: makeLink,
  };
})();
