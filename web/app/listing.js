// The listing pane, the count line and the Problems list after an assembly,
// and the listing's mark on the statement of the current step. Every message
// is marked; a click on a mark or a problem puts the editor's cursor where the
// message is.
const $ = (id) => document.getElementById(id);

// Where the messages are: the program's diagnostics on standard error, one
// "NAME:LINE:COLUMN: error: MESSAGE" (or "warning:") line per message, in
// source order (a name never defined at its first use), each followed by
// its source line and a caret line under the field ("  |    ^~~~"), and by
// its notes ("note:", some with a source line and caret of their own).
// Gives [{line, column, length, severity, message, notes}], length 0 where
// no caret came.
function readDiagnostics(streams, sourceName) {
  const prefix = `${sourceName}:`;
  const list = [];
  let caretFor = null;           // the message the next caret line belongs to
  for (const line of streams) {
    const header = line.startsWith(prefix)
      ? /^(\d+):(\d+): (error|warning|note): (.*)$/.exec(line.slice(prefix.length)) : null;
    if (header) {
      const [, at, column, severity, message] = header;
      if (severity === 'note') {
        if (list.length > 0) list[list.length - 1].notes.push(message);
        caretFor = null;
      } else {
        caretFor = { line: Number(at), column: Number(column), length: 0, severity, message, notes: [] };
        list.push(caretFor);
      }
      continue;
    }
    const caret = /^\s*\|\s*(\^~*)\s*$/.exec(line);
    if (caret && caretFor) {
      caretFor.length = caret[1].length;
      caretFor = null;
    }
  }
  return list;
}

// "name ( 7, 0) (ALT-1) Message": the line number and the message.
function quietLocation(line, sourceName) {
  const prefix = `${sourceName} (`;
  if (!line.startsWith(prefix)) return null;
  const match = /^\s*(\d+), 0\)(.*)$/.exec(line.slice(prefix.length));
  if (!match) return null;
  return { line: Number(match[1]), message: match[2].replace(/^ \(ALT-\d\) /, '').trim() };
}

// The pane's sizes, kept here so that marking a line never has to ask the
// browser for its layout: the line height and top padding (taken once a
// listing is shown), the height and the scroll position.
const view = { lineHeight: 0, paddingTop: 0, height: 0, scrollTop: 0 };
$('listing').addEventListener('scroll', (event) => { view.scrollTop = event.target.scrollTop; });
new ResizeObserver(() => { view.height = $('listing').clientHeight; }).observe($('listing'));

// The listing line of each address that a statement line shows with code:
// "LL    OO ..." (the last such line for an address: the statement that
// placed the byte there last).
let lineOfAddress = new Map();

// The listing's text, with every message marked.
function showListing(result, locations, quiet, sourceName) {
  const fatal = /Bad source file/.test(result.output);
  const pane = $('listing');
  pane.textContent = '';
  view.lineHeight = 0;
  view.scrollTop = 0;
  marked = undefined;
  lineOfAddress = new Map();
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
    if (at < 0 && line !== undefined) at = locations.findIndex((l, i) => !taken.has(i) && l.message === text);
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
      const at = quietLocation(line, sourceName);
      if (!at) { plain.push(line); continue; }
      const place = take(at.message, at.line) || { line: at.line, column: 1 };
      mark('quiet-line', `${line}\n`, place);
      continue;
    }
    const code = /^([0-9A-F]{2}) {4}[0-9A-F]{2}/.exec(line);
    if (code) lineOfAddress.set(parseInt(code[1], 16), i);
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
  const current = document.createElement('div');
  current.id = 'listing-current';
  current.hidden = true;
  pane.append(current);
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

function showProblems(diagnostics) {
  const list = $('problems');
  list.textContent = '';
  for (const at of diagnostics) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = at.severity;
    button.dataset.line = at.line;
    button.dataset.column = at.column;
    button.textContent = `${at.line}:${at.column}  ${at.severity === 'warning' ? 'warning: ' : ''}${at.message}`;
    if (at.notes.length) button.title = at.notes.join('\n');
    item.append(button);
    list.append(item);
  }
  $('problems-count').textContent = diagnostics.length ? `(${diagnostics.length})` : '';
}

// Shows an assembly: the listing, the count, the problems; gives its
// diagnostics (the errors and warnings).
export function showAssembly(result, switches, sourceName) {
  const diagnostics = readDiagnostics(result.streams, sourceName);
  const locations = diagnostics.filter((d) => d.severity === 'error');
  const quiet = /(^|\s)\/[Qq](\s|$)/.test(switches);
  showListing(result, locations, quiet, sourceName);
  showCount(result, locations);
  showProblems(diagnostics);
  $('download-listing').disabled = !result.listingName;
  $('download-code').disabled = !result.code;
  return diagnostics;
}

let marked;  // the listing line marked

// Marks the listing's statement line of `address` (null: none) and shows it.
export function markListingAddress(address) {
  const current = $('listing-current');
  if (!current) return;
  const index = address === null ? undefined : lineOfAddress.get(address);
  if (index === marked) return;
  marked = index;
  if (index === undefined) {
    current.hidden = true;
    return;
  }
  const pane = $('listing');
  if (view.lineHeight === 0) {
    const style = getComputedStyle(pane);
    view.lineHeight = parseFloat(style.lineHeight);
    view.paddingTop = parseFloat(style.paddingTop);
  }
  const top = view.paddingTop + index * view.lineHeight;
  current.hidden = false;
  current.style.top = `${top}px`;
  current.style.height = `${view.lineHeight}px`;
  if (top < view.scrollTop || top + view.lineHeight > view.scrollTop + view.height) {
    view.scrollTop = Math.max(0, top - view.height / 3);
    pane.scrollTop = view.scrollTop;
  }
}

// A click on a mark in the listing or on a problem: `goto(line, column)`.
export function onMessageClick(goto) {
  for (const id of ['listing', 'problems']) {
    $(id).addEventListener('click', (event) => {
      const target = event.target.closest('[data-line]');
      if (target) goto(Number(target.dataset.line), Number(target.dataset.column || 1));
    });
  }
}
