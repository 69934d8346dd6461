#pragma once
// Address-field evaluation: operand terms joined by '+', '-' and ',' (which
// adds), combined strictly from left to right, modulo 256.

#include <cstdint>

#include "assembler/parser.h"

namespace quambo {

struct Assembler;

// What one term gives.
struct TermValue {
  std::uint8_t value = 0;                // 0 to 255
  bool defined = false;                  // false for a label without a value
  ValueKind kind = ValueKind::Symbolic;  // the kind a field of this term alone has
};

// The value of one operand term entering the field with the given sign (+1 or -1).
TermValue termValue(Assembler& assembler, const AddressTerm& term, int sign);

// Evaluates the current statement's address field, storing value, defined and
// valueKind in it; every label without a value leaves a forward reference, so
// this is called at most once per statement.
std::uint8_t evaluateAddressField(Assembler& assembler);

}  // namespace quambo
