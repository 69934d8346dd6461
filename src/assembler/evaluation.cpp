#include "assembler/evaluation.h"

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
      const SymbolUse use = useSymbol(assembler, term.name, sign, term.column);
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
  return static_cast<std::uint8_t>(value);
}

}  // namespace quambo
