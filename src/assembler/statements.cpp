#include "assembler/statements.h"

#include "assembler/assembler.h"
#include "assembler/evaluation.h"
#include "assembler/listing.h"
#include "assembler/macros.h"
#include "assembler/opcode_table.h"
#include "assembler/symbol_table.h"
#include "common/text_files.h"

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

void assembleDc(Assembler& assembler, CodeColumns& listed) {
  defineStatementLabel(assembler);
  listed.setHex(CodeColumns::kLocation, assembler.locationCounter);
  const std::uint8_t first = evaluateAddressField(assembler);
  assembler.memory[assembler.locationCounter] = first;
  listed.setHex(CodeColumns::kFirstByte, first);
  ++assembler.locationCounter;
  const AddressField& field = assembler.line.addressField;
  if (field.valueKind == ValueKind::CharacterString) {
    // The first character after the quote is placed; the rest up to the closing quote follow.
    // The counter and the memory are kept in locals: a byte stored through
    // the memory could change either as far as the compiler knows, and it
    // would load both again for every character.
    const AddressTerm& term = field.terms[0];
    const char* const text = term.text;
    Memory& memory = assembler.memory;
    std::uint8_t location = assembler.locationCounter;
    for (int i = 3; i <= term.textLength - 1; ++i)
      memory[location++] = static_cast<std::uint8_t>(text[static_cast<std::size_t>(i - 1)]);
    assembler.locationCounter = location;
  }
}

void assembleInstruction(Assembler& assembler, std::uint8_t code, CodeColumns& listed) {
  defineStatementLabel(assembler);
  listed.setHex(CodeColumns::kLocation, assembler.locationCounter);
  assembler.memory[assembler.locationCounter] = code;
  listed.setHex(CodeColumns::kFirstByte, code);
  ++assembler.locationCounter;
  if (assembler.codeSets.twoByteOpcodes.test(code)) {
    // The counter now names the operand byte: '*' reads it and forward references point at it.
    const std::uint8_t operand = evaluateAddressField(assembler);
    assembler.memory[assembler.locationCounter] = operand;
    listed.setHex(CodeColumns::kOperandByte, operand);
    ++assembler.locationCounter;
  }
}

// Carries out the statement by its code and fills the code columns of its listing line.
void carryOut(Assembler& assembler, std::uint8_t code, CodeColumns& listed) {
  switch (code) {
    case kUnknownMnemonic:
      listed.setPair(CodeColumns::kLocation, '?', '?');
      break;
    case kNoMnemonic:
      defineStatementLabel(assembler);
      listed.setHex(CodeColumns::kLocation, assembler.locationCounter);
      break;
    case kBegCode:
      assembler.locationCounter = 0;
      listed.setHex(CodeColumns::kLocation, assembler.locationCounter);
      break;
    case kDcCode:
      assembleDc(assembler, listed);
      break;
    case kDsCode: {
      defineStatementLabel(assembler);
      const std::uint8_t before = assembler.locationCounter;
      const std::uint8_t size = evaluateAddressField(assembler);
      assembler.locationCounter = static_cast<std::uint8_t>((before + size + 256) % 256);
      checkDefined(assembler);
      listed.setHex(CodeColumns::kLocation, before);
      break;
    }
    case kEndCode:
      assembler.endSeen = true;
      listed.setHex(CodeColumns::kLocation, assembler.locationCounter);
      break;
    case kEquCode: {
      const std::uint8_t value = evaluateAddressField(assembler);
      defineLabel(assembler, assembler.line.label, value);
      checkDefined(assembler);
      listed.setHex(CodeColumns::kLocation, assembler.locationCounter);
      break;
    }
    case kOrgCode:
      assembler.locationCounter = evaluateAddressField(assembler);
      checkDefined(assembler);
      listed.setHex(CodeColumns::kLocation, assembler.locationCounter);
      break;
    case kIfCode:
      assembler.assembleNext = evaluateAddressField(assembler) != 0;
      checkDefined(assembler);
      break;
    default:  // the machine instructions, and a statement that became MAC in a macro body
      assembleInstruction(assembler, code, listed);
      break;
  }
}

}  // namespace

namespace {

// The errors of the rules a statement breaks. Out of line: few statements break one.
[[gnu::noinline]] void addRuleErrors(ErrorSet& errors, unsigned broken) {
  if ((broken & kLabelForbidden) != 0) errors.add(ErrorKind::LabelNotAllowed);
  if ((broken & kLabelRequired) != 0) errors.add(ErrorKind::LabelRequired);
  if ((broken & kFieldRequired) != 0) errors.add(ErrorKind::AddressFieldRequired);
  if ((broken & kFieldForbidden) != 0) errors.add(ErrorKind::AddressFieldNotAllowed);
  if ((broken & kKnownName) != 0) errors.add(ErrorKind::UnknownSymbol);
}

// checkStatement for the statement's code.
[[gnu::always_inline]] inline void checkStatementOf(Assembler& assembler, unsigned code) {
  const ParsedLine& line = assembler.line;
  const unsigned rules = assembler.codeSets.rules[code];
  const bool labelled = !sameName(line.label, kBlankName);
  const bool hasField = line.addressField.termCount > 0;
  // For each rule, the bit of the statement that breaks it; one AND then
  // finds every rule broken, and nearly every statement breaks none.
  const unsigned breaking = (hasField ? kFieldForbidden : kFieldRequired) |
                            (labelled ? kLabelForbidden : kLabelRequired) | kKnownName;
  const unsigned broken = rules & breaking;
  if (broken != 0) [[unlikely]]
    addRuleErrors(assembler.statementErrors, broken);
}

}  // namespace

void checkStatement(Assembler& assembler) {
  checkStatementOf(assembler, assembler.opcodes.entries[assembler.line.opcodeIndex].code);
}

void assembleStatement(Assembler& assembler) {
  assembler.statementErrors.clear();
  if (!assembler.assembleNext) {
    assembler.assembleNext = true;
    return;
  }
  const std::uint32_t macro = findMacro(assembler.macros, assembler.line.mnemonic);
  if (macro != kNoMacro) {
    expandMacro(assembler, macro);
    return;
  }
  const MnemonicMatch mnemonic = matchMnemonic(assembler.opcodes, assembler.line.mnemonic);
  assembler.line.opcodeIndex = mnemonic.index;
  const std::uint8_t code = mnemonic.code;
  checkStatementOf(assembler, code);
  CodeColumns listed;
  carryOut(assembler, code, listed);
  listStatement(assembler, listed);
  if (!assembler.statementErrors.empty()) reportLineErrors(assembler);
}

}  // namespace quambo
