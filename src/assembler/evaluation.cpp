#include "assembler/evaluation.h"

#include <string>

#include "assembler/assembler.h"
#include "assembler/opcode_table.h"
#include "assembler/symbol_table.h"

namespace quambo {
namespace {

// What one term gives.
struct TermValue {
  std::uint8_t value = 0;                // 0 to 255
  bool defined = false;                  // false for a label without a value
  ValueKind kind = ValueKind::Symbolic;  // the kind a field of this term alone has
};

// "300 does not fit in a byte and is taken modulo 256: 44".
void warnNumberTooLarge(Assembler& assembler, const AddressTerm& term) {
  const std::string text(term.text, term.textLength);
  const int byte = term.value & 0xFF;
  reportOnTerm(assembler, Severity::Warning, term,
               text + " does not fit in a byte and is taken modulo 256: " + std::to_string(byte));
}

// The characters between a string's quotes, a doubled quote counting once.
int charactersOf(const AddressTerm& term) {
  const char quote = term.text[0];
  int count = 0;
  for (int i = 1; i < term.textLength; ++i) {
    if (term.text[i] == quote) {
      if (i + 1 == term.textLength || term.text[i + 1] != quote) break;  // the closing quote
      ++i;
    }
    ++count;
  }
  return count;
}

// "'AB' has several characters; only the first one (65) is used".
void warnSeveralCharacters(Assembler& assembler, const AddressTerm& term) {
  if (charactersOf(term) < 2) return;
  reportOnTerm(assembler, Severity::Warning, term,
               std::string(term.text, term.textLength) +
                   " has several characters; only the first one (" +
                   std::to_string(term.value & 0xFF) + ") is used");
}

// The warnings of a field's terms: a number that does not fit in a byte, a
// string of several characters that gives one byte, its first (but as DC's
// whole field, which places them all).
void warnOfTerms(Assembler& assembler, const AddressField& field) {
  for (int i = 0; i < field.termCount; i += 2) {
    const AddressTerm& term = field.terms[static_cast<std::size_t>(i)];
    if (term.kind == TermKind::Number) {
      if (term.value < 0 || term.value > 255) warnNumberTooLarge(assembler, term);
    } else if (term.kind == TermKind::String && term.textLength != 3) {
      const bool wholeString =
          field.valueKind == ValueKind::CharacterString &&
          assembler.opcodes.entries[assembler.line.opcodeIndex].code == kDcCode;
      if (!wholeString) warnSeveralCharacters(assembler, term);
    }
  }
}

// The value of one operand term entering the field with the given sign (+1 or -1).
TermValue termValue(Assembler& assembler, const AddressTerm& term, int sign) {
  switch (term.kind) {
    case TermKind::Number:
      return TermValue{static_cast<std::uint8_t>(term.value & 0xFF), true, ValueKind::Constant};
    case TermKind::Star:
      return TermValue{assembler.locationCounter, true, ValueKind::Constant};
    case TermKind::String:
      return TermValue{static_cast<std::uint8_t>(term.value & 0xFF), true,
                       term.textLength == 3 ? ValueKind::Constant : ValueKind::CharacterString};
    default: {
      // An identifier: a machine mnemonic stands for its code, anything else is a label.
      if (assembler.options.mnemonicsReserved) {
        const OpcodeCode code =
            assembler.opcodes.entries[findMnemonic(assembler.opcodes, term.name)].code;
        if (code < kUnknownMnemonic) return TermValue{code, true, ValueKind::Symbolic};
      }
      const SymbolUse use = useSymbol(assembler, term.name, sign, onSourceLine(assembler, term));
      return TermValue{use.value, use.defined, ValueKind::Symbolic};
    }
  }
}

}  // namespace

std::uint8_t evaluateAddressField(Assembler& assembler) {
  AddressField& field = assembler.line.addressField;
  if (field.termCount == 0) return 0;
  const TermValue first = termValue(assembler, field.terms[0], 1);
  unsigned value = first.value;
  field.defined = first.defined;
  field.valueKind = first.kind;
  // The terms after the first, each entering the value with its operator's
  // sign, from left to right, modulo 256.
  for (int i = 1; i + 1 < field.termCount; i += 2) {
    const int sign = field.terms[static_cast<std::size_t>(i)].kind == TermKind::Minus ? -1 : 1;
    const TermValue next = termValue(assembler, field.terms[static_cast<std::size_t>(i + 1)], sign);
    value = static_cast<unsigned>(static_cast<int>(value) + sign * next.value + 256) % 256;
    field.defined = field.defined && next.defined;
    field.valueKind = ValueKind::Expression;
  }
  field.value = static_cast<std::int16_t>(value);
  if (assembler.warnings) warnOfTerms(assembler, field);
  return static_cast<std::uint8_t>(value);
}

}  // namespace quambo
