#pragma once
// Where each message of the listing is also reported with its place in the
// source, for the compiler-style lines on standard error. The driver puts
// one behind AssemblerInput::diagnostics; tests and fuzzers leave it out.

#include <array>
#include <cstdint>
#include <string_view>

#include "assembler/error_set.h"

namespace quambo {

class DiagnosticSink {
 public:
  // One message: the source line (the number the quiet-mode line gives), the
  // 1-based column where the faulty field begins (1 for the whole line) and
  // the listing's own text.
  virtual void report(std::int64_t line, int column, std::string_view message) = 0;

 protected:
  ~DiagnosticSink() = default;
};

// Where the fields of the statement being assembled begin, and where the
// scanner was when it found an error; reported with the statement's messages.
struct StatementColumns {
  std::uint8_t mnemonic = 0;  // the mnemonic field's first column; 0 when the line has none
  std::uint8_t field = 0;     // the address field's first column; 0 when the line has none
  std::uint16_t scanned = 0;  // the error kinds (ErrorSet bits) placed while parsing
  std::array<std::uint8_t, kErrorKindCount> scannedAt{};  // for each of those, its column
};

}  // namespace quambo
