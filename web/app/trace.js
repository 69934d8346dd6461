// The trace pane: one line for every step in the reachable history (the
// run-mode trace line, from the core), millions of them. Only the rows in
// view are drawn, asked of the core as they come into view; past a few
// hundred thousand rows the scroll bar stands for the rows in proportion
// (a browser cannot make an element that tall). A row is the instruction of
// one step with the registers before it, as run mode traces it. The row of
// the step that led to the machine's state is marked, the rows after it (the
// steps that can be replayed) are shown lighter; a click on a row goes to
// the state after its instruction; the search box finds a text in the lines,
// forwards or backwards.
const $ = (id) => document.getElementById(id);

const kTallest = 4e6;            // pixels of scrolling at most

export function createTrace({ lines, find, goto }) {
  const pane = $('trace');
  const spacer = document.createElement('div');
  spacer.className = 'trace-spacer';
  const window_ = document.createElement('div');
  window_.className = 'trace-rows';
  pane.append(spacer, window_);
  let rowHeight = 0;
  let first = 0;                 // the step of the first row
  let count = 0;                 // rows in all
  let current = -1;              // the step of the row that led to the machine's state
  let found = -1;                // the step of the row the search found
  let following = true;          // the pane keeps the newest row in view
  let drawnKey = '';
  // The pane's height and scroll position, kept here so that drawing never
  // has to ask the browser for its layout.
  let viewHeight = 0;
  let scrollTop = 0;

  const measure = () => {
    if (rowHeight > 0) return;
    const probe = document.createElement('div');
    probe.className = 'trace-row';
    probe.textContent = 'X';
    window_.append(probe);
    rowHeight = probe.getBoundingClientRect().height || 16;
    probe.remove();
  };
  const visibleRows = () => Math.max(1, Math.ceil(viewHeight / rowHeight));
  const fullHeight = () => count * rowHeight;
  const scrollRange = () => Math.max(0, Math.min(fullHeight(), kTallest) - viewHeight);
  const scrollTo = (top) => {
    scrollTop = Math.min(Math.max(0, top), scrollRange());
    pane.scrollTop = scrollTop;
  };
  // The first row in view for the pane's scroll position, and back.
  const rowAtScroll = () => {
    const range = scrollRange();
    const rows = Math.max(0, count - visibleRows() + 1);
    if (range <= 0) return 0;
    if (fullHeight() <= kTallest) return Math.floor(scrollTop / rowHeight);
    return Math.min(rows, Math.round((scrollTop / range) * rows));
  };
  const scrollForRow = (row) => {
    const rows = Math.max(1, count - visibleRows() + 1);
    if (fullHeight() <= kTallest) return row * rowHeight;
    return (row / rows) * scrollRange();
  };

  function draw() {
    measure();
    const top = rowAtScroll();
    const shown = Math.min(visibleRows() + 1, Math.max(0, count - top));
    const key = `${first}/${count}/${top}/${shown}/${current}/${found}/${scrollTop}`;
    if (key === drawnKey) return;
    drawnKey = key;
    window_.style.transform = `translateY(${scrollTop}px)`;
    const text = shown > 0 ? lines(first + top, shown) : [];
    window_.textContent = '';
    const fragment = document.createDocumentFragment();
    text.forEach((line, i) => {
      const row = document.createElement('div');
      const step = first + top + i;
      row.className = 'trace-row';
      if (step === current) row.classList.add('current');
      else if (step > current) row.classList.add('ahead');
      if (step === found) row.classList.add('found');
      row.dataset.step = step;
      row.textContent = line;
      fragment.append(row);
    });
    window_.append(fragment);
  }

  function showRow(step) {
    const row = step - first;
    if (row < 0 || row >= count) return;
    const top = rowAtScroll();
    if (row < top || row >= top + visibleRows() - 1) {
      scrollTo(scrollForRow(Math.max(0, row - Math.floor(visibleRows() / 2))));
    }
  }

  pane.addEventListener('scroll', () => {
    scrollTop = pane.scrollTop;
    following = scrollTop >= scrollRange() - 2;
    draw();
  });
  new ResizeObserver(() => {
    viewHeight = pane.clientHeight;
    draw();
  }).observe(pane);
  pane.addEventListener('click', (event) => {
    const row = event.target.closest('.trace-row[data-step]');
    if (row) goto(Number(row.dataset.step) + 1);
  });

  function search(forward) {
    const text = $('trace-search').value;
    if (!text) return;
    const from = found >= 0 ? found + (forward ? 1 : -1) : (forward ? first : first + count - 1);
    const step = find(text, from, forward);
    $('trace-found').textContent = step < 0 ? 'not found' : `step ${step}`;
    if (step < 0) return;
    found = step;
    following = false;
    showRow(step);
    draw();
  }
  $('trace-search').addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      search(!event.shiftKey);
    }
  });
  $('trace-search').addEventListener('input', () => { found = -1; $('trace-found').textContent = ''; });
  $('trace-next').addEventListener('click', () => search(true));
  $('trace-previous').addEventListener('click', () => search(false));

  return {
    // The rows are the steps from `firstStep`, `rows` of them; the row of
    // `currentStep` is marked.
    update(firstStep, rows, currentStep) {
      measure();
      const grew = rows !== count || firstStep !== first;
      first = firstStep;
      count = rows;
      current = currentStep;
      if (found >= first + count || found < first) found = -1;
      if (grew) spacer.style.height = `${Math.min(fullHeight(), kTallest)}px`;
      if (following && current >= first + count - 1) scrollTo(scrollRange());
      else showRow(current);
      draw();
    },
    // Keeps the newest row in view again (a run, a reset).
    follow() { following = true; },
    clear() {
      first = 0;
      count = 0;
      current = -1;
      found = -1;
      following = true;
      spacer.style.height = '0px';
      scrollTo(0);
      drawnKey = '';
      draw();
    },
  };
}
