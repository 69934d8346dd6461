/*
 * Turns the assembler's errors, warnings and notes into Diagnostic records and hands them to the
 * sink. Outside a macro expansion a message has one place, on the source line just read. During an
 * expansion an error or warning goes to the call's line in the source, and a note then shows the
 * body line, found through the innermost entry of expansion.levels. Missing places fall back from
 * one field to the next, and the spelling hint searches the opcode and macro tables.
 */
#include "assembler/diagnostics.h"

#include <string>

#include "assembler/assembler.h"
#include "assembler/parser.h"
#include "common/edit_distance.h"

namespace quambo {
namespace {

// The place of a field on the current source line (during a macro
// expansion, the line of the outermost call).
SourcePlace placeOnSourceLine(const Assembler& assembler, FieldExtent extent) {
  const SourceReader& reader = assembler.reader;
  // The view drops the last of the lineLength characters, so lineLength must be at least 1: at 0
  // the unsigned subtraction would wrap.
  return SourcePlace{reader.lineNumber, extent.column == 0 ? 1 : extent.column, extent.length,
                     std::string_view(reader.lineBuffer.data(), reader.lineLength - 1u)};
}

// The place of a field on a stored body line.
SourcePlace placeOnBodyLine(const Assembler& assembler, const MacroBodyLine& body,
                            FieldExtent extent) {
  return SourcePlace{
      body.sourceLine, extent.column == 0 ? 1 : extent.column, extent.length,
      std::string_view(assembler.macros.text.data() + body.textOffset, body.textLength)};
}

// A field of the statement, or the next best when the statement has no such
// field: its address field, its mnemonic, its first column.
FieldExtent orNextField(const StatementColumns& columns, FieldExtent extent) {
  // Column 0 means no field, so the first extent with a column wins; the last resort, a point in
  // column 1, means that the result has a place in every case.
  if (extent.column != 0) return extent;
  if (columns.field.column != 0) return columns.field;
  if (columns.mnemonic.column != 0) return columns.mnemonic;
  return FieldExtent{1, 0};
}

}  // namespace

// The view points into `name`, so the array must outlive it; a name of eight blanks gives an empty
// view.
std::string_view trimmedName(const std::array<char, 8>& name) {
  std::string_view text(name.data(), name.size());
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

void reportOnStatement(Assembler& assembler, Severity severity, FieldExtent extent,
                       std::string_view message) {
  DiagnosticSink* const sink = assembler.diagnostics;
  if (sink == nullptr || (severity == Severity::Warning && !assembler.warnings)) return;
  extent = orNextField(assembler.columns, extent);
  if (assembler.expansion.depth == 0) {
    sink->report(Diagnostic{severity, placeOnSourceLine(assembler, extent), message});
    return;
  }
  const MacroBodyLine& body = bodyLineInExpansion(assembler);
  if (severity == Severity::Note) {
    sink->report(Diagnostic{severity, placeOnBodyLine(assembler, body, extent), message});
    return;
  }
  // By now assembler.columns describes the body line, so the call's place comes from
  // expansion.call, which expandMacro saved at depth 0; with empty columns the one fallback is
  // column 1.
  sink->report(Diagnostic{
      severity, placeOnSourceLine(assembler, orNextField({}, assembler.expansion.call)), message});
  const MacroExpansion& expansion = assembler.expansion;
  reportExpansionNote(assembler,
                      expansion.levels[static_cast<std::size_t>(expansion.depth - 1)].macro, body,
                      extent);
}

FieldExtent onSourceLine(const Assembler& assembler, const AddressTerm& term) {
  const char* const line = assembler.reader.lineBuffer.data();
  // The address of the text decides: loadTerm points body terms into macros.text, while an actual
  // copied from the source call still points into lineBuffer.
  if (term.text < line || term.text >= line + assembler.reader.lineLength) return FieldExtent{};
  return FieldExtent{term.column, term.textLength};
}

void reportOnTerm(Assembler& assembler, Severity severity, const AddressTerm& term,
                  std::string_view message) {
  DiagnosticSink* const sink = assembler.diagnostics;
  if (sink == nullptr || (severity == Severity::Warning && !assembler.warnings)) return;
  const FieldExtent extent = onSourceLine(assembler, term);
  const MacroExpansion& expansion = assembler.expansion;
  if (expansion.depth == 0 || extent.column == 0) {
    reportOnStatement(assembler, severity, extent, message);
    return;
  }
  // Here the term is an actual written in the call, so the message can point at it instead of at
  // the call's mnemonic.
  sink->report(Diagnostic{severity, placeOnSourceLine(assembler, extent), message});
  const MacroBodyLine& body = bodyLineInExpansion(assembler);
  reportExpansionNote(assembler,
                      expansion.levels[static_cast<std::size_t>(expansion.depth - 1)].macro, body,
                      body.columns.field);
}

void reportExpansionNote(Assembler& assembler, std::uint32_t macro, const MacroBodyLine& body,
                         FieldExtent extent) {
  DiagnosticSink* const sink = assembler.diagnostics;
  if (sink == nullptr) return;
  const std::string_view name = trimmedName(assembler.macros.definitions[macro].name);
  const std::string note = name.empty()
                               ? "in the body of the macro without a name, expanded here"
                               : "in the body of macro " + std::string(name) + ", expanded here";
  sink->report(Diagnostic{
      Severity::Note, placeOnBodyLine(assembler, body, orNextField(body.columns, extent)), note});
}

std::string_view nearestMnemonic(const Assembler& assembler, std::string_view name) {
  if (name.empty()) return {};
  // The machine mnemonics and directives (the entries after "Error" and the
  // blank name), then the macros, newest first.
  for (int i = 2; i < kOpcodeTableSize; ++i) {
    const std::string_view known =
        trimmedName(assembler.opcodes.entries[static_cast<std::size_t>(i)].name);
    // The first name within one edit wins, not the closest, so table order decides between
    // candidates.
    if (editDistance(name, known, 1) <= 1) return known;
  }
  const std::vector<MacroDefinition>& macros = assembler.macros.definitions;
  // The test comes before the decrement, so three macros are visited as 2, 1, 0 and an empty table
  // not at all.
  for (std::size_t i = macros.size(); i-- > 0;) {
    const std::string_view known = trimmedName(macros[i].name);
    if (!known.empty() && editDistance(name, known, 1) <= 1) return known;
  }
  return {};
}

}  // namespace quambo
