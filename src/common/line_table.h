#pragma once
// Where each byte of memory came from: the place in the source of the
// statement that placed it there last. The assembler fills it as it places
// bytes (back-patching a byte leaves its place as it is); the debugging
// session shows the line of the instruction at PC and of a cell.

#include <array>
#include <cstdint>

#include "common/machine_memory.h"

namespace quambo {

struct BytePlace {
  std::int64_t line =
      0;  // the statement's source line, a macro call's for its expansion; 0: no statement
  std::int64_t bodyLine =
      0;           // for a statement expanded from a macro, the body line's own line; else 0
  int column = 0;  // the 1-based column where the mnemonic begins on `line`
};

// One place for every address.
using LineTable = std::array<BytePlace, kMemorySize>;

}  // namespace quambo
