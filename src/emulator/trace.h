#pragma once
// The trace of a run: the line of registers and flags before an instruction,
// written before every instruction of a traced run and once at a stop, and
// the block in which the traced run-mode loop makes its lines. The line is a
// fixed template with its fields filled in place, so the loop can write one
// per instruction at little more than the cost of a copy.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/text_format.h"
#include "emulator/machine.h"

namespace quambo {

// Every field holds its widest value; the line is 79 characters.
inline constexpr std::string_view kTraceLineTemplate =
    " OPCODE = 00  (NOP)  PC = 00  A = 00  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0";

namespace trace_line_fields {

// Where the value after `label` starts.
consteval std::size_t after(std::string_view label) {
  const std::size_t at = kTraceLineTemplate.find(label);
  if (at == std::string_view::npos ||
      kTraceLineTemplate.find(label, at + 1) != std::string_view::npos)
    throw "a label of the trace line must be there once";
  return at + label.size();
}

inline constexpr std::size_t kOpcode = after("OPCODE = ");
inline constexpr std::size_t kName = after("(");
inline constexpr std::size_t kProgramCounter = after("PC = ");
inline constexpr std::size_t kAccumulator = after(" A = ");
inline constexpr std::size_t kIndexRegister = after(" X = ");
inline constexpr std::size_t kStackPointer = after("SP = ");
inline constexpr std::size_t kZero = after(" Z = ");
inline constexpr std::size_t kNegative = after(" N = ");
inline constexpr std::size_t kCarry = after(" C = ");
inline constexpr std::size_t kOverflow = after(" V = ");

}  // namespace trace_line_fields

// Fills the fields of `line`, a copy of kTraceLineTemplate (or of a line
// filled before), from the state as fetched: the opcode, its display name and
// the registers, PC on the opcode. Forced inline: one call of it in the traced
// run-mode loop keeps the loop's registers in memory, at 2/3 of the speed.
[[gnu::always_inline]] inline void fillTraceLine(char* line, std::uint8_t opcode,
                                                 const MachineState& s,
                                                 const std::array<char, 3>& name) {
  namespace at = trace_line_fields;
  const auto hex = [line](std::size_t where, std::uint8_t value) {
    const std::string_view digits = hexByte(value);
    line[where] = digits[0];
    line[where + 1] = digits[1];
  };
  hex(at::kOpcode, opcode);
  line[at::kName] = name[0];
  line[at::kName + 1] = name[1];
  line[at::kName + 2] = name[2];
  hex(at::kProgramCounter, s.programCounter);
  hex(at::kAccumulator, s.accumulator);
  hex(at::kIndexRegister, s.indexRegister);
  hex(at::kStackPointer, s.stackPointer);
  line[at::kZero] = s.zeroFlag ? '1' : '0';
  line[at::kNegative] = s.negativeFlag ? '1' : '0';
  line[at::kCarry] = s.carryFlag ? '1' : '0';
  line[at::kOverflow] = s.overflowFlag ? '1' : '0';
}

// Where the traced run-mode loop writes its trace lines: whole lines, each
// ended by CR LF, handed over a block at a time.
class TraceOutput {
 public:
  virtual void writeLines(std::string_view lines) = 0;

 protected:
  ~TraceOutput() = default;
};

// The trace lines of the traced loop, made in place in a block that holds
// nothing but whole lines: it is filled with copies of the template once, so
// a line is only its fields. Between batches, once it holds kHandOverLines
// lines, those are handed on and the rest moved to the front; whatever it
// holds is handed on before an input or output and when the loop is left.
// kHandOverLines lines are a whole number of pages, so the writes start and
// end on page boundaries of the file.
class TraceBlock {
 public:
  static constexpr std::size_t kLineSize = kTraceLineTemplate.size() + 2;  // and CR LF
  static constexpr std::size_t kPageSize = 4096;
  static constexpr std::size_t kHandOverLines = kPageSize;  // 81 pages of 81-byte lines
  static_assert(kHandOverLines * kLineSize % kPageSize == 0);

  explicit TraceBlock(TraceOutput& output);
  char* begin() { return lines_.data(); }
  // Between batches: hands on kHandOverLines lines once there are so many,
  // and tells where the next line goes. A batch and one more line always fit.
  char* handOverWhole(char* end);
  // Hands on the lines before `end`; the next line goes to begin().
  void handOver(const char* end);

 private:
  TraceOutput& output_;      // where the lines go
  std::vector<char> lines_;  // the block, every line a filled copy of the template
};

}  // namespace quambo
