#pragma once
// What the assembler tells beyond the listing: every message of the listing
// again, with its place in the source and the text of its line, and the
// warnings and notes that help a beginner act on it. The driver puts a sink
// behind AssemblerInput::diagnostics and decides how they are shown; tests
// and fuzzers may leave it out. The assembler knows nothing of terminals or
// colour, the sink nothing of the assembler's state.

#include <array>
#include <cstdint>
#include <string_view>

#include "assembler/error_set.h"

namespace quambo {

struct Assembler;
struct AddressTerm;
struct MacroBodyLine;

enum class Severity : std::uint8_t {
  Error,    // a message of the listing: the assembly fails
  Warning,  // what the language does silently and beginners trip on; changes nothing
  Note,     // more about the error or warning reported just before it
};

// A place in the source.
struct SourcePlace {
  std::int64_t line = 0;  // the source line, the first is 1
  int column = 1;         // where the field begins, 1 for the line's first character
  int length = 0;         // characters of the field from there; 0 for a point
  std::string_view text;  // the line as it was read (up to 128 characters); empty when not shown
};

struct Diagnostic {
  Severity severity = Severity::Error;  // what kind of message
  SourcePlace place;                    // where it is
  std::string_view message;             // the text; for an error, the listing's own
};

class DiagnosticSink {
 public:
  // One message. Its strings are valid only during the call. Errors come in
  // the order the listing has them, not always in source order.
  virtual void report(const Diagnostic& diagnostic) = 0;

 protected:
  ~DiagnosticSink() = default;
};

// Where a field lies on its line.
struct FieldExtent {
  std::uint8_t column = 0;  // its first character, 1-based; 0 when there is no such field
  std::uint8_t length = 0;  // its characters
};

// Where the fields of the statement being assembled lie on its line (the
// source line, or the stored body line during a macro expansion), and the
// places that errors found while scanning it were given.
struct StatementColumns {
  FieldExtent label;         // the label
  FieldExtent mnemonic;      // the mnemonic
  FieldExtent field;         // the address field, from its first term to the end of its last
  std::uint16_t placed = 0;  // the error kinds (ErrorSet bits) given a place of their own
  std::array<FieldExtent, kErrorKindCount> placedAt{};  // for each of those, its place
  bool unknownMnemonic = false;  // UnknownSymbol is for the mnemonic (not a macro's separator)
};

// An error, warning or note about the current statement, at `extent` on its
// line (the statement's address field when the extent has no column). During
// a macro expansion an error or warning is placed at the call in the source,
// followed by a note at the body line; a note after it is at the body line.
// Nothing happens without a sink, and nothing for a warning when warnings are off.
void reportOnStatement(Assembler& assembler, Severity severity, FieldExtent extent,
                       std::string_view message);

// Where a term lies on the source line: every term of a source statement,
// and a call's actual parameter carried into the body it is expanded in; a
// term that a stored body line holds lies on no such line (column 0).
FieldExtent onSourceLine(const Assembler& assembler, const AddressTerm& term);

// A warning or error about one term: at the term where it lies on the source
// line, or else as reportOnStatement places it; during an expansion with the
// note at the body line's address field.
void reportOnTerm(Assembler& assembler, Severity severity, const AddressTerm& term,
                  std::string_view message);

// The note "in the body of macro NAME, expanded here" at `extent` on the body
// line, after a message placed at the call in the source.
void reportExpansionNote(Assembler& assembler, std::uint32_t macro, const MacroBodyLine& body,
                         FieldExtent extent);

// The suggestion for a mnemonic that is not known: the name of the mnemonic
// table or a macro one slip of the keyboard away, or none (an empty view).
std::string_view nearestMnemonic(const Assembler& assembler, std::string_view name);

// The name without its blank padding.
std::string_view trimmedName(const std::array<char, 8>& name);

}  // namespace quambo
