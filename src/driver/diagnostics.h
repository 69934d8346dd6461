#pragma once
// The messages of a failed assembly on standard error, one line each in the
// form compilers use, "prog.asm:12:13: error: LOPP not defined", and a last
// line with their number and the listing's name.

#include <cstdint>
#include <string>
#include <string_view>

#include "assembler/diagnostics.h"

namespace quambo {

class Console;

class StandardErrorDiagnostics final : public DiagnosticSink {
 public:
  StandardErrorDiagnostics(std::string_view sourceName, Console& console)
      : sourceName_(sourceName), console_(console) {}

  void report(std::int64_t line, int column, std::string_view message) override;
  // Writes what is still pending and "quambo: N errors; see LISTING"; nothing
  // when no message was reported.
  void finish(std::string_view listingName);

 private:
  void writePending();

  std::string sourceName_;       // the source name as typed, first on every line
  Console& console_;             // flushed before the first line, so the screen keeps its order
  std::string pending_;          // lines not yet written
  std::int64_t count_ = 0;       // messages reported
  bool consoleFlushed_ = false;  // the console was flushed before the first write
};

}  // namespace quambo
