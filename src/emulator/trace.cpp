/*
 * Fills a block with template lines once, then passes completed lines to the output, 4096 at a
 * time or whatever is left.
 */
#include "emulator/trace.h"

#include <algorithm>

namespace quambo {

TraceBlock::TraceBlock(TraceOutput& output)
    : output_(output), lines_((kHandOverLines + kInstructionsPerBatch + 1) * kLineSize) {
  for (std::size_t at = 0; at < lines_.size(); at += kLineSize) {
    kTraceLineTemplate.copy(&lines_[at], kTraceLineTemplate.size());
    lines_[at + kLineSize - 2] = '\r';
    lines_[at + kLineSize - 1] = '\n';
  }
}

char* TraceBlock::handOverWhole(char* end) {
  char* const handed = lines_.data() + kHandOverLines * kLineSize;
  if (end < handed) return end;
  output_.writeLines({lines_.data(), kHandOverLines * kLineSize});
  // With 4100 lines held, the last 4 move to the front and the next line starts at byte 324.
  std::copy(handed, end, lines_.data());
  return lines_.data() + (end - handed);
}

void TraceBlock::handOver(const char* end) {
  // An empty block makes no write.
  if (end != lines_.data())
    output_.writeLines({lines_.data(), static_cast<std::size_t>(end - lines_.data())});
}

}  // namespace quambo
