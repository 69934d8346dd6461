// The debugging session: its steps against the run-mode loop and a batch run,
// its history back and forward, the line table it shows, break points and
// typed input.
#include "session/session.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "common/instruction_set.h"
#include "common/text_files.h"
#include "console/file_prompts.h"
#include "console/plain_console.h"
#include "emulator/program_io.h"
#include "emulator/run_control.h"

namespace quambo {
namespace {

consteval std::uint8_t op(std::string_view name) {
  return opcodeOf(name);
}

// A source assembled in-process with its line table.
struct Assembled {
  explicit Assembled(const std::string& text) {
    source.openInMemory("p.asm", text);
    listing.createInMemory("p.lst");
    AssemblerInput input{source, listing, options, "p.asm", memory};
    input.lineTable = &places;
    result = assemble(input);
  }
  InputFile source;
  OutputFile listing;
  CommandOptions options;
  Memory memory{};
  LineTable places{};
  AssemblyResult result;
};

class Silent final : public PlainConsole {
 public:
  using Console::write;
  void write(std::string_view) override {}
};

LineTable noPlaces() {
  return LineTable{};
}

SessionSetup dataSetup(const std::string& data, bool trace = false) {
  SessionSetup setup;
  setup.typedInput = false;
  setup.data = data;
  setup.runTrace = trace;
  return setup;
}

const auto kNoDeadline = SessionClock::time_point::max();

// ---- random programs, as tests/conformance/gen_emu.py makes them ----

// Mostly opcodes, a few bytes that are none, and inputs and outputs often
// enough that most programs read their data to its end.
Memory randomImage(std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  Memory image{};
  for (auto& b : image) {
    const int roll = byte(random);
    if (roll < 20) {
      b = static_cast<std::uint8_t>(op("INI") + byte(random) % 9);  // INI to OTA
    } else if (roll < 24) {
      b = static_cast<std::uint8_t>(74 + byte(random) % 182);  // no opcode
    } else {
      b = static_cast<std::uint8_t>(byte(random) % kOpcodeCount);
    }
  }
  return image;
}

// Numbers in three bases with signs, bad digits, separators, Ctrl-Z, Escape
// and raw bytes.
std::string randomData(std::mt19937& random) {
  static const std::vector<std::string> kPieces = {
      "12",   "-1",  "+5",  "-0",   "300",  "-300", "70000", "ff",       "FF", "7f", "101",
      "102",  "12A", "12G", "-",    "+",    "0",    "255",   "11111111", "zz", " ",  "  ",
      "\r\n", "\n",  "\t",  "\x01", "\x1a", "\x1b", "\x80",  "\xff",     "A",  "x"};
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 30);
  std::string data;
  for (int i = length(random); i > 0; --i) {
    data += kPieces[piece(random)];
    if (piece(random) % 3 != 0) data += ' ';
  }
  return data;
}

// The run-mode loop's view of a run: the program's data and results in memory.
struct LoopRun {
  LoopRun(const Memory& image, const std::string& data) : memory(image) {
    dataFile.openInMemory("data", data);
    resultsFile.createInMemory("results");
    prompts.inputIsConsole = false;
  }
  struct Ports final : MachinePorts {
    explicit Ports(ProgramIo& programIo) : io(programIo) {}
    void inputOutput(MachineState& state) override { performInputOutput(io, state); }
    void breakPoint() override {}
    void cellAccessed(std::uint8_t) override {}
    ProgramIo& io;
  };
  // One instruction through the run-mode loop, given a budget of one step.
  void step() {
    state.stepsLeft = 1;
    runUntilKeyOrStop(state, memory, ports, keyboard);
    if (state.status == RunStatus::StepLimit) state.status = RunStatus::Running;
  }
  Memory memory;
  MachineState state;
  Silent keyboard;
  FilePrompts prompts{keyboard};
  InputFile dataFile;
  OutputFile resultsFile;
  OutputChannel results{keyboard, resultsFile};
  RunOptions options;
  ProgramIo io{keyboard, prompts, dataFile, results, options};
  Ports ports{io};
};

// What a batch run of at most `maxSteps` steps writes to its results.
std::string batchResults(const Memory& image, const std::string& data, bool trace,
                         std::uint64_t maxSteps) {
  Memory memory = image;
  DisplayMnemonics names{};
  buildDisplayMnemonics(names);
  CommandOptions options;
  options.trace = trace;
  options.maxSteps = maxSteps;
  Silent console;
  FilePrompts prompts{console};
  InputFile dataFile;
  dataFile.openInMemory("data", data);
  OutputFile results;
  results.createInMemory("results");
  const std::string noDump;
  EmulatorContext context{memory, names, options, console, prompts};
  runBatch(context, BatchRunFiles{dataFile, results, noDump});
  return std::string(results.contents());
}

void expectSameMachine(const Session& session, const MachineState& state, const Memory& memory) {
  const MachineState& m = session.machine();
  EXPECT_EQ(m.programCounter, state.programCounter);
  EXPECT_EQ(m.accumulator, state.accumulator);
  EXPECT_EQ(m.indexRegister, state.indexRegister);
  EXPECT_EQ(m.stackPointer, state.stackPointer);
  EXPECT_EQ(m.zeroFlag, state.zeroFlag);
  EXPECT_EQ(m.negativeFlag, state.negativeFlag);
  EXPECT_EQ(m.carryFlag, state.carryFlag);
  EXPECT_EQ(m.overflowFlag, state.overflowFlag);
  EXPECT_EQ(m.status, state.status);
  EXPECT_EQ(session.memory(), memory);
}

// Random programs with random data, traced and not: after every step the
// session holds what the run-mode loop holds, and its output is what a
// batch run of as many steps writes.
TEST(SessionSteps, MatchTheRunLoopAndABatchRunOnRandomPrograms) {
  std::mt19937 random(2024);
  constexpr std::uint64_t kMaxSteps = 3000;
  int stopped = 0;
  for (int program = 0; program < 300; ++program) {
    const Memory image = randomImage(random);
    const std::string data = randomData(random);
    const bool trace = program % 3 == 0;
    SCOPED_TRACE(::testing::Message() << "program " << program);
    Session session(image, noPlaces(), dataSetup(data, trace));
    LoopRun loop(image, data);
    std::uint64_t steps = 0;
    while (loop.state.status == RunStatus::Running && steps < kMaxSteps) {
      loop.step();
      session.step(1);
      ++steps;
      ASSERT_EQ(session.step(), steps);
      expectSameMachine(session, loop.state, loop.memory);
      if (::testing::Test::HasFailure()) return;
    }
    const std::string batch = batchResults(image, data, trace, steps);
    if (loop.state.status == RunStatus::Running) {
      // The batch run ends at its step limit with a report the session does not make.
      ASSERT_EQ(batch.substr(0, session.output().size()), session.output());
      EXPECT_EQ(batch.compare(session.output().size(), 20, "Step limit reached a"), 0);
    } else {
      ++stopped;
      EXPECT_EQ(session.output(), batch);
      EXPECT_EQ(session.status(), loop.state.status == RunStatus::Halted ? SessionStatus::Halted
                                                                         : SessionStatus::Stopped);
    }
  }
  EXPECT_GT(stopped, 150);
}

// The state the session shows at one step.
struct Seen {
  MachineState machine;
  Memory memory{};
  std::string output;
  std::uint64_t inputTaken = 0;
  SessionStatus status = SessionStatus::Ready;
  Session::CellUse use;
};

Seen seen(const Session& session) {
  return Seen{session.machine(),    session.memory(), std::string(session.output()),
              session.inputTaken(), session.status(), session.lastCellUse()};
}

void expectSeen(const Session& session, const Seen& expected) {
  const Seen now = seen(session);
  expectSameMachine(session, expected.machine, expected.memory);
  EXPECT_EQ(now.output, expected.output);
  EXPECT_EQ(now.inputTaken, expected.inputTaken);
  EXPECT_EQ(now.use.read, expected.use.read);
  EXPECT_EQ(now.use.written, expected.use.written);
}

// Back to the start one step at a time, forward again, then jumps in a random
// order: every step looks as it did when it was first taken, its input and
// output included; the program's end comes back with its status.
TEST(SessionHistory, BackAndForwardReproduceEveryStep) {
  std::mt19937 random(7);
  for (int program = 0; program < 40; ++program) {
    SCOPED_TRACE(::testing::Message() << "program " << program);
    const Memory image = randomImage(random);
    Session session(image, noPlaces(), dataSetup(randomData(random), program % 2 == 0));
    std::vector<Seen> states{seen(session)};
    for (int i = 0; i < 5000 && session.status() == SessionStatus::Ready; ++i) {
      session.step(1);
      states.push_back(seen(session));
    }
    const std::uint64_t last = session.step();
    for (std::uint64_t s = last; s-- > 0;) {
      session.back(1);
      ASSERT_EQ(session.step(), s);
      expectSeen(session, states[s]);
      EXPECT_EQ(session.status(), SessionStatus::Ready);
    }
    session.back(1);  // nothing before the start
    EXPECT_EQ(session.step(), 0u);
    for (std::uint64_t s = 1; s <= last; ++s) {
      session.step(1);
      expectSeen(session, states[s]);
    }
    EXPECT_EQ(session.status(), states[last].status);
    std::uniform_int_distribution<std::uint64_t> anywhere(0, last);
    for (int jump = 0; jump < 50; ++jump) {
      const std::uint64_t target = anywhere(random);
      session.gotoStep(target);
      ASSERT_EQ(session.step(), target);
      expectSeen(session, states[target]);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// INC, BRN 0 for ever.
Memory endlessLoop() {
  Memory memory{};
  memory[0] = op("INC");
  memory[1] = op("BRN");
  memory[2] = 0;
  return memory;
}

// Past its budget the history drops its oldest steps, a chunk at a time,
// and stays within the budget; the steps left are all reachable.
TEST(SessionHistory, StaysWithinItsBudgetAndDropsTheOldest) {
  SessionSetup setup;
  setup.historyBudget = 3 * (kChunkSteps * sizeof(StepRecord) + 20000);
  Session session(endlessLoop(), noPlaces(), setup);
  session.run(10 * kChunkSteps, kNoDeadline);
  EXPECT_EQ(session.step(), 10 * kChunkSteps);
  EXPECT_LE(session.history().bytesUsed(), setup.historyBudget);
  EXPECT_EQ(session.oldest() % kChunkSteps, 0u);
  EXPECT_GE(session.oldest(), 7 * kChunkSteps);
  EXPECT_LE(session.oldest(), 8 * kChunkSteps);

  session.back(20 * kChunkSteps);
  EXPECT_EQ(session.step(), session.oldest());
  // INC and BRN alternate: A counts the INCs done before the step.
  const auto incsBefore = [](std::uint64_t step) {
    return static_cast<std::uint8_t>((step + 1) / 2);
  };
  EXPECT_EQ(session.machine().accumulator, incsBefore(session.oldest()));
  EXPECT_TRUE(session.traceLines(0, 3).empty());  // gone
  EXPECT_EQ(session.traceLines(session.oldest(), 3).size(), 3u);
  session.gotoStep(session.newest() - 1);
  EXPECT_EQ(session.machine().accumulator, incsBefore(session.newest() - 1));
}

// The default budget holds at least ten million steps, also just after it
// dropped its oldest.
TEST(SessionHistory, TheDefaultBudgetHoldsTenMillionSteps) {
  Session session(endlessLoop(), noPlaces(), SessionSetup{});
  session.run(12'000'000, kNoDeadline);
  EXPECT_GT(session.oldest(), 0u);
  EXPECT_GE(session.newest() - session.oldest(), 10'000'000u);
  EXPECT_LE(session.history().bytesUsed(), kDefaultHistoryBudget);
}

}  // namespace
}  // namespace quambo
