// The traced run-mode loop against the general step of the traced run (fetch,
// trace line, execute): the same trace lines in the same order, the program's
// output after the line of its instruction, and the same end state, across
// batches, trace blocks and the step limit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "common/instruction_set.h"
#include "emulator/machine.h"
#include "emulator/trace.h"
#include "support/same_run.h"
#include "support/test_screen.h"

namespace quambo {
namespace {

// Everything written, trace lines and the program's output, in order.
class Transcript final : public TraceOutput, public MachinePorts {
 public:
  void writeLines(std::string_view lines) override { text += lines; }
  // The programs here only write: each output shows the opcode and A.
  void inputOutput(MachineState& state) override {
    text +=
        "<" + std::to_string(state.currentOpcode) + ":" + std::to_string(state.accumulator) + ">";
  }
  void breakPoint() override {}
  void cellAccessed(std::uint8_t) override {}

  std::string text;
};

// The general step, as the traced run takes it, until the run stops.
void stepTraced(MachineState& state, Memory& memory, Transcript& out) {
  DisplayMnemonics names{};
  buildDisplayMnemonics(names);
  for (;;) {
    checkStepLimit(state);
    if (state.status != RunStatus::Running) return;
    fetchInstruction(state, memory);
    std::string line(kTraceLineTemplate);
    fillTraceLine(line.data(), state.currentOpcode, state, names[state.currentOpcode]);
    out.text += line + "\r\n";
    executeInstruction(state, memory, out);
  }
}

using testing::expectSameRun;

TEST(TracedLoop, WritesTheLinesOfTheGeneralStepOnRandomProgramsWithOutput) {
  std::mt19937 random(2024);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::uint8_t inputs[] = {opcodeOf("INI"), opcodeOf("INH"), opcodeOf("INB"),
                                 opcodeOf("INA")};
  int compared = 0;
  for (int program = 0; program < 300; ++program) {
    Memory image{};
    for (auto& b : image) {
      auto code = static_cast<std::uint8_t>(byte(random) % 80);  // mostly opcodes, a few illegal
      for (const std::uint8_t input : inputs)
        if (code == input) code = opcodeOf("OTA");  // output, but no input
      b = code;
    }
    MachineState start;
    start.accumulator = static_cast<std::uint8_t>(byte(random));
    start.stackPointer = static_cast<std::uint8_t>(byte(random));
    start.stepsLeft = 20000;  // endless ones stop at the limit

    Memory steppedMemory = image;
    MachineState stepped = start;
    Transcript expected;
    stepTraced(stepped, steppedMemory, expected);

    Memory fastMemory = image;
    MachineState fast = start;
    Transcript actual;
    TestScreen keyboard;
    runTracedUntilKeyOrStop(fast, fastMemory, actual, keyboard, actual);
    SCOPED_TRACE(program);
    ASSERT_EQ(actual.text, expected.text);
    EXPECT_EQ(fastMemory, steppedMemory);
    expectSameRun(fast, stepped);
    compared += stepped.status == RunStatus::StepLimit;
  }
  EXPECT_GT(compared, 10);  // some ran long, across many trace blocks, to the limit
}

}  // namespace
}  // namespace quambo
