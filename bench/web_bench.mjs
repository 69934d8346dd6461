// The page's rows of the bench: the page (build-web/site, headless Chromium)
// and the command-line tool measured side by side in one run.
//   node bench/web_bench.mjs --binary build-release/src/quambo [--runs N]
// Prints a table: run mode, assembly with listing, first load, show mode fast,
// and the workbench: a step and a step back from the key to the painted
// panes, a jump on the timeline, a full-speed run with history.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { startBrowser, openPage, waitForScreen, screenHas, typeKeys } from '../tests/web/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : fallback;
};
const binary = path.resolve(option('--binary', path.join(here, '../build-release/src/quambo')));
const runs = Number(option('--runs', '5'));
const folder = mkdtempSync(path.join(os.tmpdir(), 'quambo-web-bench-'));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const seconds = (start) => Number(process.hrtime.bigint() - start) / 1e9;

function generate(...what) {
  execFileSync('python3', [path.join(here, 'generate.py'), ...what], { cwd: folder });
}
function loopInstructions(n1, n2, n3) {
  return Number(execFileSync('python3', ['-c',
    `import sys; sys.path.insert(0, ${JSON.stringify(here)}); import generate; print(generate.loop_instructions(${n1}, ${n2}, ${n3}))`],
  { encoding: 'utf8' }).trim());
}
// Wall time of the command-line tool with these arguments and answers.
function nativeSeconds(argv, input) {
  const start = process.hrtime.bigint();
  const result = spawnSync(binary, argv, { cwd: folder, input, stdio: ['pipe', 'ignore', 'ignore'] });
  if (result.error) throw result.error;
  return seconds(start);
}

// Answers the page's questions one by one, each once the program waits for it.
async function answer(page, keys) {
  await page.waitForFunction(() => window.quambo.waitingForInput(), null, { timeout: 60000 });
  await typeKeys(page, keys);
}
// Milliseconds from `keys` typed to `text` on the screen, measured in the page.
const timeUntil = (page, keys, text) => page.evaluate(([k, t]) => new Promise((resolve) => {
  const start = performance.now();
  window.quambo.terminal.input(k, true);
  const look = () => {
    if (window.quambo.screen().some((row) => row.includes(t))) resolve(performance.now() - start);
    else setTimeout(look, 2);
  };
  look();
}), [keys, text]);

const rows = [];
const row = (what, page, native, ratio, target) => rows.push([what, page, native, ratio, target]);

const session = await startBrowser();
try {
  // ---- run mode, no trace ------------------------------------------------
  const n1 = Number(option('--outer', '64'));
  generate('loop', String(n1), '256', '256', 'loop.asm');
  const instructions = loopInstructions(n1, 256, 256);
  const nativeRun = median(Array.from({ length: runs }, () => nativeSeconds(['loop.asm'], 'r\n\n\n\nq\n')));
  const page = await openPage(session);
  const loopSource = readFileSync(path.join(folder, 'loop.asm'), 'utf8');
  const pageRun = [];
  const breathersBefore = await page.evaluate(() => window.quambo.breathers());
  for (let i = 0; i < runs; i += 1) {
    await page.evaluate(async (text) => { window.quambo.setSource(text, 'loop.asm'); await window.quambo.run(''); }, loopSource);
    await waitForScreen(page, screenHas('Q(uit?'), 'the mode question');
    await answer(page, 'r\r');
    await answer(page, '\r');
    await page.waitForFunction(() => window.quambo.waitingForInput());
    pageRun.push(await timeUntil(page, '\r', 'Press <RET>') / 1000);
  }
  const breathersAfter = await page.evaluate(() => window.quambo.breathers());
  const pageIps = instructions / median(pageRun);
  const nativeIps = instructions / nativeRun;
  row(`run mode, no trace (${(instructions / 1e6).toFixed(0)}M instructions)`,
    `${(pageIps / 1e6).toFixed(1)}M/s`, `${(nativeIps / 1e6).toFixed(1)}M/s`,
    `${(100 * pageIps / nativeIps).toFixed(0)}%`, '>= 40%');

  const breatherCount = breathersAfter.count - breathersBefore.count;
  const breatherShare = (breathersAfter.milliseconds - breathersBefore.milliseconds) / 1000 / pageRun.reduce((a, b) => a + b, 0);
  row(`  breathers for the page during those runs (${breatherCount})`, `${(100 * breatherShare).toFixed(1)}% of the time`, '', '', '');

  // The same loop as a batch run (--run): no terminal, no breathers, no waits.
  const nativeBatch = median(Array.from({ length: runs }, () => nativeSeconds(['loop.asm', '--run'], '')));
  const pageBatch = [];
  for (let i = 0; i < runs; i += 1) {
    pageBatch.push(await page.evaluate(async () => {
      await window.quambo.script(['loop.asm', '--run']);
      return window.quambo.lastScriptMilliseconds();
    }) / 1000);
  }
  row('  the same loop as a batch run (--run)', `${(instructions / median(pageBatch) / 1e6).toFixed(1)}M/s`,
    `${(instructions / nativeBatch / 1e6).toFixed(1)}M/s`, `${(100 * nativeBatch / median(pageBatch)).toFixed(0)}%`, '');

  // The traced run into a file (/T, --results) as a batch run: the traced loop,
  // its lines written to the page's file system. A smaller loop: 81 bytes a line.
  const traceRounds = Number(option('--trace-middle', '64'));
  generate('loop', '1', String(traceRounds), '256', 'traced.asm');
  const tracedInstructions = loopInstructions(1, traceRounds, 256);
  const traceArgs = ['traced.asm', '/T', '--run', '--results', 'traced.txt'];
  const nativeTrace = median(Array.from({ length: runs }, () => nativeSeconds(traceArgs, '')));
  const tracedSource = readFileSync(path.join(folder, 'traced.asm'), 'utf8');
  const pageTrace = [];
  for (let i = 0; i < runs; i += 1) {
    pageTrace.push(await page.evaluate(async ([text, argv]) => {
      window.quambo.writeFile('traced.asm', text);
      const result = await window.quambo.script(argv);
      if (result.status !== 0) throw new Error(`the traced run ended with ${result.status}`);
      const milliseconds = window.quambo.lastScriptMilliseconds();
      window.quambo.deleteFile('traced.txt');
      return milliseconds;
    }, [tracedSource, traceArgs]) / 1000);
  }
  row(`trace to a file, batch run (${(tracedInstructions / 1e6).toFixed(2)}M lines)`,
    `${(tracedInstructions / median(pageTrace) / 1e6).toFixed(2)}M lines/s`,
    `${(tracedInstructions / nativeTrace / 1e6).toFixed(2)}M lines/s`,
    `${(100 * nativeTrace / median(pageTrace)).toFixed(0)}%`, '');

  // While a runaway program runs: how long a task of the page waits, and Escape.
  const delays = [];
  const escapes = [];
  for (let i = 0; i < runs; i += 1) {
    await page.evaluate(async () => {
      window.quambo.setSource('LOOP    INC\n        BRN     LOOP\n        END\n', 'runaway.asm');
      await window.quambo.run('');
    });
    for (const keys of ['r\r', '\r']) await answer(page, keys);
    await page.waitForFunction(() => window.quambo.waitingForInput());
    await typeKeys(page, '\r');
    await page.waitForFunction(() => !window.quambo.waitingForInput());
    delays.push(await page.evaluate(() => new Promise((resolve) => {
      const start = performance.now();
      setTimeout(() => resolve(performance.now() - start), 0);
    })));
    escapes.push(await timeUntil(page, '\x1b', 'Press <RET>'));
  }
  row('  a runaway program: a task of the page waits', `${median(delays).toFixed(0)} ms`, '', '', '');
  row('  a runaway program: Escape to the end on the screen', `${median(escapes).toFixed(0)} ms`, '', '', '< 100 ms (test)');

  // ---- assembly with listing ---------------------------------------------
  generate('asm', '25000', 'src.asm');
  const nativeAsm = median(Array.from({ length: runs }, () => nativeSeconds(['src.asm', '/A'], '')));
  const startUp = median(Array.from({ length: runs }, () => nativeSeconds(['/?'], '')));
  const asmSource = readFileSync(path.join(folder, 'src.asm'), 'utf8');
  const pageAsm = [];
  const pageAsmWhole = [];
  for (let i = 0; i < runs; i += 1) {
    const [core, whole] = await page.evaluate(async (text) => {
      window.quambo.setSource(text, 'src.asm');
      const start = performance.now();
      await window.quambo.assemble('');
      const whole = performance.now() - start;
      return [window.quambo.lastScriptMilliseconds(), whole];
    }, asmSource);
    pageAsm.push(core / 1000);
    pageAsmWhole.push(whole / 1000);
  }
  row('assembly with listing, 25,000 lines (the core)', `${(median(pageAsm) * 1000).toFixed(0)} ms`,
    `${(nativeAsm * 1000).toFixed(0)} ms`, `${(median(pageAsm) / nativeAsm).toFixed(2)}x`, '<= 3x');
  row('  the same, the Assemble button with the listing shown', `${(median(pageAsmWhole) * 1000).toFixed(0)} ms`,
    `${((nativeAsm) * 1000).toFixed(0)} ms`, `${(median(pageAsmWhole) / nativeAsm).toFixed(2)}x`, '');
  row('  native start-up alone (quambo /?)', '', `${(startUp * 1000).toFixed(1)} ms`, '', '');

  // ---- first load ------------------------------------------------------------
  const loads = [];
  let bytes = 0;
  for (let i = 0; i < runs; i += 1) {
    const context = await session.browser.newContext();
    const fresh = await context.newPage();
    await fresh.goto(session.url);
    await fresh.waitForFunction(() => document.body.dataset.ready === 'true');
    const figures = await fresh.evaluate(() => {
      const entries = [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')];
      return { bytes: entries.reduce((sum, e) => sum + (e.decodedBodySize || 0), 0), ready: window.quamboReadyAt };
    });
    bytes = figures.bytes;
    loads.push(figures.ready);
    await context.close();
  }
  row('first load: bytes transferred (before compression)', `${(bytes / 1e6).toFixed(2)} MB`, '', '', '');
  row('first load: ready to type (local server)', `${median(loads).toFixed(0)} ms`, '', '', '<= 500 ms');

  // ---- the single file, from disk ----------------------------------------------
  const singleFile = path.join(here, '../build-web/quambo.html');
  const fileLoads = [];
  for (let i = 0; i < runs; i += 1) {
    const context = await session.browser.newContext();
    const fresh = await context.newPage();
    await fresh.goto(pathToFileURL(singleFile).href);
    await fresh.waitForFunction(() => document.body.dataset.ready === 'true');
    fileLoads.push(await fresh.evaluate(() => window.quamboReadyAt));
    await context.close();
  }
  row('quambo.html: its size', `${(statSync(singleFile).size / 1e6).toFixed(2)} MB`, '', '', '<= 2.5 MB');
  row('quambo.html: ready to type from file://', `${median(fileLoads).toFixed(0)} ms`, '', '', '');

  // ---- show mode, fast ---------------------------------------------------------
  const s1 = 1;
  const s2 = Number(option('--show-middle', '64'));
  generate('loop', String(s1), String(s2), '256', 'show.asm');
  const showInstructions = loopInstructions(s1, s2, 256);
  const showSource = readFileSync(path.join(folder, 'show.asm'), 'utf8');
  const pageShow = [];
  for (let i = 0; i < runs; i += 1) {
    await page.evaluate(async (text) => { window.quambo.setSource(text, 'show.asm'); await window.quambo.run(''); }, showSource);
    await waitForScreen(page, screenHas('Q(uit?'), 'the mode question');
    await answer(page, 's\r');
    await answer(page, 'f');
    await page.waitForFunction(() => window.quambo.waitingForInput());
    pageShow.push(await timeUntil(page, '\r', 'Press <RET>') / 1000);
  }
  const finalScreen = await page.evaluate(() => window.quambo.screen());
  const picture = finalScreen.some((r) => r.includes('HLT')) && finalScreen.some((r) => r.includes('PC ='));
  row(`show mode fast (${(showInstructions / 1e3).toFixed(0)}k instructions, picture ${picture ? 'right' : 'WRONG'})`,
    `${(showInstructions / median(pageShow) / 1e3).toFixed(0)}k/s`, '', '', '>= 100k/s');

  // ---- the workbench -------------------------------------------------------------
  // The run-mode loop again, long enough never to end here.
  const wbRounds = 32;
  generate('loop', String(wbRounds), '256', '256', 'workbench.asm');
  const workbenchSource = readFileSync(path.join(folder, 'workbench.asm'), 'utf8');
  const bench = await openPage(session);
  await bench.evaluate(async (text) => {
    window.quambo.setSource(text, 'workbench.asm');
    await window.quambo.debug.start();
    // From an F10 (a step, or with Shift a step back) to the frame after its
    // panes were drawn: taken after the page's own handler, painted once the
    // frame's callbacks and a task after them have run; and the page's own
    // work, to the end of its handler.
    window.benchPaints = [];
    window.addEventListener('keydown', (event) => {
      if (event.key !== 'F10') return;
      const start = event.timeStamp;
      const handled = performance.now() - start;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => window.benchPaints.push({ painted: performance.now() - start, handled });
        channel.port2.postMessage(0);
      });
    });
  }, workbenchSource);
  const fullRun = Number(option('--workbench-steps', String(30e6)));
  const runFigures = [];
  for (let i = 0; i < Math.min(runs, 3); i += 1) {
    runFigures.push(await bench.evaluate(async (steps) => {
      await window.quambo.debug.start();
      const start = performance.now();
      const s = await window.quambo.debug.run({ maxSteps: steps });
      return { seconds: (performance.now() - start) / 1000, step: s.step, oldest: s.oldest };
    }, fullRun));
  }
  const rate = median(runFigures.map((f) => f.step / f.seconds));
  const lastRun = runFigures[runFigures.length - 1];
  row(`workbench: a full-speed run with history (${(fullRun / 1e6).toFixed(0)}M steps, `
    + `${((lastRun.step - lastRun.oldest) / 1e6).toFixed(1)}M kept)`, `${(rate / 1e6).toFixed(1)}M steps/s`, '', '', '>= 20M/s');

  // Each key after a pause of a random part of a frame, as a person's keys come
  // (the driver's own wait would otherwise put every key just after a frame).
  const keyTimes = async (key, count) => {
    const before = await bench.evaluate(() => window.benchPaints.length);
    for (let i = 0; i < count; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 20 + Math.random() * 17));
      await bench.keyboard.press(key);
      await bench.waitForFunction((n) => window.benchPaints.length >= n, before + i + 1, { polling: 5 });
    }
    return bench.evaluate((from) => window.benchPaints.slice(from), before);
  };
  const presses = 60;
  const keyRow = (what, times) => {
    const painted = times.map((t) => t.painted);
    row(what, `${median(painted).toFixed(1)} ms (worst ${Math.max(...painted).toFixed(1)}; `
      + `the page's own work ${median(times.map((t) => t.handled)).toFixed(1)})`, '', '', '<= 16 ms');
  };
  keyRow(`workbench: a step, key to painted panes (${presses} F10 after the run)`, await keyTimes('F10', presses));
  keyRow('workbench: a step back, the same (Shift+F10)', await keyTimes('Shift+F10', presses));

  // A jump on the timeline: the slider moved as a drag moves it, to the frame after.
  const jump = (target) => bench.evaluate((to) => new Promise((resolve) => {
    const input = document.getElementById('timeline');
    const start = performance.now();
    input.value = String(to);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve({ ms: performance.now() - start, step: window.quambo.debug.state().step });
      channel.port2.postMessage(0);
    });
  }), target);
  const { oldest, newest } = await bench.evaluate(() => window.quambo.debug.state());
  const far = Math.max(oldest, newest - 10e6);
  const jumps = { back: [], forward: [] };
  for (let i = 0; i < runs; i += 1) {
    const backwards = await jump(far);
    const forwards = await jump(newest);
    if (backwards.step !== far || forwards.step !== newest) throw new Error('a jump on the timeline missed its step');
    jumps.back.push(backwards.ms);
    jumps.forward.push(forwards.ms);
  }
  row(`workbench: a jump on the timeline across ${((newest - far) / 1e6).toFixed(1)}M steps, back / forward`,
    `${median(jumps.back).toFixed(0)} / ${median(jumps.forward).toFixed(0)} ms`, '', '', '<= 100 ms');
} finally {
  await session.close();
  rmSync(folder, { recursive: true, force: true });
}

const widths = [0, 1, 2, 3, 4].map((c) => Math.max(...[['', 'page', 'native', 'page/native', 'target'], ...rows].map((r) => String(r[c]).length)));
const line = (r) => r.map((cell, c) => String(cell).padEnd(widths[c])).join('  ');
console.log(line(['page (headless Chromium)', 'page', 'native', 'page/native', 'target']));
for (const r of rows) console.log(line(r));
