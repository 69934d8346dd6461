// The machine's panels, drawn from the core's state: the registers and flags
// (what changed since the last step marked), the 16x16 memory grid (PC and
// the cells the last step read and wrote marked) and the program's output.
// They only draw; every value comes from the core.
const $ = (id) => document.getElementById(id);

const hex = (value) => value.toString(16).toUpperCase().padStart(2, '0');
const signed = (value) => (value < 128 ? value : value - 256);
const binary = (value) => value.toString(2).padStart(8, '0');
// A byte's forms, for the hover text.
const forms = (value) => `hex ${hex(value)}, decimal ${value}, signed ${signed(value)}, binary ${binary(value)}`;

const kRegisters = [['pc', 'PC'], ['a', 'A'], ['x', 'X'], ['sp', 'SP']];
const kFlags = [['z', 'Z', 'zero'], ['n', 'N', 'negative'], ['c', 'C', 'carry'], ['v', 'V', 'overflow']];

let shown = null;        // the state drawn last
let before = null;       // the state before the last move, for "changed"
const cells = [];        // the memory grid's cells by address
let marked = [];         // cells marked for the last step

// ---- building the panels once ------------------------------------------------
function buildRegisters() {
  const panel = $('registers');
  for (const [key, name] of kRegisters) {
    const box = document.createElement('div');
    box.className = 'register';
    box.dataset.name = key;
    box.innerHTML = `<span class="register-name">${name}</span><span class="register-value">00</span>`
      + '<span class="register-decimal">0</span>';
    panel.append(box);
  }
  for (const [key, name, meaning] of kFlags) {
    const box = document.createElement('div');
    box.className = 'flag';
    box.dataset.name = key;
    box.title = meaning;
    box.innerHTML = `<span class="register-name">${name}</span><span class="register-value">0</span>`;
    panel.append(box);
  }
}

function buildMemory(onCell) {
  const table = $('memory');
  const head = table.createTHead().insertRow();
  head.append(document.createElement('th'));
  for (let column = 0; column < 16; column += 1) {
    const th = document.createElement('th');
    th.textContent = column.toString(16).toUpperCase();
    th.scope = 'col';
    head.append(th);
  }
  const body = table.createTBody();
  for (let row = 0; row < 16; row += 1) {
    const tr = body.insertRow();
    const th = document.createElement('th');
    th.textContent = hex(row * 16);
    th.scope = 'row';
    tr.append(th);
    for (let column = 0; column < 16; column += 1) {
      const cell = tr.insertCell();
      const address = row * 16 + column;
      cell.dataset.address = address;
      cell.tabIndex = address === 0 ? 0 : -1;
      cell.textContent = 'FF';
      cells[address] = cell;
    }
  }
  table.addEventListener('click', (event) => {
    const cell = event.target.closest('td[data-address]');
    if (cell) onCell(Number(cell.dataset.address));
  });
  // By keyboard: one cell of the grid is a stop of Tab, the arrows move it,
  // Enter or Space is a click.
  const kMoves = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -16, ArrowDown: 16, Home: -255, End: 255 };
  table.addEventListener('keydown', (event) => {
    const cell = event.target.closest('td[data-address]');
    if (!cell) return;
    const address = Number(cell.dataset.address);
    if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      onCell(address);
    } else if (event.key in kMoves) {
      event.preventDefault();
      const next = cells[Math.min(255, Math.max(0, address + kMoves[event.key]))];
      cell.tabIndex = -1;
      next.tabIndex = 0;
      next.focus();
    }
  });
  // The forms of a value, worked out only for the cell the pointer is on.
  table.addEventListener('mouseover', (event) => {
    const cell = event.target.closest('td[data-address]');
    if (cell && shown) {
      const address = Number(cell.dataset.address);
      cell.title = `address ${hex(address)} (${address}): ${forms(shown.memory[address])}`;
    }
  });
  $('registers').addEventListener('mouseover', (event) => {
    const box = event.target.closest('.register');
    if (box && shown) box.title = forms(shown[box.dataset.name]);
  });
}

export function buildMachine({ onCell }) {
  buildRegisters();
  buildMemory(onCell);
}

// ---- drawing -----------------------------------------------------------------
function drawRegisters(state, previous) {
  for (const box of $('registers').children) {
    const key = box.dataset.name;
    const value = state[key];
    box.querySelector('.register-value').textContent = box.classList.contains('flag') ? String(value) : hex(value);
    const decimal = box.querySelector('.register-decimal');
    if (decimal) decimal.textContent = String(value);
    box.classList.toggle('changed', previous !== null && previous[key] !== value);
  }
}

function drawMemory(state) {
  const memory = state.memory;
  const previous = shown ? shown.memory : null;
  for (let address = 0; address < 256; address += 1) {
    if (previous === null || previous[address] !== memory[address]) cells[address].textContent = hex(memory[address]);
  }
  for (const cell of marked) cell.classList.remove('pc', 'read', 'written');
  marked = [];
  const mark = (address, kind) => {
    const cell = cells[address];
    cell.classList.add(kind);
    marked.push(cell);
  };
  for (const address of state.read) mark(address, 'read');
  for (const address of state.written) mark(address, 'written');
  mark(state.pc, 'pc');
}

// Draws a state; `moved` says it follows a move of the machine (a step, back,
// a jump), so that what changed is marked against the state before it.
export function drawMachine(state, moved = true) {
  if (moved) before = shown;
  drawRegisters(state, before);
  drawMemory(state);
  shown = state;
}

export function clearMachine() {
  shown = null;
  before = null;
}

// ---- the program's output ----------------------------------------------------
// The output pane shows the program's bytes as they are (one character per
// byte, line ends as lines); past kOutputShown bytes only the last ones. The
// pane's style keeps its end in view while it is scrolled to the end.
const kOutputShown = 256 * 1024;
let outputText = null;       // the pane's text node
let outputStart = 0;         // the byte the pane starts at
let outputLength = 0;        // the bytes shown up to

export function drawOutput(bytes) {
  const pane = $('output');
  if (outputText === null) {
    outputText = document.createTextNode('');
    const text = document.createElement('div');
    text.append(outputText);
    pane.textContent = '';
    pane.append(text);
  }
  const length = bytes.length;
  if (length === outputLength) return;
  const start = Math.max(0, length - kOutputShown);
  const decode = (from, to) => {
    let text = '';
    for (let i = from; i < to; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(to, i + 8192)));
    return text;
  };
  if (length > outputLength && outputLength >= start) {
    outputText.appendData(decode(outputLength, length));
    if (start > outputStart) outputText.deleteData(0, start - outputStart);
  } else if (length < outputLength && start === outputStart) {
    outputText.deleteData(length - outputStart, outputLength - length);
  } else {
    outputText.data = decode(start, length);
  }
  outputStart = start;
  outputLength = length;
  $('output-cut').hidden = start === 0;
}

export function clearOutput() {
  outputLength = 0;
  outputStart = 0;
  if (outputText) outputText.data = '';
  $('output-cut').hidden = true;
}
