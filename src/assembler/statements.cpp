#include "assembler/statements.h"

#include "assembler/assembler.h"
#include "assembler/evaluation.h"
#include "assembler/listing.h"
#include "assembler/macros.h"
#include "assembler/opcode_table.h"
#include "assembler/symbol_table.h"

namespace quambo {
namespace {

void defineStatementLabel(Assembler& assembler) {
  if (!sameName(assembler.line.label, kBlankName))
    defineLabel(assembler, assembler.line.label, assembler.locationCounter);
}

void checkDefined(Assembler& assembler) {
  if (!assembler.line.addressField.defined)
    assembler.statementErrors.add(ErrorKind::AddressFieldUndefined);
}

// Places a byte at the location counter and moves it on; the line table, when
// one is kept, notes the statement's place for that address. A byte placed
// after the counter passed address 255 (since the last ORG or BEG) is warned
// of once: it goes to the bottom of memory, maybe over earlier code.
void placeByte(Assembler& assembler, std::uint8_t value) {
  if (assembler.lineTable != nullptr) {
    // In an expansion the fields are the body line's; the place is the call's.
    const FieldExtent& mnemonic =
        assembler.expansion.depth > 0 ? assembler.expansion.call : assembler.columns.mnemonic;
    (*assembler.lineTable)[assembler.locationCounter] =
        BytePlace{assembler.reader.lineNumber, assembler.bodyLine, mnemonic.column};
  }
  if (assembler.counterWrapped) {
    assembler.counterWrapped = false;
    if (assembler.warnings)
      reportOnStatement(assembler, Severity::Warning, assembler.columns.mnemonic,
                        "the code passes address 255 and wraps to 0");
  }
  assembler.memory[assembler.locationCounter++] = value;
  if (assembler.locationCounter == 0) assembler.counterWrapped = true;
}

// DC: the field's byte at the counter, listed; a string of several characters
// places the rest of its characters up to the closing quote after it, unlisted.
void assembleDc(Assembler& assembler) {
  defineStatementLabel(assembler);
  listHexByte(assembler, assembler.locationCounter, 4);
  const std::uint8_t first = evaluateAddressField(assembler);
  placeByte(assembler, first);
  listHexByte(assembler, first, 4);
  const AddressField& field = assembler.line.addressField;
  if (field.valueKind == ValueKind::CharacterString) {
    const AddressTerm& term = field.terms[0];
    for (int i = 2; i < term.textLength - 1; ++i)
      placeByte(assembler, static_cast<std::uint8_t>(term.text[i]));
  }
}

// A machine instruction: its code at the counter and, for a two-byte opcode,
// the field's value after it. The counter names the operand byte while the
// field is evaluated, so '*' reads it and forward references point at it.
void assembleInstruction(Assembler& assembler, std::uint8_t code) {
  defineStatementLabel(assembler);
  listHexByte(assembler, assembler.locationCounter, 4);
  placeByte(assembler, code);
  listHexByte(assembler, code, 1);
  if (assembler.codeSets.twoByteOpcodes.test(code)) {
    const std::uint8_t operand = evaluateAddressField(assembler);
    placeByte(assembler, operand);
    listHexByte(assembler, operand, 1);
    listStatement(assembler, 1);
  } else {
    listStatement(assembler, 4);
  }
}

// Carries out the statement by its code and lists it: the code area, then the statement.
void carryOut(Assembler& assembler, std::uint8_t code) {
  switch (code) {
    case kUnknownMnemonic:
      listCodeText(assembler, "??");
      listStatement(assembler, 11);
      return;
    case kNoMnemonic:
      defineStatementLabel(assembler);
      listHexByte(assembler, assembler.locationCounter, 10);
      break;
    case kBegCode:
      assembler.locationCounter = 0;
      assembler.counterWrapped = false;
      listHexByte(assembler, assembler.locationCounter, 10);
      break;
    case kDcCode:
      assembleDc(assembler);
      break;
    case kDsCode: {
      defineStatementLabel(assembler);
      const std::uint8_t before = assembler.locationCounter;
      const std::uint8_t reserved = evaluateAddressField(assembler);
      assembler.locationCounter = static_cast<std::uint8_t>(before + reserved);
      if (before + reserved > 255) assembler.counterWrapped = true;
      checkDefined(assembler);
      listHexByte(assembler, before, 10);
      break;
    }
    case kEndCode:
      assembler.endSeen = true;
      listHexByte(assembler, assembler.locationCounter, 10);
      break;
    case kEquCode:
      defineLabel(assembler, assembler.line.label, evaluateAddressField(assembler));
      checkDefined(assembler);
      listHexByte(assembler, assembler.locationCounter, 10);
      break;
    case kOrgCode:
      assembler.locationCounter = evaluateAddressField(assembler);
      assembler.counterWrapped = false;
      checkDefined(assembler);
      listHexByte(assembler, assembler.locationCounter, 10);
      break;
    case kIfCode:
      assembler.assembleNext = evaluateAddressField(assembler) != 0;
      checkDefined(assembler);
      listStatement(assembler, 13);
      return;
    default:  // the machine instructions, and a statement that became MAC in a macro body
      assembleInstruction(assembler, code);
      return;
  }
  listStatement(assembler, 1);
}

}  // namespace

void assembleSource(Assembler& assembler) {
  assembler.assembleNext = true;
  assembler.endSeen = false;
  assembler.locationCounter = 0;
  while (!assembler.endSeen) {
    parseStatement(assembler);
    if (sameName(assembler.line.mnemonic, kMacSymbol))
      defineMacro(assembler);
    else
      assembleStatement(assembler);
  }
  listSymbolTable(assembler);
  listMacroTable(assembler);
}

void checkStatement(Assembler& assembler) {
  const ParsedLine& line = assembler.line;
  const CodeSets& sets = assembler.codeSets;
  const OpcodeCode code = assembler.opcodes.entries[line.opcodeIndex].code;
  const bool labelled = !sameName(line.label, kBlankName);
  const bool hasField = line.addressField.termCount > 0;
  ErrorSet& errors = assembler.statementErrors;
  if ((code == kBegCode || code == kEndCode || code == kOrgCode || code == kIfCode) && labelled)
    errors.add(ErrorKind::LabelNotAllowed);
  if (code == kEquCode && !labelled) errors.add(ErrorKind::LabelRequired);
  if ((sets.twoByteOpcodes.test(code) || sets.fieldDirectives.test(code)) && !hasField)
    errors.add(ErrorKind::AddressFieldRequired);
  if ((sets.bareDirectives.test(code) || sets.oneByteOpcodes.test(code)) && hasField)
    errors.add(ErrorKind::AddressFieldNotAllowed);
  if (code == kUnknownMnemonic) {
    errors.add(ErrorKind::UnknownSymbol);
    assembler.columns.unknownMnemonic = true;
  }
}

void assembleStatement(Assembler& assembler) {
  assembler.statementErrors.clear();
  if (!assembler.assembleNext) {
    assembler.assembleNext = true;
    // An END skipped in the source is why it may end too early.
    if (assembler.expansion.depth == 0 && sameName(assembler.line.mnemonic, kEndSymbol))
      assembler.skippedEndLine = assembler.reader.lineNumber;
    return;
  }
  if (assembler.expansion.depth == 0 && sameName(assembler.line.label, kEndSymbol))
    assembler.labelEndLine = assembler.reader.lineNumber;
  const std::uint32_t macro = findMacro(assembler.macros, assembler.line.mnemonic);
  if (macro != kNoMacro) {
    expandMacro(assembler, macro);
    return;
  }
  assembler.line.opcodeIndex = findMnemonic(assembler.opcodes, assembler.line.mnemonic);
  checkStatement(assembler);
  carryOut(assembler, assembler.opcodes.entries[assembler.line.opcodeIndex].code);
  reportLineErrors(assembler);
}

}  // namespace quambo
