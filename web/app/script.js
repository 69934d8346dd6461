// The script interface, window.quambo: what tests and teachers' scripts call,
// and the buttons do (the README lists it). Every name it takes is a plain
// file name in the page's folder; anything else is refused with an error.
import { core, runScript } from './core.js';
import { term, stopSession, waitingForInput, breatherFigures, screen } from './terminal.js';
import { refreshFiles, listFiles, writeFile, readFile, deleteFile } from './files.js';
import { checkedFileName } from './names.js';
import { noticeText } from './notice.js';
import { unkept, storageKind } from './storage.js';

const kDebugCalls = ['start', 'state', 'step', 'back', 'goto', 'run', 'pause', 'setBreakpoints', 'input',
  'output', 'lineOf'];

// `page`: {ready, setSource(text, name), source(), assemble, run, link(),
// linked() (the opening of the address's link, or null), showView(name),
// editor (the CodeMirror view), workbench() (the debugger's calls once made),
// check(), openExercise(text, name), exportExercise(choice),
// exerciseLink(text, name)}.
export function installScriptInterface(page) {
  // The workbench's calls, there once the page is ready (`await quambo.ready`).
  const debug = {};
  for (const key of kDebugCalls) {
    debug[key] = (...args) => {
      const workbench = page.workbench();
      if (!workbench) throw new Error('the page is not ready yet: await quambo.ready first');
      return workbench.api[key](...args);
    };
  }
  window.quambo = {
    ready: page.ready,
    // Resolves when the source is kept in the browser (or the notice says why not).
    setSource(text, name = 'prog.asm') {
      return page.setSource(text, checkedFileName(name));
    },
    getSource: page.source,
    assemble: page.assemble,
    run: page.run,
    stop: stopSession,
    // True while the program in the terminal waits for a key or a line.
    waitingForInput,
    lastScriptMilliseconds: () => core.lastScriptMilliseconds,
    // `quambo ARGS` as in a script, with no terminal and no input (a batch run
    // with --run, say); resolves to {status, output}.
    async script(args) {
      await page.ready;
      await stopSession();
      const result = runScript(args.map(String));
      refreshFiles();
      return { status: result.status, output: result.output };
    },
    breathers: breatherFigures,
    screen,
    files: listFiles,
    readFile,
    writeFile,
    deleteFile,
    terminal: term,
    editor: page.editor,
    link: page.link,
    // Resolves to true once the address's link is open, false if the person
    // cancelled; null when the page was opened without one.
    linked: page.linked,
    // The names of the files a reload would lose, and where files are kept.
    unkept,
    storage: storageKind,
    notice: noticeText,
    showView: page.showView,
    debug,
    // The exercises: Check on the source shown, resolving to the JSON of
    // `quambo --check EXERCISE SOURCE --report json`; an exercise's text
    // opened as the Open button opens a file (resolves to its starter's
    // name, null when the person cancelled); Export exercise's making
    // (resolves to {name, text}); an exercise's link.
    async check() {
      await page.ready;
      return page.check();
    },
    async openExercise(text, name = 'exercise.toml') {
      await page.ready;
      return page.openExercise(text, checkedFileName(name));
    },
    async exportExercise(choice) {
      await page.ready;
      return page.exportExercise(choice);
    },
    exerciseLink: (text, name = 'exercise.toml') => page.exerciseLink(text, checkedFileName(name)),
  };
}
