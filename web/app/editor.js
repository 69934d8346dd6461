// The source editor: CodeMirror 6 put together from its own extensions. Each
// thing the workbench shows in the source is one small extension fed from the
// core's state: the break points (a gutter and a state field), the current
// line while stepping (a line decoration) and the assembly's diagnostics (the
// lint extension: underline, gutter mark, message on hover). Beside them: the
// language's colouring, tab stops every 8, search, undo, and hover help for a
// mnemonic from the instruction reference.
import { EditorState, StateEffect, StateField, RangeSet, Compartment } from '@codemirror/state';
import {
  EditorView, keymap, lineNumbers, gutter, GutterMarker, Decoration, drawSelection,
  highlightSpecialChars, highlightActiveLineGutter, hoverTooltip,
} from '@codemirror/view';
import {
  defaultKeymap, history, historyKeymap, insertTab, indentLess, insertNewline,
} from '@codemirror/commands';
import { search, searchKeymap, highlightSelectionMatches } from '@codemirror/search';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { syntaxTree, indentUnit } from '@codemirror/language';
import { quamboLanguage, quamboHighlighting } from './language.js';
import { instructionHelp } from './reference.js';

// ---- break points ----------------------------------------------------------
// A set of markers at the starts of lines, moved along with the text as it is
// edited; a click on the gutter or a line number sets or clears one.
class Dot extends GutterMarker {
  constructor(className) {
    super();
    this.className = className;
  }

  toDOM() {
    const dot = document.createElement('span');
    dot.className = this.className;
    dot.textContent = '●';
    return dot;
  }
}
const breakpointMarker = new Dot('cm-breakpoint');
const breakpointSpacer = new Dot('');  // keeps the gutter's width, unseen
const toggleBreakpoint = StateEffect.define({ map: (at, mapping) => mapping.mapPos(at) });
const setBreakpointLines = StateEffect.define();
const breakpointField = StateField.define({
  create: () => RangeSet.empty,
  update(markers, transaction) {
    let set = markers.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (effect.is(toggleBreakpoint)) {
        let there = false;
        set.between(effect.value, effect.value, (from) => { if (from === effect.value) there = true; });
        set = there ? set.update({ filter: (from) => from !== effect.value })
          : set.update({ add: [breakpointMarker.range(effect.value)] });
      } else if (effect.is(setBreakpointLines)) {
        const { doc } = transaction.state;
        const starts = [...new Set(effect.value)].filter((n) => n >= 1 && n <= doc.lines)
          .sort((a, b) => a - b).map((n) => breakpointMarker.range(doc.line(n).from));
        set = RangeSet.of(starts);
      }
    }
    return set;
  },
});
function breakpointLines(state) {
  const lines = new Set();
  for (const cursor = state.field(breakpointField).iter(); cursor.value; cursor.next()) {
    lines.add(state.doc.lineAt(cursor.from).number);
  }
  return [...lines].sort((a, b) => a - b);
}
const toggleAt = (view, line) => {
  view.dispatch({ effects: toggleBreakpoint.of(line.from) });
  return true;
};
const breakpoints = [
  breakpointField,
  gutter({
    class: 'cm-breakpoint-gutter',
    markers: (view) => view.state.field(breakpointField),
    initialSpacer: () => breakpointSpacer,
    domEventHandlers: { mousedown: toggleAt },
  }),
];

// ---- the current line while stepping -----------------------------------------
// The statement that placed the byte at PC; for a statement expanded from a
// macro also the body line it came from.
const setCurrentLine = StateEffect.define();
const currentLineField = StateField.define({
  create: () => Decoration.none,
  update(decorations, transaction) {
    let set = decorations.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (!effect.is(setCurrentLine)) continue;
      const { doc } = transaction.state;
      const marks = [];
      const { line, bodyLine } = effect.value || {};
      if (bodyLine && bodyLine <= doc.lines && bodyLine !== line) {
        marks.push({ at: doc.line(bodyLine).from, kind: 'cm-step-body' });
      }
      if (line && line <= doc.lines) marks.push({ at: doc.line(line).from, kind: 'cm-step-line' });
      marks.sort((a, b) => a.at - b.at);
      set = Decoration.set(marks.map((m) => Decoration.line({ class: m.kind }).range(m.at)));
    }
    return set;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// ---- hover help --------------------------------------------------------------
// Over a mnemonic in the mnemonic field: its row of the instruction reference.
let reference = new Map();
const mnemonicHelp = hoverTooltip((view, at, side) => {
  const node = syntaxTree(view.state).resolveInner(at, side);
  if (node.name !== 'keyword') return null;
  const help = reference.get(view.state.sliceDoc(node.from, node.to).toUpperCase());
  if (!help) return null;
  return {
    pos: node.from,
    end: node.to,
    above: true,
    create() {
      const dom = document.createElement('div');
      dom.className = 'cm-mnemonic-help';
      for (const [i, line] of help.entries()) {
        const row = document.createElement(i === 0 ? 'strong' : 'div');
        row.textContent = line;
        dom.append(row);
      }
      return { dom };
    },
  };
});

// ---- the editor --------------------------------------------------------------
// `parent`: the element to hold it; `on`: {change(text), assemble(),
// breakpoints(lines)}.
export function createEditor(parent, on) {
  const language = new Compartment();
  let names = { mnemonics: [], directives: [] };
  const extensions = () => [
    breakpoints,
    lineNumbers({ domEventHandlers: { mousedown: toggleAt } }),
    lintGutter(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    history(),
    drawSelection(),
    EditorState.tabSize.of(8),
    indentUnit.of('\t'),
    language.of(quamboLanguage(names)),
    quamboHighlighting,
    search({ top: true }),
    highlightSelectionMatches(),
    currentLineField,
    mnemonicHelp,
    keymap.of([
      { key: 'Mod-Enter', run: () => { on.assemble(); return true; } },
      // F9: a break point on the cursor's line, set or cleared, as a click in the gutter.
      { key: 'F9', run: (view) => toggleAt(view, view.state.doc.lineAt(view.state.selection.main.head)) },
      { key: 'Enter', run: insertNewline },
      { key: 'Tab', run: insertTab, shift: indentLess },
      ...searchKeymap,
      ...historyKeymap,
      ...defaultKeymap,
    ]),
    EditorView.contentAttributes.of({
      'aria-label': 'source', 'aria-describedby': 'editor-hint', spellcheck: 'false', autocapitalize: 'off',
      tabindex: '0',
    }),
    EditorView.updateListener.of((update) => {
      if (update.docChanged) on.change(update.state.doc.toString());
      const before = update.startState.field(breakpointField);
      if (update.state.field(breakpointField) !== before) on.breakpoints(breakpointLines(update.state));
    }),
  ];
  const view = new EditorView({ parent, state: EditorState.create({ doc: '', extensions: extensions() }) });
  let current = { line: null, bodyLine: 0 };  // the lines marked as current

  const lineStart = (line, column = 1) => {
    const { doc } = view.state;
    const at = doc.line(Math.min(Math.max(line, 1), doc.lines));
    return Math.min(at.from + Math.max(column - 1, 0), at.to);
  };

  return {
    view,
    // A new source: its own undo history, no break points, no marks.
    setText(text) {
      const hadBreakpoints = breakpointLines(view.state).length > 0;
      view.setState(EditorState.create({ doc: text, extensions: extensions() }));
      current = { line: null, bodyLine: 0 };
      if (hadBreakpoints) on.breakpoints([]);
    },
    text: () => view.state.doc.toString(),
    // Puts the cursor at a line (and column) and shows it.
    gotoLine(line, column = 1, focus = true) {
      const at = lineStart(line, column);
      view.dispatch({ selection: { anchor: at }, effects: EditorView.scrollIntoView(at, { y: 'center' }) });
      if (focus) view.focus();
    },
    // [line, column] of the cursor, 1-based.
    cursor() {
      const head = view.state.selection.main.head;
      const line = view.state.doc.lineAt(head);
      return [line.number, head - line.from + 1];
    },
    // Marks the current line (and a macro's body line), and scrolls it into
    // view when it is not in view.
    setCurrentLine(line, bodyLine) {
      if (line === current.line && bodyLine === current.bodyLine) return;
      current = { line, bodyLine };
      const effects = [setCurrentLine.of(line ? { line, bodyLine } : null)];
      if (line && line <= view.state.doc.lines) {
        const at = view.state.doc.line(line).from;
        if (!view.visibleRanges.some((range) => range.from <= at && at <= range.to)) {
          effects.push(EditorView.scrollIntoView(at, { y: 'nearest', yMargin: 48 }));
        }
      }
      view.dispatch({ effects });
    },
    // `list`: [{line, column, length, severity, message, notes}] of the last
    // assembly; a message without a length marks the word at its column.
    setDiagnostics(list) {
      const { doc } = view.state;
      const diagnostics = list.filter((d) => d.line >= 1 && d.line <= doc.lines).map((d) => {
        const from = lineStart(d.line, d.column);
        const rest = doc.sliceString(from, doc.lineAt(from).to);
        const word = d.length || /^[^\s;,+\-]*/.exec(rest)[0].length;
        return {
          from,
          to: from + Math.min(Math.max(word, 1), rest.length),
          severity: d.severity,
          message: [d.message, ...d.notes.map((n) => `note: ${n}`)].join('\n'),
        };
      });
      view.dispatch(setDiagnostics(view.state, diagnostics));
    },
    setBreakpoints(lines) {
      view.dispatch({ effects: setBreakpointLines.of(lines) });
    },
    breakpoints: () => breakpointLines(view.state),
    setNames(tables) {
      names = tables;
      view.dispatch({ effects: language.reconfigure(quamboLanguage(names)) });
    },
    setReference(markdown) {
      reference = instructionHelp(markdown);
    },
  };
}
