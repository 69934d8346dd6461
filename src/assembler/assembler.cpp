/*
 * Builds the state of one assembly on the heap, resets it, runs the source through it and returns
 * the outcome. The tables belong to that state, while memory, listing and line table are the
 * caller's and change in place. A fatal stop travels as an exception and is returned as a value.
 */
#include "assembler/assembler.h"

#include <memory>

#include "assembler/listing.h"
#include "assembler/statements.h"
#include "common/text_files.h"

namespace quambo {

Assembler::Assembler(InputFile& source, OutputFile& listingFile,
                     const CommandOptions& commandOptions, std::string_view name,
                     Memory& machineMemory)
    : listing(listingFile), options(commandOptions), sourceName(name), memory(machineMemory) {
  reader.sourceFile = &source;
}

void initAssembler(Assembler& assembler) {
  buildOpcodeTable(assembler.opcodes);
  clearSymbolTable(assembler.symbols);
  clearMacroTable(assembler.macros);
  assembler.expansion = MacroExpansion{};
  resetReader(assembler.reader);
  buildCodeSets(assembler.codeSets);
  assembler.memory.fill(255);
  if (assembler.lineTable != nullptr) assembler.lineTable->fill(BytePlace{});
  assembler.bodyLine = 0;
  assembler.statementErrors.clear();
  assembler.errorsFound = false;
  assembler.quietMessageCount = 0;
  assembler.listing.writeLine("One Pass Macro Assembler (Revision 4 - 2007)");
  assembler.listing.endLine();
}

AssemblyResult assemble(const AssemblerInput& input) {
  // The state is large (a parsed line holds fifteen terms), so it lives on the heap.
  auto assembler = std::make_unique<Assembler>(input.source, input.listing, input.options,
                                               input.sourceName, input.memory);
  // Must precede initAssembler, which clears the line table only if this pointer is set; otherwise
  // places from an earlier assembly could remain.
  assembler->lineTable = input.lineTable;
  initAssembler(*assembler);
  // Must follow initAssembler, which replaces the whole expansion state and would discard the
  // caller's limit.
  assembler->expansion.lineLimit = input.macroLineLimit;
  assembler->diagnostics = input.diagnostics;
  assembler->warnings = input.diagnostics != nullptr && input.options.warnings;
  try {
    assembleSource(*assembler);
  } catch (const FatalSourceStop& stop) {
    // Errors reported before the stop are kept, so both fields can be set.
    return AssemblyResult{assembler->errorsFound, stop.error};
  }
  return AssemblyResult{assembler->errorsFound, FatalError::None};
}

}  // namespace quambo
