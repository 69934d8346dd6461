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
                         std::uint64_t maxSteps, std::uint64_t maxOutput = kNoOutputLimit) {
  Memory memory = image;
  DisplayMnemonics names{};
  buildDisplayMnemonics(names);
  CommandOptions options;
  options.trace = trace;
  options.maxSteps = maxSteps;
  options.maxOutput = maxOutput;
  Silent console;
  FilePrompts prompts{console};
  InputFile dataFile;
  dataFile.openInMemory("data", data);
  OutputFile results;
  results.createInMemory("results");
  const std::string noDump;
  EmulatorContext context{memory, names, options, console, prompts};
  runBatch(context, BatchRunFiles{dataFile, results, noDump, "prog.asm"});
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
  for (int program = 0; program < 500; ++program) {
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
  EXPECT_GT(stopped, 400);
}

// The state the session shows at one step. Output is only ever added to, so
// the output at a step is the final output up to its length then.
struct Seen {
  MachineState machine;
  Memory memory{};
  std::size_t outputLength = 0;
  std::uint64_t inputTaken = 0;
  SessionStatus status = SessionStatus::Ready;
  Session::CellUse use;
};

Seen seen(const Session& session) {
  return Seen{session.machine(),    session.memory(), session.output().size(),
              session.inputTaken(), session.status(), session.lastCellUse()};
}

void expectSeen(const Session& session, const Seen& expected, std::string_view finalOutput = {}) {
  const Seen now = seen(session);
  expectSameMachine(session, expected.machine, expected.memory);
  EXPECT_EQ(now.outputLength, expected.outputLength);
  if (!finalOutput.empty()) EXPECT_EQ(session.output(), finalOutput.substr(0, now.outputLength));
  EXPECT_EQ(now.inputTaken, expected.inputTaken);
  EXPECT_EQ(now.use.read, expected.use.read);
  EXPECT_EQ(now.use.written, expected.use.written);
}

// Back to the start one step at a time, forward again, then jumps in a random
// order: every step looks as it did when it was first taken, its input and
// output included; the program's end comes back with its status.
TEST(SessionHistory, BackAndForwardReproduceEveryStep) {
  std::mt19937 random(7);
  // Two programs that read their data over thousands of steps, storing,
  // pushing and writing as they go, then random ones.
  const Assembled characters(
      "L INA\n STA 200\n OTB\n JSR S\n BRN L\nS LDA 201\n INC\n STA 201\n PSH\n POP\n RET\n"
      " END\n");
  const Assembled numbers("L INI\n OTI\n STA 200\n BRN L\n END\n");
  std::string text;
  std::string values;
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 2500; ++i) {
    const int c = byte(random);
    text += static_cast<char>(c == 26 || c == 27 ? 'x' : c);  // no Ctrl-Z or Escape inside
    values += std::to_string(c - 128) + (c % 3 == 0 ? "\r\n" : " ");
  }
  for (int program = 0; program < 40; ++program) {
    SCOPED_TRACE(::testing::Message() << "program " << program);
    const Memory image = program == 0   ? characters.memory
                         : program == 1 ? numbers.memory
                                        : randomImage(random);
    const std::string data = program == 0 ? text : program == 1 ? values : randomData(random);
    Session session(image, noPlaces(), dataSetup(data, program % 2 == 0));
    std::vector<Seen> states{seen(session)};
    const int limit = program < 2 ? 30000 : 3000;
    for (int i = 0; i < limit && session.status() == SessionStatus::Ready; ++i) {
      session.step(1);
      states.push_back(seen(session));
    }
    const std::uint64_t last = session.step();
    const std::string output(session.output());
    for (std::uint64_t s = last; s-- > 0;) {
      session.back(1);
      ASSERT_EQ(session.step(), s);
      expectSeen(session, states[s], output);
      EXPECT_EQ(session.status(), SessionStatus::Ready);
    }
    session.back(1);  // nothing before the start
    EXPECT_EQ(session.step(), 0u);
    for (std::uint64_t s = 1; s <= last; ++s) {
      session.step(1);
      expectSeen(session, states[s], output);
    }
    EXPECT_EQ(session.status(), states[last].status);
    std::uniform_int_distribution<std::uint64_t> anywhere(0, last);
    for (int jump = 0; jump < 50; ++jump) {
      const std::uint64_t target = anywhere(random);
      session.gotoStep(target);
      ASSERT_EQ(session.step(), target);
      expectSeen(session, states[target], output);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// INC, BRN 0 for ever.
Memory endlessLoop() {
  return Assembled(" INC\n BRN 0\n END\n").memory;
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

// ---- the line table ----

struct PlaceCase {
  int address;
  BytePlace place;
};

void expectPlaces(const Assembled& assembled, const std::vector<PlaceCase>& cases) {
  ASSERT_FALSE(assembled.result.errorsFound) << assembled.listing.contents();
  LineTable expected{};
  for (const PlaceCase& c : cases) expected[static_cast<std::size_t>(c.address)] = c.place;
  for (std::size_t a = 0; a < kMemorySize; ++a) {
    SCOPED_TRACE(::testing::Message() << "address " << a);
    EXPECT_EQ(assembled.places[a].line, expected[a].line);
    EXPECT_EQ(assembled.places[a].column, expected[a].column);
    EXPECT_EQ(assembled.places[a].bodyLine, expected[a].bodyLine);
  }
}

// Every byte has the statement that placed it last; a DS or ORG gap has none,
// and a back-patched byte keeps its statement.
TEST(LineTable, PlainCodeWithGapsAndABytePlacedTwice) {
  const Assembled assembled(
      " BRN L\n"      // 1: 0, 1 (1 patched by line 4)
      " DS 3\n"       // 2: 2 to 4 left as they are
      " ORG 10\n"     // 3
      "L  DC 'AB'\n"  // 4: 10, 11
      " ORG 3\n"      // 5
      "   DC 9\n"     // 6: 3, inside the gap
      " END\n");
  EXPECT_EQ(assembled.memory[1], 10);
  expectPlaces(assembled,
               {{0, {1, 0, 2}}, {1, {1, 0, 2}}, {3, {6, 0, 4}}, {10, {4, 0, 4}}, {11, {4, 0, 4}}});
}

// A macro's expansion is placed at the call's line (and the call's mnemonic
// column) with the body line it came from; a call inside a body notes the
// innermost body line.
TEST(LineTable, MacroExpansionsNoteTheCallAndTheBodyLine) {
  const Assembled assembled(
      "PUT MAC V\n"  // 1
      " LDI V\n"     // 2
      " OTC\n"       // 3
      " END\n"       // 4
      "TWO MAC\n"    // 5
      " PUT 1\n"     // 6
      " PUT 2\n"     // 7
      " END\n"       // 8
      " PUT 7\n"     // 9: 0 to 2
      "L2  TWO\n"    // 10: 3 to 8
      " HLT\n"       // 11: 9
      " END\n");
  expectPlaces(assembled, {{0, {9, 2, 2}},
                           {1, {9, 2, 2}},
                           {2, {9, 3, 2}},
                           {3, {10, 2, 5}},
                           {4, {10, 2, 5}},
                           {5, {10, 3, 5}},
                           {6, {10, 2, 5}},
                           {7, {10, 2, 5}},
                           {8, {10, 3, 5}},
                           {9, {11, 0, 2}}});
}

// ---- break points ----

// Runs until the program ends; the step at each stop on the way.
std::vector<std::uint64_t> breakSteps(Session& session) {
  std::vector<std::uint64_t> stops;
  for (int runs = 0; runs < 20; ++runs) {
    session.run(0, kNoDeadline);
    if (session.status() != SessionStatus::BreakPoint) break;
    stops.push_back(session.step());
  }
  EXPECT_EQ(session.status(), SessionStatus::Halted);
  return stops;
}

TEST(SessionBreakPoints, StopWhenControlEntersALineAndBeforeEveryNop) {
  const std::string loop =
      " LDI 0\n"     // 1
      "LOOP INC\n"   // 2
      " CPI 2\n"     // 3
      " BNZ LOOP\n"  // 4
      " NOP\n"       // 5
      " HLT\n"       // 6
      " END\n";
  const std::string twice =
      "M MAC\n"  // 1
      " INC\n"   // 2
      " INC\n"   // 3
      " END\n"   // 4
      " CLA\n"   // 5
      " M\n"     // 6: 1, 2
      " M\n"     // 7: 3, 4
      " HLT\n"   // 8
      " END\n";
  const struct {
    const std::string& source;
    std::vector<std::int64_t> lines;
    std::vector<std::uint64_t> stops;
  } cases[] = {
      {loop, {}, {7}},         // the NOP alone
      {loop, {2}, {1, 4, 7}},  // entered from LDI, then by the jump back
      {loop, {2, 3}, {1, 2, 4, 5, 7}},
      {loop, {1}, {7}},      // the first instruction of a run never stops it
      {loop, {5}, {7}},      // a NOP on a break point line stops once
      {twice, {6}, {1}},     // a call's line: its expansion falls through
      {twice, {2}, {1, 3}},  // a body line: every expansion of it
      {twice, {6, 7}, {1, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "case " << (&c - cases));
    const Assembled assembled(c.source);
    Session session(assembled.memory, assembled.places, SessionSetup{});
    session.setBreakPoints(c.lines);
    EXPECT_EQ(breakSteps(session), c.stops);
  }
}

TEST(SessionBreakPoints, StepsAndCountedRunsLeaveThemAside) {
  const Assembled assembled(" NOP\n NOP\n LDI 5\n HLT\n END\n");
  Session session(assembled.memory, assembled.places, SessionSetup{});
  session.setBreakPoints({3});
  session.step(3);
  EXPECT_EQ(session.step(), 3u);
  EXPECT_EQ(session.status(), SessionStatus::Ready);
  session.back(3);
  session.run(1, kNoDeadline);  // off the first NOP
  EXPECT_EQ(session.step(), 1u);
  EXPECT_EQ(session.status(), SessionStatus::Ready);
  session.run(0, kNoDeadline);
  EXPECT_EQ(session.step(), 2u);  // off the second, onto line 3
  EXPECT_EQ(session.status(), SessionStatus::BreakPoint);
  session.run(0, SessionClock::now());  // a deadline passed already: a run still moves
  EXPECT_EQ(session.status(), SessionStatus::Halted);
}

// ---- input ----

// Typed input: with nothing queued the instruction waits and changes nothing;
// a number waits for the character that ends it; an Escape halts.
TEST(SessionInput, TypedInputWaitsBeforeTheInstruction) {
  const Assembled assembled(" INI\n INA\n HLT\n END\n");
  Session session(assembled.memory, assembled.places, SessionSetup{});
  const Seen start = seen(session);
  session.run(0, kNoDeadline);
  EXPECT_EQ(session.status(), SessionStatus::Waiting);
  EXPECT_EQ(session.newest(), 0u);
  expectSeen(session, start);
  session.input("-1");
  EXPECT_EQ(session.status(), SessionStatus::Ready);
  session.step(1);
  EXPECT_EQ(session.status(), SessionStatus::Waiting);
  expectSeen(session, start);
  session.input("2\r");
  session.step(5);
  EXPECT_EQ(session.step(), 1u);
  EXPECT_EQ(session.machine().accumulator, 244);  // -12
  EXPECT_EQ(session.inputTaken(), 4u);            // the number and the character after it
  EXPECT_EQ(session.status(), SessionStatus::Waiting);
  session.back(1);
  session.input("\x1b");
  session.run(0, kNoDeadline);
  EXPECT_EQ(session.status(), SessionStatus::Halted);
  EXPECT_EQ(session.machine().accumulator, 27);
  EXPECT_EQ(session.output(), "");
}

TEST(SessionInput, ADataFilesEndIsTheEndOfData) {
  const Assembled assembled(" INI\n INA\n INA\n HLT\n END\n");
  Session session(assembled.memory, assembled.places, dataSetup("5 "));
  session.input("more");  // no typing into a data file's run
  session.run(0, kNoDeadline);
  EXPECT_EQ(session.status(), SessionStatus::Stopped);
  EXPECT_EQ(session.report(), "No more data at 2");
  EXPECT_EQ(session.output().substr(0, 19), "No more data at 2\r\n");
  session.back(1);
  EXPECT_EQ(session.status(), SessionStatus::Ready);
  EXPECT_EQ(session.machine().accumulator, 26);  // INA at the end: Ctrl-Z
  EXPECT_EQ(session.output(), "");
}

// ---- output, trace ----

// The results' budget is a batch run's: the step whose bytes would not fit
// stops the program before it, traced or not.
TEST(SessionOutput, StopsBeforeTheStepWhoseBytesWouldNotFit) {
  const Assembled assembled(" LDI 65\nL OTA\n BRN L\n END\n");
  for (const bool trace : {false, true}) {
    SCOPED_TRACE(trace ? "traced" : "plain");
    SessionSetup setup;
    setup.outputLimit = 500;
    setup.runTrace = trace;
    Session session(assembled.memory, assembled.places, setup);
    session.run(0, kNoDeadline);
    EXPECT_EQ(session.status(), SessionStatus::Stopped);
    EXPECT_EQ(session.output(), batchResults(assembled.memory, "", trace, kNoStepLimit, 500));
    EXPECT_EQ(session.report().rfind("Output limit reached at ", 0), 0u) << session.report();
    const std::uint64_t end = session.step();
    session.step(1);
    EXPECT_EQ(session.step(), end);
  }
}

TEST(SessionTrace, LinesOfTheReachableStepsAndTheirSearch) {
  const Assembled assembled(" LDI 1\n INC\n INC\n HLT\n END\n");
  Session session(assembled.memory, assembled.places, SessionSetup{});
  session.run(0, kNoDeadline);
  EXPECT_EQ(
      session.traceLines(2, 10),
      (std::vector<std::string>{
          " OPCODE = 04  (INC)  PC = 03  A = 02  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0",
          " OPCODE = 01  (HLT)  PC = 04  A = 03  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0"}));
  EXPECT_TRUE(session.traceLines(4, 1).empty());
  EXPECT_EQ(session.findInTrace("(INC)", 0, true), 1);
  EXPECT_EQ(session.findInTrace("(INC)", 3, false), 2);
  EXPECT_EQ(session.findInTrace("A = 02", 3, true), -1);
  EXPECT_EQ(session.findInTrace("(LDI)", 99, false), 0);
}

}  // namespace
}  // namespace quambo
