// The step limit of a run: before an instruction is fetched, once the budget
// of instructions is spent, the run stops with StepLimit, PC on the instruction
// that would have run next. The fast run-mode loop and the general step (the
// traced run) must agree on every count, across the fast loop's batches and
// the inputs and outputs it hands to the general step.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "common/instruction_set.h"
#include "console/console.h"
#include "emulator/machine.h"
#include "support/key_after_calls.h"
#include "support/same_run.h"

namespace quambo {
namespace {

consteval std::uint8_t codeOf(std::string_view mnemonic) {
  return opcodeOf(mnemonic);
}

class NoPorts final : public MachinePorts {
 public:
  void inputOutput(MachineState&) override { ++inputOutputs; }
  void breakPoint() override {}
  void cellAccessed(std::uint8_t) override {}
  int inputOutputs = 0;  // input and output instructions performed
};

using testing::KeyAfterCalls;

// The general step as the traced run takes it: the limit, the fetch, the execute.
void stepUntilStopped(MachineState& state, Memory& memory, MachinePorts& ports) {
  for (;;) {
    checkStepLimit(state);
    if (state.status != RunStatus::Running) return;
    fetchInstruction(state, memory);
    executeInstruction(state, memory, ports);
  }
}

// INC, BRN 0: A counts the INCs performed; PC is 0 after an even number of steps.
Memory countingLoop() {
  Memory memory{};
  memory.fill(255);
  memory[0] = codeOf("INC");
  memory[1] = codeOf("BRN");
  memory[2] = 0;
  return memory;
}

TEST(StepLimit, StopsBeforeTheFetchOnceTheBudgetIsSpentInBothLoops) {
  for (const std::uint64_t limit :
       {1u, 2u, 3u, 1023u, 1024u, 1025u, 2047u, 2048u, 3000u, 100001u}) {
    SCOPED_TRACE(limit);
    Memory fastMemory = countingLoop();
    MachineState fast;
    fast.stepsLeft = limit;
    NoPorts ports;
    KeyAfterCalls noKey(1 << 30);
    runUntilKeyOrStop(fast, fastMemory, ports, noKey);

    Memory slowMemory = countingLoop();
    MachineState slow;
    slow.stepsLeft = limit;
    stepUntilStopped(slow, slowMemory, ports);

    for (const MachineState* state : {&fast, &slow}) {
      EXPECT_EQ(RunStatus::StepLimit, state->status);
      EXPECT_EQ(0u, state->stepsLeft);
      EXPECT_EQ(static_cast<std::uint8_t>((limit + 1) / 2), state->accumulator);
      EXPECT_EQ(limit % 2 == 0 ? 0 : 1, state->programCounter);
    }
  }
}

TEST(StepLimit, AProgramHaltingOnItsLastAllowedInstructionHasHalted) {
  // INC, INC, HLT: three instructions.
  for (const std::uint64_t limit : {2u, 3u, 4u}) {
    SCOPED_TRACE(limit);
    Memory memory{};
    memory.fill(255);
    memory[0] = codeOf("INC");
    memory[1] = codeOf("INC");
    memory[2] = codeOf("HLT");
    Memory copy = memory;
    MachineState fast;
    fast.stepsLeft = limit;
    NoPorts ports;
    KeyAfterCalls noKey(1 << 30);
    runUntilKeyOrStop(fast, memory, ports, noKey);
    MachineState slow;
    slow.stepsLeft = limit;
    stepUntilStopped(slow, copy, ports);
    for (const MachineState* state : {&fast, &slow}) {
      EXPECT_EQ(limit >= 3 ? RunStatus::Halted : RunStatus::StepLimit, state->status);
      EXPECT_EQ(limit >= 3 ? limit - 3 : 0u, state->stepsLeft);
      EXPECT_EQ(limit >= 3 ? 3 : 2, state->programCounter);
    }
  }
}

TEST(StepLimit, AnInstructionPutBackForAWaitingKeyTakesNoStep) {
  {
    Memory memory{};
    memory[0] = codeOf("INC");
    memory[1] = codeOf("INI");  // put back: the key typed belongs to the caller's Escape test
    MachineState state;
    state.stepsLeft = 1000;
    NoPorts ports;
    KeyAfterCalls keyboard(1);
    runUntilKeyOrStop(state, memory, ports, keyboard);
    EXPECT_EQ(RunStatus::Running, state.status);
    EXPECT_EQ(1, state.programCounter);
    EXPECT_EQ(999u, state.stepsLeft);
    EXPECT_EQ(0, ports.inputOutputs);
  }
}

// Ports that count the outputs and end the program (as a failed write does)
// at the one numbered `failAt`.
class FailingPorts final : public MachinePorts {
 public:
  explicit FailingPorts(int failAt) : failAt_(failAt) {}
  void inputOutput(MachineState&) override {
    if (++inputOutputs == failAt_) throw WriteFailed{};
  }
  void breakPoint() override {}
  void cellAccessed(std::uint8_t) override {}
  struct WriteFailed {};
  int inputOutputs = 0;

 private:
  int failAt_;
};

// INC, STA 200, OTA, BRN 0: A and the cell count the rounds.
Memory outputLoop() {
  Memory memory{};
  memory.fill(255);
  const std::uint8_t program[] = {codeOf("INC"), codeOf("STA"), 200,
                                  codeOf("OTA"), codeOf("BRN"), 0};
  std::copy(std::begin(program), std::end(program), memory.begin());
  return memory;
}

// Outputs take their steps like any instruction, and a budget spent next to
// one, or an output that ends the program, leaves the record and the memory
// as the general step does.
TEST(StepLimit, OutputsTakeTheirStepsAndAFailingOneLeavesTheRecordRight) {
  for (const int failAt : {0, 1, 300})
    for (const std::uint64_t limit :
         {1u, 2u, 3u, 4u, 5u, 1023u, 1024u, 1025u, 1026u, 4095u, 4096u, 4097u}) {
      SCOPED_TRACE(::testing::Message() << limit << ", failing at " << failAt);
      Memory fastMemory = outputLoop();
      MachineState fast;
      fast.stepsLeft = limit;
      FailingPorts fastPorts(failAt);
      KeyAfterCalls noKey(1 << 30);
      bool fastFailed = false;
      try {
        runUntilKeyOrStop(fast, fastMemory, fastPorts, noKey);
      } catch (const FailingPorts::WriteFailed&) {
        fastFailed = true;
      }

      Memory slowMemory = outputLoop();
      MachineState slow;
      slow.stepsLeft = limit;
      FailingPorts slowPorts(failAt);
      bool slowFailed = false;
      try {
        stepUntilStopped(slow, slowMemory, slowPorts);
      } catch (const FailingPorts::WriteFailed&) {
        slowFailed = true;
      }

      EXPECT_EQ(slowFailed, fastFailed);
      EXPECT_EQ(slowPorts.inputOutputs, fastPorts.inputOutputs);
      testing::expectSameRun(fast, slow);
      EXPECT_EQ(slowMemory, fastMemory);
    }
}

TEST(StepLimit, WithoutALimitTheBudgetIsNeverSpent) {
  Memory memory = countingLoop();
  MachineState state;
  EXPECT_EQ(kNoStepLimit, state.stepsLeft);
  NoPorts ports;
  KeyAfterCalls keyAfterAWhile(1000);
  runUntilKeyOrStop(state, memory, ports, keyAfterAWhile);
  EXPECT_EQ(RunStatus::Running, state.status);
  // The budget still counts what ran.
  const std::uint64_t ran = kNoStepLimit - state.stepsLeft;
  EXPECT_GT(ran, 1000u);
  EXPECT_EQ(static_cast<std::uint8_t>((ran + 1) / 2), state.accumulator);
  EXPECT_EQ(ran % 2 == 0 ? 0 : 1, state.programCounter);
}

}  // namespace
}  // namespace quambo
