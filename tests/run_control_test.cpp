/*
 * Runs the emulator from the mode question to the end of a run, with typed answers scripted on a
 * test screen, and checks what comes out: the screen transcript, the results and dump files,
 * memory, and how the program ended. The fixture's context ties memory, options, screen and
 * prompts together, so a test sets these first, feeds the script and then calls run(). A script
 * must answer the questions in the order they come, because an input that runs out ends the
 * program with ProgramExit instead of a return. Keys pressed during a run wait in a queue apart
 * from the script.
 */
#include "emulator/run_control.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/instruction_set.h"
#include "common/program_exit.h"
#include "console/file_prompts.h"
#include "support/test_screen.h"

namespace quambo {
namespace {

// The opcode of a mnemonic, checked while compiling.
consteval int op(std::string_view mnemonic) {
  // The result is an int so that opcodes and operand bytes can stand in one list for load(), which
  // narrows them to bytes.
  return opcodeOf(mnemonic);
}

// Expected transcripts are built from these texts. The answers typed to them do not show up in the
// transcript; only the line feed after the mode question does.
const std::string kModeQuestion =
    "R(un or S(how mode?  H(ex or D(ecimal display?  C(ode or B(yte values?  Q(uit?";
const std::string kResultsQuestion =
    "\nWhat RESULTS file (or <RET> for CONSOLE: * for PRN: <?-RET> abandon)? ";
const std::string kDataQuestion = "\nWhat DATA file (<RET> for CON, <?-RET> to abandon)? ";
const std::string kDumpQuestion =
    "\nWhat Codefile file (or <RET> for CONSOLE: * for PRN: <?-RET> abandon)? ";
const std::string kPressReturn = "Press <RET> to continue";

// The memory dump of the given bytes with the given line end.
std::string dumpOf(const Memory& memory, const std::string& lineEnd) {
  // Both tables use four characters a cell, sixteen cells a row: first decimal, then hexadecimal.
  // The bytes are read at the time of the call, so a test calls this after the run to include what
  // the program stored.
  std::ostringstream out;
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      const int value = memory[row * 16 + column];
      // Pads to three digits behind one blank: 5 gives three blanks and "5", 44 two blanks and
      // "44", 255 one blank and "255".
      out << (value < 100 ? " " : "") << (value < 10 ? " " : "") << " " << value;
    }
    out << lineEnd;
  }
  for (int row = 0; row < 16; ++row) {
    for (int column = 0; column < 16; ++column) {
      const int value = memory[row * 16 + column];
      // The high four bits pick the first digit and the low four the second: 200 is 12 and 8, so
      // "C8" and two blanks.
      out << "0123456789ABCDEF"[value >> 4] << "0123456789ABCDEF"[value & 15] << "  ";
    }
    out << lineEnd;
  }
  return out.str();
}

// Read in binary so that the CR LF line ends can be compared exactly. A file that cannot be opened
// gives an empty string.
std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The emulator over a test screen, memory at 255 but for the program loaded.
class RunFixture : public ::testing::Test {
 protected:
  RunFixture() {
    // 255 is not an opcode, so a program that runs past its loaded bytes stops with an illegal
    // opcode instead of wandering on.
    memory.fill(255);
    buildDisplayMnemonics(names);
    startFilePrompts(prompts);
    // The run's files are named relative to a fresh folder: a name that
    // begins with "/" would abandon the question.
    char pattern[] = "/tmp/quambo-run-XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why the pattern is a writable array.
    folder = ::mkdtemp(pattern);
    // Given no buffer, getcwd allocates one that the caller must free, hence the copy into
    // previousFolder first. This has to come before the chdir, or the way back would be lost.
    char* here = ::getcwd(nullptr, 0);
    previousFolder = here;
    std::free(here);
    EXPECT_EQ(::chdir(folder.c_str()), 0);
  }
  ~RunFixture() override {
    // The names are relative, so they are removed while the run's folder is still the current one.
    // rmdir takes only an empty folder: a test that makes a file of another name must add it here.
    // Names that were not created are simply not found.
    for (const char* name : {"results.txt", "data.txt", "dump.txt"}) ::unlink(name);
    EXPECT_EQ(::chdir(previousFolder.c_str()), 0);
    ::rmdir(folder.c_str());
  }

  // Overwrites only the bytes given and leaves the rest of memory as it was. The code must fit
  // between the start address and the end of memory.
  void load(const std::vector<int>& code, int at = 0) {
    for (std::size_t i = 0; i < code.size(); ++i)
      memory[at + i] = static_cast<std::uint8_t>(code[i]);
  }
  // The bare name is enough because the fixture has made its own folder the current one.
  std::string path(const std::string& name) const { return name; }
  void writeData(const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the run opens it.
    std::ofstream(path("data.txt"), std::ios::binary) << bytes;
  }

  // One call of runEmulator; the program's end, if it ended inside.
  std::optional<ProgramExit> run() {
    // An empty result means runEmulator returned after one whole run; a value means the program
    // ended, by Q, an abandoned question or the end of the input. An exit that carries a report
    // also fails the test.
    try {
      runEmulator(context);
    } catch (const ProgramExit& exit) {
      if (!exit.report.empty()) ADD_FAILURE() << exit.report;
      return exit;
    }
    return std::nullopt;
  }

  Memory memory{};
  DisplayMnemonics names{};
  CommandOptions options;
  TestScreen screen{80, 25};
  FilePrompts prompts{screen};
  // Options and memory changed after this is built still reach the run, which is how tests switch
  // trace on. The members it names are declared above it so that they exist first.
  EmulatorContext context{memory, names, options, screen, prompts};
  std::string folder;          // a fresh folder for the run's files, the current folder
  std::string previousFolder;  // the current folder before
};

TEST_F(RunFixture, AnIllegalOpcodeAtZeroIsReportedWithATraceLineAndTheDump) {
  // The line ends after r choose the console for results, the keyboard for data and the console
  // for the dump, and the last one answers "Press <RET>".
  screen.feedInput("r\n\n\n\n\n");
  EXPECT_FALSE(run());
  EXPECT_EQ(
      screen.transcript(),
      kModeQuestion + "\n" + kResultsQuestion + kDataQuestion + "Illegal opcode at 0\n" +
          " OPCODE = FF  (?\?\?)  PC = 01  A = 00  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0\n" +
          "Dumping current memory - \n" + kDumpQuestion + dumpOf(memory, "\n") + kPressReturn);
  EXPECT_EQ(screen.scriptLeft(), 0u);
}

TEST_F(RunFixture, AHaltedRunLeavesOnlyTheProgramsOutput) {
  load({op("LDI"), 5, op("OTC"), op("INC"), op("OTC"), op("HLT")});
  // After the results name, one empty line chooses the keyboard for data and the other answers
  // "Press <RET>". A halted run asks nothing about a dump.
  screen.feedInput("R\n" + path("results.txt") + "\n\n\n");
  EXPECT_FALSE(run());
  EXPECT_EQ(readWholeFile(path("results.txt")), " 5 6");
  EXPECT_EQ(screen.transcript(),
            kModeQuestion + "\n" + kResultsQuestion + kDataQuestion + kPressReturn);
}

TEST_F(RunFixture, TraceWritesALineBeforeEveryInstructionAndEndsEveryOutput) {
  options.trace = true;
  load({op("LDI"), 5, op("OTC"), op("HLT")});
  screen.feedInput("r\n" + path("results.txt") + "\n\n\n");
  EXPECT_FALSE(run());
  // Each line shows the state before its instruction: A is still 00 on the LDI line and 05 on the
  // next. PC goes from 00 to 02 because LDI takes an operand byte.
  EXPECT_EQ(readWholeFile(path("results.txt")),
            " OPCODE = 1E  (LDI)  PC = 00  A = 00  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0\r\n"
            " OPCODE = 18  (OTC)  PC = 02  A = 05  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0\r\n"
            " 5\r\n"
            " OPCODE = 01  (HLT)  PC = 03  A = 05  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0\r\n");
}

// The break point and the access marks belong to show mode: a traced run to
// the console (the general step) asks nothing at NOP and draws no cell.
TEST_F(RunFixture, ARunModeStepAsksNoBreakPointAndDrawsNoCell) {
  options.trace = true;
  load({op("NOP"), op("STA"), 100, op("LDA"), 100, op("PSH"), op("HLT")});
  screen.feedInput("r\n\n\n\n");
  EXPECT_FALSE(run());
  EXPECT_EQ(
      screen.transcript(),
      kModeQuestion + "\n" + kResultsQuestion + kDataQuestion +
          " OPCODE = 00  (NOP)  PC = 00  A = 00  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0\n" +
          " OPCODE = 21  (STA)  PC = 01  A = 00  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0\n" +
          " OPCODE = 1C  (LDA)  PC = 03  A = 00  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0\n" +
          " OPCODE = 10  (PSH)  PC = 05  A = 00  X = 00  SP = 00   Z = 1 N = 0 C = 0 V = 0\n" +
          " OPCODE = 01  (HLT)  PC = 06  A = 00  X = 00  SP = FF   Z = 1 N = 0 C = 0 V = 0\n" +
          kPressReturn);
  // PSH moved SP from 00 round to FF and stored A there, so the 255 from the fixture became 0.
  EXPECT_EQ(memory[255], 0);
}

TEST_F(RunFixture, ATracedStopGetsATraceLineBeforeAndAfterTheReportAndADumpFile) {
  options.trace = true;
  // LDI 200 leaves A = C8 with N set, since bit 7 is on. The MAC code has a name to show in the
  // trace line but cannot be executed.
  load({op("LDI"), 200, kMacCode});  // then the MAC code, no opcode
  screen.feedInput("r\n" + path("results.txt") + "\n\n" + path("dump.txt") + "\n\n");
  EXPECT_FALSE(run());
  EXPECT_EQ(readWholeFile(path("results.txt")),
            " OPCODE = 1E  (LDI)  PC = 00  A = 00  X = 00  SP = 00   Z = 0 N = 0 C = 0 V = 0\r\n"
            " OPCODE = 53  (MAC)  PC = 02  A = C8  X = 00  SP = 00   Z = 0 N = 1 C = 0 V = 0\r\n"
            "Illegal opcode at 2\r\n"
            " OPCODE = 53  (MAC)  PC = 03  A = C8  X = 00  SP = 00   Z = 0 N = 1 C = 0 V = 0\r\n");
  EXPECT_EQ(readWholeFile(path("dump.txt")), dumpOf(memory, "\r\n"));
  // The "Press <RET>" text follows the dump question directly, which shows that the dump went to
  // the file and not to the screen as well.
  EXPECT_NE(screen.transcript().find("Dumping current memory - \n" + kDumpQuestion + kPressReturn),
            std::string::npos);
}

TEST_F(RunFixture, NoMoreDataNamesTheInputInstructionAndAbandoningTheDumpKeepsTheResults) {
  // The two numbers feed the INIs at 0 and 2, so the one at 4 finds the data used up. The "?" then
  // abandons the dump question, which ends the program.
  load({op("INI"), op("OTI"), op("INI"), op("OTI"), op("INI"), op("HLT")});
  writeData("12 -34\r\n");
  screen.feedInput("r\n" + path("results.txt") + "\n" + path("data.txt") + "\n?\n");
  const std::optional<ProgramExit> exit = run();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  // Without trace nothing ends the output line, so the report follows "-34" directly. The state
  // line after the report is written even though trace is off.
  EXPECT_EQ(readWholeFile(path("results.txt")),
            " 12 -34No more data at 4\r\n"
            " OPCODE = 13  (INI)  PC = 05  A = 00  X = 00  SP = 00   Z = 1 N = 0 C = 0 V = 0\r\n");
}

TEST_F(RunFixture, InvalidKeyboardInputIsEchoedAndReported) {
  load({op("INI"), op("HLT")});
  // INI stops at the x without waiting for a line end, so the first line end after it already
  // answers the dump question.
  screen.feedInput("r\n\n\nx\n\n");
  EXPECT_FALSE(run());
  EXPECT_EQ(
      screen.transcript(),
      kModeQuestion + "\n" + kResultsQuestion + kDataQuestion + "xInvalid data at 0\n" +
          " OPCODE = 13  (INI)  PC = 01  A = 00  X = 00  SP = 00   Z = 1 N = 0 C = 0 V = 0\n" +
          "Dumping current memory - \n" + kDumpQuestion + dumpOf(memory, "\n") + kPressReturn);
}

TEST_F(RunFixture, MemoryCarriesOverFromOneRunToTheNext) {
  load({op("LDA"), 100, op("INC"), op("STA"), 100, op("OTC"), op("HLT")});
  // The fixture's 255 would turn into 0 at the first INC; from 0 the two runs give 1 and then 2.
  memory[100] = 0;
  screen.feedInput("r\n\n\n\nr\n\n\n\n");
  EXPECT_FALSE(run());
  EXPECT_FALSE(run());
  const std::string oneRun = kModeQuestion + "\n" + kResultsQuestion + kDataQuestion;
  EXPECT_EQ(screen.transcript(), oneRun + " 1" + kPressReturn + oneRun + " 2" + kPressReturn);
  EXPECT_EQ(memory[100], 2);
}

TEST_F(RunFixture, TheModeQuestionSkipsOtherCharactersAndLinesUntilQRorS) {
  load({op("HLT")});
  // The line with x is passed over without asking again. In the next line r decides and the rest
  // is dropped, leaving the empty lines for the results, data and "Press <RET>" questions.
  screen.feedInput("x\ndbr and the rest\n\n\n\nq\n");
  EXPECT_FALSE(run());
  const std::optional<ProgramExit> exit = run();
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 0);
  EXPECT_EQ(exit->signal, 0);
  EXPECT_EQ(screen.transcript(), kModeQuestion + "\n" + kResultsQuestion + kDataQuestion +
                                     kPressReturn + kModeQuestion + "\n");
}

TEST_F(RunFixture, TheEndOfTheInputAtAQuestionEndsTheProgramInOrder) {
  struct Ending {
    const char* script;  // the whole input
    int firstByte;       // the program: this byte, then HLT
  };
  const Ending endings[] = {
      {"", op("HLT")},            // at the mode question
      {"r\n\n\n", op("HLT")},     // at "Press <RET> to continue"
      {"s\n", op("HLT")},         // at the trace or fast question
      {"s\nt\n", op("HLT")},      // at the single-step wait
      {"s\nt\n\x1b", op("HLT")},  // at the interrupt question
      {"s\nf\n", op("NOP")},      // at the break point question
  };
  for (const Ending& ending : endings) {
    // Each script gets its own screen and prompts, so nothing left over from the one before can
    // answer a question; memory is shared and its first two bytes are loaded anew.
    TestScreen questions;
    FilePrompts questionPrompts{questions};
    startFilePrompts(questionPrompts);
    EmulatorContext questionContext{memory, names, options, questions, questionPrompts};
    load({ending.firstByte, op("HLT")});
    questions.feedInput(ending.script);
    std::optional<ProgramExit> exit;
    try {
      runEmulator(questionContext);
    } catch (const ProgramExit& e) {
      exit = e;
    }
    ASSERT_TRUE(exit) << ending.script;
    EXPECT_EQ(exit->status, 0);
    // The last question leaves the cursor behind its text, so a line feed must follow before the
    // program ends.
    EXPECT_EQ(questions.transcript().back(), '\n') << ending.script;
  }
}

TEST_F(RunFixture, AbandonAnswersEndTheProgramWithStatusZero) {
  // The first script abandons the results question with "?", the second the data question with a
  // name that begins with "/".
  for (const std::string& script : {std::string("r\n?\n"), std::string("r\n\n/x\n")}) {
    TestScreen questions;
    FilePrompts questionPrompts{questions};
    startFilePrompts(questionPrompts);
    EmulatorContext questionContext{memory, names, options, questions, questionPrompts};
    questions.feedInput(script);
    try {
      runEmulator(questionContext);
      ADD_FAILURE() << "no end for " << script;
    } catch (const ProgramExit& exit) {
      EXPECT_EQ(exit.status, 0);
    }
  }
}

TEST_F(RunFixture, EscapeStopsARunWithoutAWordAndOtherKeysAreLost) {
  load({op("BRN"), 0});  // for ever
  screen.pressKey('a');
  // The program loops on itself, so this key is the only thing that ends the run. The 'a' ahead of
  // it is taken and thrown away.
  screen.pressKey(kKeyEscape);
  screen.feedInput("r\n\n\n\n");
  EXPECT_FALSE(run());
  EXPECT_EQ(screen.transcript(),
            kModeQuestion + "\n" + kResultsQuestion + kDataQuestion + kPressReturn);
  EXPECT_EQ(screen.keysLeft(), 0u);

  options.trace = true;  // the traced run tests for Escape too
  screen.pressKey(kKeyEscape);
  screen.feedInput("r\n" + path("results.txt") + "\n\n\n");
  EXPECT_FALSE(run());
  // Escape was already waiting, so the run stops before its first trace line is written.
  EXPECT_EQ(readWholeFile(path("results.txt")), "");
}

TEST_F(RunFixture, AKeyTypedWhileRunningIsNotTakenAsInput) {
  load({op("INI"), op("OTC"), op("HLT")});
  screen.pressKey('9');
  // INI takes the 5 from the script, not the 9 in the key queue. The line end after the 5 ends the
  // number and is echoed, and the last one answers "Press <RET>".
  screen.feedInput("r\n\n\n5\n\n");
  EXPECT_FALSE(run());
  EXPECT_EQ(screen.transcript(),
            kModeQuestion + "\n" + kResultsQuestion + kDataQuestion + "5\n 5" + kPressReturn);
}

TEST_F(RunFixture, ShowModeNeedsAScreenOf76By25) {
  TestScreen small(75, 25);
  FilePrompts smallPrompts{small};
  startFilePrompts(smallPrompts);
  EmulatorContext smallContext{memory, names, options, small, smallPrompts};
  // The size is one column short, so s is refused. The r behind it must be dropped with its line;
  // otherwise it would start a run instead of letting q answer the repeated question.
  small.feedInput("sr\nq\n");
  try {
    runEmulator(smallContext);
    ADD_FAILURE() << "Q did not end the program";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 0);
  }
  EXPECT_EQ(small.transcript(),
            kModeQuestion + "\n" +
                "Show mode needs a terminal of at least 76 columns and 25 rows\n" + kModeQuestion +
                "\n");
}

TEST_F(RunFixture, TheDisplayLettersBeforeTheModeLetterChooseRadixAndCode) {
  struct Answer {
    const char* letters;  // the answer line
    const char* label;    // the grid label of address 0
    const char* cell;     // the cell of address 0, holding HLT
  };
  // Hexadecimal and mnemonics are the defaults. Letters before s add up, as in "dbs", and a later
  // one overrides its opposite, as c does b in "bcs"; the d after s in "sd" has no effect.
  const Answer answers[] = {
      {"s", "  00", " HLT"},   {"hs", "  00", " HLT"}, {"sd", "  00", " HLT"},
      {"ds", "   0", " HLT"},  {"bs", "  00", "  01"}, {"dbs", "   0", "   1"},
      {"bcs", "  00", " HLT"},
  };
  load({op("HLT")});
  for (const Answer& answer : answers) {
    TestScreen show;
    FilePrompts showPrompts{show};
    startFilePrompts(showPrompts);
    EmulatorContext showContext{memory, names, options, show, showPrompts};
    // F is taken as a single key, so the line end behind it answers the results question and the
    // last one "Press <RET>".
    show.feedInput(std::string(answer.letters) + "\nf\n\n");
    runEmulator(showContext);
    EXPECT_EQ(show.cellText(7).substr(0, 4), answer.label) << answer.letters;
    EXPECT_EQ(show.cellText(7).substr(4, 4), answer.cell) << answer.letters;
  }
}

TEST_F(RunFixture, ShowModeAsksTraceOrFastTakesTheKeyboardAndReportsOnRowTwo) {
  // Set as if an earlier run had read a data file: show mode must turn input back to the keyboard
  // without asking the data question.
  prompts.inputIsConsole = false;
  load({op("OTC"), 255}, 0);  // then no opcode
  screen.feedInput("hs\nxF\n\n");
  EXPECT_FALSE(run());
  EXPECT_TRUE(prompts.inputIsConsole);
  const std::string& t = screen.transcript();
  EXPECT_EQ(t.substr(0, kModeQuestion.size() + 1 + 27),
            kModeQuestion + "\nT(race mode or F(ast mode? ");
  EXPECT_EQ(t.find(kDataQuestion), std::string::npos);
  EXPECT_NE(t.find(kResultsQuestion), std::string::npos);
  EXPECT_EQ(screen.cellText(2).substr(0, 20), "Illegal opcode at 1 ");
  EXPECT_EQ(screen.cellText(3).substr(0, 20), "Output (base 10)  0 ");
  EXPECT_EQ(screen.cellText(1).substr(0, 24), kPressReturn + " ");
}

TEST_F(RunFixture, ShowModeBreaksAtEveryNopEvenInFastMode) {
  load({op("NOP"), op("NOP"), op("HLT")});
  // In order: show mode, f for fast, a line end for the results question, x and t at the break
  // point, Escape at the single-step wait, q at the interrupt question, and a line end for "Press
  // <RET>".
  screen.feedInput(
      "s\nf\nxt"
      "\x1b"
      "q\n");
  EXPECT_FALSE(run());
  const std::string& t = screen.transcript();
  const std::string breakPoint = "\aBreak point - T(race mode or F(ast mode? \n";
  const std::string interrupted = "\aInterrupted - T(race mode, F(ast mode or Q(uit? \n";
  // First NOP: the question, x skipped, t single-steps; the wait before the
  // second NOP gets Escape, and Q ends the run there.
  const std::size_t first = t.find(breakPoint);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(t.find(breakPoint, first + 1), std::string::npos);
  EXPECT_NE(t.find(interrupted), std::string::npos);
  // One bell for the break point and one for the interrupt.
  EXPECT_EQ(screen.bellCount(), 2);
  EXPECT_EQ(screen.cellText(1).substr(0, 24), kPressReturn + " ");
}

TEST_F(RunFixture, SingleStepWaitsForAKeyBeforeEveryInstruction) {
  load({op("INC"), op("INC"), op("INC"), op("HLT")});
  // The pieces are separate strings because a hex escape takes in all hex digits that follow:
  // "\x1bf" would be read as one character, not Escape and f.
  screen.feedInput(
      "S\nT\n"
      "ab"
      "\x1b"
      "f"
      "\n");
  EXPECT_FALSE(run());
  // a and b ran two instructions; Escape at the third wait, then F ran the rest.
  EXPECT_EQ(screen.scriptLeft(), 0u);
  EXPECT_EQ(screen.bellCount(), 1);
}

}  // namespace
}  // namespace quambo
