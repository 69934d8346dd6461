/*
 * Gathers the error lines of an assembly in one string and writes them to standard error in large
 * pieces. finish must be called at the end, or the last piece stays unwritten.
 */
#include "driver/diagnostics.h"

#include "console/console.h"
#include "driver/standard_streams.h"

namespace quambo {
namespace {

constexpr std::size_t kWriteSize = 1 << 16;  // pending bytes written in one piece

}  // namespace

void StandardErrorDiagnostics::report(std::int64_t line, int column, std::string_view message) {
  ++count_;
  pending_ += sourceName_;
  pending_ += ':';
  pending_ += std::to_string(line);
  pending_ += ':';
  pending_ += std::to_string(column);
  pending_ += ": error: ";
  pending_ += message;
  pending_ += '\n';
  if (pending_.size() >= kWriteSize) writePending();
}

void StandardErrorDiagnostics::finish(std::string_view listingName) {
  // Tests the count and not pending_, which report may just have emptied while the closing line is
  // still due.
  if (count_ == 0) return;
  pending_ += "quambo: ";
  pending_ += std::to_string(count_);
  pending_ += count_ == 1 ? " error; see " : " errors; see ";
  pending_ += listingName;
  pending_ += '\n';
  writePending();
}

void StandardErrorDiagnostics::writePending() {
  if (!consoleFlushed_) {
    console_.flush();
    consoleFlushed_ = true;
  }
  writeToStream(kStandardError, pending_);
  pending_.clear();
}

}  // namespace quambo
