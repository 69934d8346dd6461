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

// The value of one operand term entering the field with the given sign (+1
// or -1). Inlined into both of its callers: as a call of its own it cost the
// one-term field, the commonest, a fair share of its instructions.
[[gnu::always_inline]] inline TermValue termValue(Assembler& assembler, const AddressTerm& term,
                                                  int sign) {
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
      const OpcodeCode code = assembler.options.mnemonicsReserved && !longerThanMnemonics(term.name)
                                  ? matchMnemonic(assembler.opcodes, term.name).code
                                  : kUnknownMnemonic;
      if (code < kUnknownMnemonic) return TermValue{code, true, ValueKind::Symbolic};
      // The commonest use, a label with a value among the names used last,
      // is read here without a call; one without a value found there leaves
      // its reference without a second lookup; every other goes to useSymbol.
      const SymbolTable& symbols = assembler.symbols;
      const std::uint32_t recent = symbols.index.findRecent(term.name);
      if (recent != NameIndex::kAbsent) {
        const SymbolEntry& entry = symbols.entries[recent];
        if (entry.defined) return TermValue{entry.value, true, ValueKind::Symbolic};
        referToUndefined(assembler, recent, sign, term.column);
        return TermValue{0, false, ValueKind::Symbolic};
      }
      const SymbolUse use = useSymbol(assembler, term.name, sign, term.column);
      return TermValue{use.value, use.defined, ValueKind::Symbolic};
    }
  }
}

// The terms after the first, each entering the value with its operator's sign.
// Apart from the single-term case, so that that one, the commonest, keeps
// few values live and is over quickly.
[[gnu::noinline]] void addFurtherTerms(Assembler& assembler, AddressField& field) {
  unsigned value = static_cast<std::uint8_t>(field.value);
  bool defined = field.defined;
  for (int i = 1; i + 1 < field.termCount; i += 2) {
    const bool minus = field.terms[static_cast<std::size_t>(i)].kind == TermKind::Minus;
    const TermValue next =
        termValue(assembler, field.terms[static_cast<std::size_t>(i + 1)], minus ? -1 : 1);
    // Modulo 256 in unsigned arithmetic: the low byte of the sum, or of the
    // difference taken as adding 256 minus the term.
    value = (value + (minus ? 256u - next.value : next.value)) & 0xFFu;
    defined = defined && next.defined;
  }
  field.value = static_cast<std::int16_t>(value);
  field.defined = defined;
  field.valueKind = ValueKind::Expression;
}

}  // namespace

std::uint8_t evaluateAddressField(Assembler& assembler) {
  AddressField& field = assembler.line.addressField;
  if (field.termCount == 0) return 0;
  const TermValue first = termValue(assembler, field.terms[0], 1);
  field.value = first.value;
  field.defined = first.defined;
  field.valueKind = first.kind;
  if (field.termCount > 2) addFurtherTerms(assembler, field);
  return static_cast<std::uint8_t>(field.value);
}

}  // namespace quambo
