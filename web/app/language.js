// The editor's colouring of a source, field by field as the assembler reads a
// line: a label from the first column, the mnemonic (an instruction, a
// directive or a macro's name, told apart by the core's own tables), the
// address field (names, numbers in decimal, hexadecimal and binary, strings,
// the operators and '*'), and a comment from ';'. It only colours; what a
// field means is the assembler's business.
import { StreamLanguage, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { tags } from '@lezer/highlight';

const kName = /^[A-Za-z][A-Za-z0-9]*/;
const kNumber = /^(\$[0-9A-Fa-f]*|[0-9][0-9A-Fa-f]*[Hh%]?)/;

// `names`: {mnemonics, directives} from the core (quambo_names), upper case.
function streamParser(names) {
  const mnemonics = new Set(names.mnemonics);
  const directives = new Set(names.directives);
  const known = mnemonics.size + directives.size > 0;
  const mnemonicKind = (word) => {
    const name = word.toUpperCase();
    if (mnemonics.has(name)) return 'keyword';
    if (directives.has(name)) return 'definitionKeyword';
    return known ? 'macroName' : 'keyword';
  };
  // A string ends at its own quote not doubled, or at the line's end.
  const string = (stream) => {
    const quote = stream.next();
    while (!stream.eol()) {
      if (stream.next() === quote) {
        if (stream.peek() !== quote) return 'string';
        stream.next();
      }
    }
    return 'string';
  };
  return {
    name: 'quambo',
    startState: () => ({ field: 'label' }),
    copyState: (state) => ({ ...state }),
    token(stream, state) {
      if (stream.sol()) {
        state.field = 'label';
        const first = stream.peek();
        if (first !== ' ' && first !== '\t' && first !== ';') {
          state.field = 'mnemonic';
          if (stream.match(kName)) return 'labelName';
          stream.match(/^[^ \t;]+/);
          return 'invalid';
        }
      }
      if (stream.eatSpace()) return null;
      const c = stream.peek();
      if (c === ';') {
        stream.skipToEnd();
        return 'lineComment';
      }
      if (state.field !== 'address') {
        state.field = 'address';
        if (stream.match(kName)) return mnemonicKind(stream.current());
      }
      if (c === '"' || c === "'") return string(stream);
      if (stream.match(kNumber)) return 'number';
      if (stream.match(kName)) return 'variableName';
      stream.next();
      if (c === '+' || c === '-' || c === ',') return 'operator';
      if (c === '*') return 'atom';
      return 'invalid';
    },
    languageData: { commentTokens: { line: ';' } },
  };
}

export function quamboLanguage(names) {
  return StreamLanguage.define(streamParser(names));
}

// The colours are the style sheet's, light or dark as the page is.
export const quamboHighlighting = syntaxHighlighting(HighlightStyle.define([
  { tag: tags.labelName, color: 'var(--syntax-label)' },
  { tag: tags.keyword, color: 'var(--syntax-keyword)', fontWeight: '600' },
  { tag: tags.definitionKeyword, color: 'var(--syntax-directive)', fontWeight: '600' },
  { tag: tags.macroName, color: 'var(--syntax-macro)', fontWeight: '600' },
  { tag: tags.number, color: 'var(--syntax-number)' },
  { tag: tags.string, color: 'var(--syntax-string)' },
  { tag: tags.lineComment, color: 'var(--syntax-comment)', fontStyle: 'italic' },
  { tag: tags.atom, color: 'var(--syntax-atom)' },
  { tag: tags.invalid, color: 'var(--syntax-invalid)', textDecoration: 'underline wavy' },
]));
