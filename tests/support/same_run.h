#pragma once
// The one comparison of the run-mode loop's end state with the general
// step's, for the tests that run a program both ways.

#include <gtest/gtest.h>

#include "emulator/machine.h"

namespace quambo::testing {

// The status, the budget, PC, the registers and the flags; and the stopping
// instruction, except at the step limit, where none was fetched (the caller
// fetches it for the report).
inline void expectSameRun(const MachineState& fast, const MachineState& stepped) {
  EXPECT_EQ(fast.status, stepped.status);
  EXPECT_EQ(fast.stepsLeft, stepped.stepsLeft);
  EXPECT_EQ(fast.programCounter, stepped.programCounter);
  EXPECT_EQ(fast.accumulator, stepped.accumulator);
  EXPECT_EQ(fast.indexRegister, stepped.indexRegister);
  EXPECT_EQ(fast.stackPointer, stepped.stackPointer);
  EXPECT_EQ(fast.zeroFlag, stepped.zeroFlag);
  EXPECT_EQ(fast.negativeFlag, stepped.negativeFlag);
  EXPECT_EQ(fast.carryFlag, stepped.carryFlag);
  EXPECT_EQ(fast.overflowFlag, stepped.overflowFlag);
  if (stepped.status != RunStatus::StepLimit) {
    EXPECT_EQ(fast.currentOpcode, stepped.currentOpcode);
    EXPECT_EQ(fast.currentOperand, stepped.currentOperand);
  }
}

}  // namespace quambo::testing
