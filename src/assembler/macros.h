#pragma once
// The macro processor.
//
// How bodies are stored. A definition (NAME MAC P1,P2 ... END) keeps its body
// lines exactly as the parser delivered them, neither checked nor assembled.
// A body line is kept in a compact form: its label and mnemonic, its terms in
// a shared term store, and the term texts and the comment in a shared text
// store. Copying a body line back into the current ParsedLine points its term
// texts and comment into the text store, so what the rest of the assembler
// sees is the line as it was parsed. The formal parameters live in the same
// term store. Definitions form a list, newest first, with an index from name
// to the newest definition of that name, so a later definition hides an
// earlier one.
//
// Why those pointers stay valid. The text store grows only while a definition
// is read, from the top level of the source; an expansion never defines (a MAC
// inside a body is assembled as an ordinary statement) and reads no source
// line, so neither the text store nor the source line moves or changes while
// a body line or a call's actual parameters point into them.
//
// How parameters are substituted. A call gathers its actual parameters (the
// terms at the odd places of its address field, one list per expansion, so a
// call inside a body has its own); a missing one is the formal itself. Each body
// line is copied into the current line, and every label, mnemonic or term whose
// whole name equals a formal's name (the last such formal, if two share a name)
// is replaced by the matching actual parameter: the label and mnemonic by the
// actual's name, a term by a complete copy of the actual term, so the listing
// shows the actual's text. The line then goes through the ordinary statement
// assembler, which expands it in turn if it is itself a call.
//
// Why expansion ends. A body is a fixed list of lines held in memory and an
// expansion reads no source, so each expansion ends once its lines are done,
// unless a line calls a macro again. A macro may call itself, and an IF whose
// value has become 0 may end such a recursion; but one that never stops would
// exhaust the program. So expansion is bounded twice: at most 255 expansions
// may be in progress at once, and one assembly expands at most 100,000 body
// lines in all (a call is taken only when its whole body still fits within
// that total). A call beyond either bound is not expanded: it is listed and
// reported as "Macro nesting too deep", and the assembly goes on.

#include <cstdint>
#include <string>
#include <vector>

#include "assembler/diagnostics.h"
#include "assembler/name_index.h"
#include "assembler/parser.h"
#include "assembler/symbol_name.h"

namespace quambo {

struct Assembler;

inline constexpr int kMaxMacroDepth = 255;                 // expansions in progress at once
inline constexpr std::int64_t kMaxExpandedLines = 100000;  // body lines expanded per assembly
inline constexpr std::uint32_t kNoMacroLine = 0xFFFFFFFF;  // the end of a body

// An address term in compact form.
struct StoredTerm {
  SymbolName name = kBlankName;    // the scanner's name of the symbol
  std::int16_t value = 0;          // the scanner's value
  TermKind kind = TermKind::None;  // the kind of the symbol
  std::uint8_t textLength = 0;     // characters of its text
  std::uint32_t textOffset = 0;    // where its text starts in MacroTable::text
};

// One stored body line in compact form.
struct MacroBodyLine {
  SymbolName label = kBlankName;      // the line's label
  SymbolName mnemonic = kBlankName;   // the line's mnemonic
  std::uint8_t termCount = 0;         // terms of its address field
  std::uint8_t commentLength = 0;     // characters of the comment
  std::uint32_t firstTerm = 0;        // where its terms start in MacroTable::terms
  std::uint32_t commentOffset = 0;    // where its comment starts in MacroTable::text
  std::uint32_t next = kNoMacroLine;  // the next body line of the same macro
  // Where it was written, for the messages about it during an expansion.
  std::int64_t sourceLine = 0;   // its source line
  StatementColumns columns;      // where its fields lie on that line (nothing placed)
  std::uint32_t textOffset = 0;  // the line's text in MacroTable::text (kept for a sink only)
  std::uint8_t textLength = 0;   // characters of it; 0 without a sink
};

struct MacroDefinition {
  SymbolName name = kBlankName;           // the label of the MAC statement; may be blank
  std::uint8_t formalCount = 0;           // formal parameters, at most 8
  std::uint32_t firstFormal = 0;          // where the formals start in MacroTable::terms
  std::uint32_t body = kNoMacroLine;      // the first body line
  std::uint32_t bodyTail = kNoMacroLine;  // the last body line, where the next is appended
  std::uint32_t bodyLength = 0;           // number of body lines
};

struct MacroTable {
  std::vector<MacroDefinition> definitions;  // in order of definition; the newest is the head
  NameIndex index;                           // name to its newest definition
  std::vector<MacroBodyLine> lines;          // every stored body line
  std::vector<StoredTerm> terms;             // the terms of body lines and the formals
  std::string text;                          // term texts and comments
};

// One expansion in progress.
struct ExpansionLevel {
  std::uint32_t macro = 0;     // the definition being expanded
  std::uint32_t bodyLine = 0;  // its body line being assembled
};

// The expansions in progress.
struct MacroExpansion {
  int depth = 0;                   // expansions in progress
  std::int64_t expandedLines = 0;  // body lines taken by the expansions of this assembly
  std::int64_t lineLimit = kMaxExpandedLines;               // body lines one assembly may expand
  std::vector<std::array<AddressTerm, kMaxTerms>> actuals;  // one parameter list per depth
  std::vector<ExpansionLevel> levels;                       // one per depth, the outermost first
  FieldExtent call;  // the outermost call's mnemonic on its source line
};

// The innermost expansion's body line, which is being assembled (depth > 0).
const MacroBodyLine& bodyLineInExpansion(const Assembler& assembler);

inline constexpr std::uint32_t kNoMacro = 0xFFFFFFFF;  // findMacro: no such macro

void clearMacroTable(MacroTable& table);

// Reads a definition from its MAC statement (the current line) to its END,
// inner definitions included.
void defineMacro(Assembler& assembler);

// The newest definition of that name, or kNoMacro.
std::uint32_t findMacro(const MacroTable& table, const SymbolName& name);

// Assembles the current statement as a call of the macro (or refuses it beyond
// the bounds above).
void expandMacro(Assembler& assembler, std::uint32_t macro);

// The macro section of the listing.
void listMacroTable(Assembler& assembler);

}  // namespace quambo
