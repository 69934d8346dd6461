#pragma once
// Address-field evaluation: operand terms joined by '+', '-' and ',' (which
// adds), combined strictly from left to right, modulo 256.

#include <cstdint>

#include "assembler/parser.h"

namespace quambo {

struct Assembler;

// Evaluates the current statement's address field, storing value, defined and
// valueKind in it; every label without a value leaves a forward reference, so
// this is called at most once per statement.
std::uint8_t evaluateAddressField(Assembler& assembler);

}  // namespace quambo
