#pragma once
// The assembler as one call: a source in, the listing and Memory out. Every
// call starts from a fresh state, so it can run again and again in one process,
// on any bytes at all.

#include <cstdint>
#include <string_view>

#include "assembler/diagnostics.h"
#include "assembler/error_set.h"
#include "assembler/macros.h"
#include "assembler/opcode_table.h"
#include "assembler/parser.h"
#include "assembler/source_reader.h"
#include "assembler/symbol_table.h"
#include "common/command_options.h"
#include "common/line_table.h"
#include "common/machine_memory.h"

namespace quambo {

class InputFile;
class OutputFile;

// What one assembly works on; the caller opens and closes the files.
struct AssemblerInput {
  InputFile& source;              // the source, open for reading (a file or bytes in memory)
  OutputFile& listing;            // the listing, created (a file or in memory)
  const CommandOptions& options;  // quiet, mnemonicsReserved, warnings; the others are not read
  std::string_view sourceName;    // the source name exactly as typed, for quiet-mode lines
  Memory& memory;                 // filled with 255, then assembled into
  std::int64_t macroLineLimit = kMaxExpandedLines;  // body lines the macro expansions may take
  DiagnosticSink* diagnostics = nullptr;  // where each message also goes with its place; or none
  LineTable* lineTable = nullptr;  // where the place of every byte placed is noted; or nowhere
};

// An END that closed a macro definition, for the report of a source that
// then ends without one of its own.
struct MacroEnd {
  std::int64_t line = 0;    // the END's line; 0 for none
  std::int64_t opened = 0;  // the line of the MAC it closed
};

struct AssemblyResult {
  bool errorsFound = false;             // an error was reported; the program must not run
  FatalError fatal = FatalError::None;  // the source was unusable; the listing ends with why
};

// The state of one assembly pass; everything lives here and nowhere else.
struct Assembler {
  Assembler(InputFile& source, OutputFile& listingFile, const CommandOptions& commandOptions,
            std::string_view name, Memory& machineMemory);

  SourceReader reader;                 // the source, a line at a time
  ParsedLine line;                     // the current statement
  ErrorSet statementErrors;            // errors of the statement being processed
  bool errorsFound = false;            // some error has been reported
  std::int64_t quietMessageCount = 0;  // quiet-mode message lines written, for the ALT marks
  std::uint8_t locationCounter = 0;    // address of the next byte to place
  bool assembleNext = true;       // false after an IF of value 0: the next statement is skipped
  bool endSeen = false;           // END has been assembled
  OpcodeTable opcodes;            // the mnemonic table
  CodeSets codeSets;              // the sets of codes the checks use
  SymbolTable symbols;            // labels and their forward references
  MacroTable macros;              // macro definitions and their bodies
  MacroExpansion expansion;       // the macro expansions in progress
  OutputFile& listing;            // where the listing goes
  const CommandOptions& options;  // the command line's switches
  std::string_view sourceName;    // the source name as typed
  Memory& memory;                 // the machine's memory
  DiagnosticSink* diagnostics = nullptr;  // where each message also goes with its place; or none
  bool warnings = false;            // warnings are made: there is a sink, and "-w" was not given
  StatementColumns columns;         // where the current statement's fields lie
  bool counterWrapped = false;      // the counter passed 255 since ORG or BEG; warned at a byte
  std::int64_t openMacroLine = 0;   // the line of the innermost MAC being read; 0 outside
  std::int64_t skippedEndLine = 0;  // the line of the last END in the source an IF skipped
  std::int64_t labelEndLine = 0;    // the line of the last END written in column 1
  MacroEnd macroEnd;                // the last END that closed a macro definition
  LineTable* lineTable =
      nullptr;                // where each byte placed notes its statement\'s place; or nowhere
  std::int64_t bodyLine = 0;  // the source line of the macro body line being assembled; 0 outside
};

// Builds the tables, fills Memory with 255, resets the reader and the error
// state, and writes the listing title.
void initAssembler(Assembler& assembler);

// initAssembler, then the whole source up to END with the symbol and macro
// tables. An unusable source ends the assembly early with `fatal` set.
AssemblyResult assemble(const AssemblerInput& input);

}  // namespace quambo
