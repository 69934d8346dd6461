// The workbench's controls and the debugging session behind them: start,
// step, step back, run (sliced, so the page stays live, at the speed chosen),
// pause, run to the cursor, reset, the timeline, the input the program asks
// for, and the drawing of every pane from the core's state after each move.
// The machine runs in the core (debugCore); this module only asks it to move
// and draws what it says.
import { debugCore } from './core.js';
import { nextTask, toBytes, bytesToByteString } from './bytes.js';
import { buildMachine, drawMachine, clearMachine, drawOutput, clearOutput } from './machine.js';
import { createTrace } from './trace.js';
import { markListingAddress } from './listing.js';
import { showNotice } from './notice.js';
import { checkedFileName } from './names.js';

const $ = (id) => document.getElementById(id);

const kSliceMs = 20;             // the core runs this long at most between two looks at the page
// The speed control's stops, in steps a second; the last is full speed.
const kSpeeds = [1, 2, 5, 10, 25, 100, 500, 2500, 10000, 100000, Infinity];
const kEnded = new Set(['halted', 'stopped']);
const kStops = new Set(['halted', 'stopped', 'breakpoint', 'waiting']);

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

// `page`: what the workbench needs of the rest of the page: {source() ->
// {name, text}, switches(), dataName(), showAssembly(result, switches),
// editor, stopTerminal()}.
export function createDebugger(page) {
  const { editor } = page;
  let state = { status: 'none' };  // the core's state, as drawn last
  let started = false;             // a session is loaded
  let stale = false;               // the source changed since the session was started
  let runToken = 0;                // the run going on (a new one or a pause ends it)
  let running = false;
  let resume = null;               // what to do again once typed input comes: 'run' or 'step'
  let breakpointLines = [];        // the editor's break points, as the core has them
  let timelineTarget = null;       // the step the timeline was dragged to, not gone to yet

  const trace = createTrace({
    lines: (from, count) => debugCore.trace(from, count),
    find: (text, from, forward) => debugCore.find(text, Math.max(0, from), forward),
    goto: (step) => gotoStep(step),
  });

  buildMachine({
    onCell(address) {
      if (!started) return;
      const place = debugCore.places()[address];
      const hex = address.toString(16).toUpperCase().padStart(2, '0');
      let text = `Cell ${hex} (${address}): `;
      if (place.line === 0) {
        text += 'no statement placed it';
      } else {
        text += `placed by line ${place.line}`;
        if (place.bodyLine) text += ` (macro body line ${place.bodyLine})`;
        editor.gotoLine(place.line, place.column || 1, false);
      }
      $('cell-info').textContent = text;
    },
  });

  // ---- drawing -----------------------------------------------------------
  function describe(s) {
    const at = s.line ? `, line ${s.line}` : '';
    switch (s.status) {
      case 'none': return 'Not started: Step (F10) or Run (F5) assembles the source and starts it';
      case 'failed': return `The assembly failed (status ${s.exitStatus}); see the listing and Problems`;
      case 'halted': return `Step ${s.step}: halted`;
      case 'stopped': return `Step ${s.step}: ${s.report}`;
      case 'breakpoint': return `Step ${s.step}: break point${at}`;
      case 'waiting': return `Step ${s.step}: the program waits for input${at}`;
      default: return running ? `Step ${s.step}: running${at}` : `Step ${s.step}${at}`;
    }
  }

  function updateButtons() {
    const ended = kEnded.has(state.status);
    $('pause').disabled = !running;
    $('step').disabled = started && ended;
    $('back').disabled = !started || state.step <= state.oldest;
    $('run-to-cursor').disabled = started && ended;
    $('continue').textContent = started && !ended ? 'Continue' : 'Run';
  }

  function drawStatus() {
    let text = describe(state);
    if (stale) text += ' (the source changed since: Reset assembles it again)';
    $('debug-status').textContent = text;
    $('debug-status').dataset.status = running ? 'running' : state.status;
    $('workbench').dataset.session = started ? 'on' : 'none';
    updateButtons();
  }

  let drawn = null;                // the state the panes show
  let drawDue = false;             // a frame will draw the newest state

  // Draws every pane from `s`; `moved` when the machine moved to it.
  function draw(s, moved = true) {
    state = s;
    drawn = s;
    if (started && s.memory) {
      drawMachine(s, moved);
      editor.setCurrentLine(s.line, s.bodyLine);
      markListingAddress(s.line ? s.pc : null);
      drawOutput(debugCore.output());
      trace.update(s.oldest, s.newest - s.oldest, s.step - 1);
      const timeline = $('timeline');
      timeline.min = String(s.oldest);
      timeline.max = String(s.newest);
      timeline.value = String(s.step);
      timeline.setAttribute('aria-valuetext', `step ${s.step} of ${s.newest}`);
      $('timeline-label').textContent = `${s.step} / ${s.newest}`;
    }
    drawStatus();
    if (s.status === 'waiting') $('input-text').focus({ preventScroll: true });
  }

  // While a run goes on: the newest state, drawn once a frame.
  function drawSoon(s) {
    state = s;
    if (drawDue) return;
    drawDue = true;
    requestAnimationFrame(() => {
      drawDue = false;
      if (drawn !== state) draw(state);
    });
  }

  // ---- starting ----------------------------------------------------------
  async function start({ switches = page.switches(), data = page.dataName() } = {}) {
    pause();
    await page.stopTerminal();
    const { name, text } = page.source();
    const result = debugCore.start(name, text, switches, data || '');
    page.showAssembly(result, switches);
    clearMachine();
    clearOutput();
    trace.clear();
    $('cell-info').textContent = '';
    resume = null;
    stale = false;
    started = result.state.status !== 'failed';
    if (!started) {
      if (result.state.report) showNotice(result.state.report);
      editor.setCurrentLine(null);
      markListingAddress(null);
      draw(result.state);
      return { ...result.state };
    }
    debugCore.setBreakpoints(breakpointLines);
    trace.follow();
    draw(result.state);
    return state;
  }

  // The session to move: a new one when there is none yet.
  async function session() {
    if (!started) await start();
    return started;
  }

  // ---- moving --------------------------------------------------------------
  function pause() {
    runToken += 1;
    running = false;
  }

  // A move of the machine that is not a run: `call` asks the core for it.
  function move(call) {
    pause();
    resume = null;
    const s = call();
    draw(s);
    return s;
  }
  function stepNow(n) {
    const s = move(() => debugCore.step(n));
    if (s.status === 'waiting') resume = 'step';
    return s;
  }
  const backNow = (n) => move(() => debugCore.back(n));
  const gotoStep = (step) => move(() => debugCore.goto(step));

  // Runs until the program stops, a break point, `maxSteps` steps (0: no
  // limit) or a pause, at the speed chosen; resolves to the state then.
  async function runLoop(maxSteps = 0) {
    pause();
    const token = runToken;
    running = true;
    resume = null;
    trace.follow();
    let done = 0;
    let credit = 1;              // steps owed at the chosen speed
    let last = performance.now();
    drawStatus();
    try {
      for (;;) {
        const rate = kSpeeds[Number($('speed').value)];
        let allowed = 0;         // steps this slice may take (0: as many as fit)
        if (rate !== Infinity) {
          const now = performance.now();
          credit = Math.min(credit + ((now - last) * rate) / 1000, Math.max(1, rate / 10));
          last = now;
          allowed = Math.floor(credit);
          if (allowed === 0) {
            await nextFrame();
            if (token !== runToken) break;
            continue;
          }
        }
        if (maxSteps > 0) allowed = allowed === 0 ? maxSteps - done : Math.min(allowed, maxSteps - done);
        const before = state.step;
        const s = debugCore.run(allowed, kSliceMs);
        done += Math.max(0, s.step - before);
        credit -= Math.max(0, s.step - before);
        drawSoon(s);
        if (kStops.has(s.status)) {
          if (s.status === 'waiting') resume = 'run';
          break;
        }
        if (maxSteps > 0 && done >= maxSteps) break;
        await (rate === Infinity ? nextTask() : nextFrame());
        if (token !== runToken) break;
      }
    } finally {
      if (token === runToken) running = false;
      if (drawn !== state) draw(state);
      else drawStatus();
    }
    return state;
  }

  async function run({ maxSteps = 0 } = {}) {
    if (started && kEnded.has(state.status)) await start();
    if (!(await session())) return state;
    return runLoop(Math.max(0, Number(maxSteps) || 0));
  }

  // Runs until the statement on the cursor's line (or a break point before it).
  async function runToCursor() {
    if (!(await session())) return state;
    const [line] = editor.cursor();
    debugCore.setBreakpoints([...breakpointLines, line]);
    try {
      return await runLoop();
    } finally {
      debugCore.setBreakpoints(breakpointLines);
    }
  }

  // ---- input ---------------------------------------------------------------
  async function giveInput(bytes) {
    if (!started) return;
    draw(debugCore.input(bytes), false);
    const again = resume;
    resume = null;
    if (again === 'run') await runLoop();
    else if (again === 'step') stepNow(1);
  }

  $('input-text').addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    const box = event.target;
    // As at the keyboard: the line, and Enter as a carriage return.
    const bytes = toBytes(`${box.value}\r`);
    box.value = '';
    giveInput(bytes);
  });

  // ---- the controls ----------------------------------------------------------
  const onClick = (id, action) => $(id).addEventListener('click', () => action());
  onClick('continue', () => run());
  onClick('pause', () => { pause(); drawStatus(); });
  onClick('step', async () => { if (started) stepNow(1); else await start(); });
  onClick('back', () => { if (started) backNow(1); });
  onClick('run-to-cursor', () => runToCursor());
  onClick('reset', () => start());

  // The shortcuts, wherever the focus is (F5 would reload the page).
  document.addEventListener('keydown', (event) => {
    const plain = !event.ctrlKey && !event.altKey && !event.metaKey;
    if (event.key === 'F5' && plain && !event.shiftKey) {
      event.preventDefault();
      run();
    } else if (event.key === 'F5' && event.ctrlKey && event.shiftKey) {
      event.preventDefault();
      start();
    } else if (event.key === 'F6' && plain) {
      event.preventDefault();
      pause();
      drawStatus();
    } else if (event.key === 'F10' && plain) {
      event.preventDefault();
      if (!started) start();
      else if (event.shiftKey) backNow(1);
      else stepNow(1);
    } else if (event.key === 'F10' && event.ctrlKey && !event.shiftKey) {
      event.preventDefault();
      runToCursor();
    }
  });

  // The timeline: a drag goes to the step under it, once a frame at most.
  $('timeline').addEventListener('input', (event) => {
    if (!started) return;
    const pending = timelineTarget !== null;
    timelineTarget = Number(event.target.value);
    if (pending) return;
    requestAnimationFrame(() => {
      const target = timelineTarget;
      timelineTarget = null;
      if (target !== null && target !== state.step) gotoStep(target);
    });
  });

  const speedLabel = () => {
    const rate = kSpeeds[Number($('speed').value)];
    $('speed-label').textContent = rate === Infinity ? 'full speed' : `${rate} steps/s`;
    $('speed').setAttribute('aria-valuetext', $('speed-label').textContent);
  };
  $('speed').max = String(kSpeeds.length - 1);
  $('speed').value = String(kSpeeds.length - 1);
  $('speed').addEventListener('input', speedLabel);
  speedLabel();
  drawStatus();

  // ---- the script interface -------------------------------------------------
  const ready = () => {
    if (!started) throw new Error('no session: call quambo.debug.start() first');
  };
  const api = {
    async start({ switches = '', data } = {}) {
      if (data !== undefined && data !== null && data !== '') checkedFileName(data);
      return start({ switches: String(switches), data: data || '' });
    },
    state: () => ({ ...state }),
    async step(n = 1) { ready(); return stepNow(Number(n)); },
    async back(n = 1) { ready(); return backNow(Number(n)); },
    async goto(step) { ready(); return gotoStep(Number(step)); },
    async run({ maxSteps = 0 } = {}) { ready(); return runLoop(Math.max(0, Number(maxSteps) || 0)); },
    setBreakpoints(lines) {
      editor.setBreakpoints(Array.from(lines, Number));
    },
    async input(text) { ready(); await giveInput(toBytes(String(text))); return state; },
    output: () => (started ? bytesToByteString(debugCore.output()) : ''),
    lineOf: (address) => (started ? debugCore.lineOf(Number(address)) || null : null),
    pause: () => { pause(); drawStatus(); },
  };

  return {
    api,
    // The editor's break points changed.
    breakpointsChanged(lines) {
      breakpointLines = lines;
      if (started) debugCore.setBreakpoints(lines);
    },
    // A new source in the editor: the session on the old one ends.
    sourceReplaced() {
      pause();
      if (!started) return;
      started = false;
      stale = false;
      resume = null;
      clearMachine();
      clearOutput();
      trace.clear();
      $('cell-info').textContent = '';
      markListingAddress(null);
      draw({ status: 'none' });
    },
    // The source was edited.
    sourceChanged() {
      if (started && !stale) {
        stale = true;
        drawStatus();
      }
    },
    // The data file chosen for the input changed: a session starts over with it.
    dataChanged() {
      if (started) start();
    },
    pause: () => { pause(); drawStatus(); },
  };
}
