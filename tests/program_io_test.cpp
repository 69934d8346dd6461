#include "emulator/program_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/instruction_set.h"
#include "console/file_prompts.h"
#include "support/test_screen.h"

namespace quambo {
namespace {

// The codes are looked up by mnemonic while compiling, so the tables below hold no opcode numbers
// of their own.
constexpr std::uint8_t kIni = opcodeOf("INI"), kInh = opcodeOf("INH"), kInb = opcodeOf("INB");
constexpr std::uint8_t kIna = opcodeOf("INA"), kOti = opcodeOf("OTI"), kOtc = opcodeOf("OTC");
constexpr std::uint8_t kOth = opcodeOf("OTH"), kOtb = opcodeOf("OTB"), kOta = opcodeOf("OTA");

// The input and output of one run: a test screen, a data file and a results
// file kept in memory.
struct IoFixture {
  // With keyboard set, data is ignored and no data file is opened; the test supplies keys through
  // the screen instead. The results file is created either way, so output goes there until a test
  // closes it.
  explicit IoFixture(std::string_view data = {}, bool keyboard = false) {
    prompts.inputIsConsole = keyboard;
    if (!keyboard) dataFile.openInMemory("data.txt", data);
    resultsFile.createInMemory("results.txt");
  }
  // Performs one input or output instruction.
  void perform(std::uint8_t opcode) {
    // No fetch takes place here, so the opcode is put into the state by hand. The status is left
    // as the previous instruction set it.
    state.currentOpcode = opcode;
    performInputOutput(io, state);
  }

  TestScreen screen;
  FilePrompts prompts{screen};
  InputFile dataFile;
  OutputFile resultsFile;
  OutputChannel results{screen, resultsFile};
  RunOptions options;
  ProgramIo io{screen, prompts, dataFile, results, options};
  MachineState state;
};

// Builds the string from three characters in the order Z, N, V; a zero result with the other two
// clear gives "Z--". Carry is not part of it.
std::string flagsOf(const MachineState& state) {
  return {state.zeroFlag ? 'Z' : '-', state.negativeFlag ? 'N' : '-',
          state.overflowFlag ? 'V' : '-'};
}

// One number read from a data file.
struct NumberCase {
  std::uint8_t opcode;  // INI, INH or INB
  const char* data;     // the data file
  int a;                // A afterwards
  RunStatus status;     // the status afterwards
  const char* flags;    // Z, N and V afterwards ("-" for clear)
  int nextCharacter;    // the character an INA reads next (26 at the end of the data)
};

// Values wrap modulo 256: 300 - 256 = 44, -300 + 512 = 212, 70000 - 273 x 256 = 112, and
// hexadecimal -a0 is 256 - 160 = 96. N is set from 128 up. The character that ends a number is
// consumed, so "12 34" goes on at the 3. After some digits, a digit too large for the base still
// enters the value, and one more character is taken: binary "1A1" gives 1 x 2 + 10 = 12, the last
// 1 is lost and the next read meets the end.
const NumberCase kNumberCases[] = {
    {kIni, "12 34\r\n", 12, RunStatus::Running, "---", '3'},
    {kIni, "-1\r\n", 255, RunStatus::Running, "-N-", '\n'},
    {kIni, "+5 ", 5, RunStatus::Running, "---", 26},
    {kIni, "-0", 0, RunStatus::Running, "Z--", 26},
    {kIni, "300", 44, RunStatus::Running, "---", 26},
    {kIni, "-300", 212, RunStatus::Running, "-N-", 26},
    {kIni, "70000", 112, RunStatus::Running, "---", 26},
    {kIni, "12G7", 12, RunStatus::Running, "---", '7'},  // the G ends the number and is gone
    {kIni, " \t\r\n\x01 7", 7, RunStatus::Running, "---", 26},
    {kIni, "12A", 130, RunStatus::InvalidData, "-N-", 26},  // 12 x 10 + 10
    {kIni, "- 5", 0, RunStatus::InvalidData, "Z--", '5'},
    {kIni, "+\r\n", 0, RunStatus::InvalidData, "Z--", '\n'},
    {kIni, "x", 0, RunStatus::InvalidData, "Z--", 26},
    {kIni, "\xC8", 0, RunStatus::InvalidData, "Z--", 26},  // above the blank, not a digit
    {kIni, "", 0, RunStatus::NoMoreData, "Z--", 26},
    {kIni, "  \x1a 5", 0, RunStatus::NoMoreData, "Z--", ' '},
    {kIni, "\x1b 5", 0, RunStatus::Halted, "Z--", ' '},
    {kIni, "12\x1b", 12, RunStatus::Halted, "---", 26},
    {kIni, "-\x1b", 0, RunStatus::InvalidData, "Z--", 26},  // Escape right after a sign
    {kIni, "9\x1a", 9, RunStatus::Running, "---", 26},
    {kInh, "ff ", 255, RunStatus::Running, "-N-", 26},
    {kInh, "FF", 255, RunStatus::Running, "-N-", 26},
    {kInh, "-a0", 96, RunStatus::Running, "---", 26},
    {kInh, "1G", 1, RunStatus::Running, "---", 26},
    {kInb, "101", 5, RunStatus::Running, "---", 26},
    {kInb, "-1", 255, RunStatus::Running, "-N-", 26},
    {kInb, "102 ", 6, RunStatus::InvalidData, "---",
     26},  // 1, 2, then 2 x 2 + 2; the blank is taken
    {kInb, "1A1", 12, RunStatus::InvalidData, "---", 26},
};

// A case is shown by its instruction and data, so that a failure says which.
void PrintTo(const NumberCase& c, std::ostream* out) {
  *out << "opcode " << int{c.opcode} << " on " << ::testing::PrintToString(std::string(c.data));
}

class ReadNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(ReadNumberTest, GivesTheValueModulo256AndTheStatus) {
  const NumberCase& c = GetParam();
  IoFixture f(c.data);
  f.state.overflowFlag = true;
  f.perform(c.opcode);
  EXPECT_EQ(f.state.accumulator, c.a);
  EXPECT_EQ(f.state.status, c.status);
  EXPECT_EQ(flagsOf(f.state), c.flags);
  int next = -1;
  f.state.status = RunStatus::Running;
  f.io.endOfData = false;
  readDataChar(f.io, f.state, next);
  EXPECT_EQ(next, c.nextCharacter);
}

// Rows are named by position, Case0 onwards, so inserting a row renames those after it; PrintTo
// supplies the opcode and data.
INSTANTIATE_TEST_SUITE_P(Table, ReadNumberTest, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ReadNumber, ThreeNumbersFromTwoStopWithNoMoreData) {
  IoFixture f("12 34\r\n");
  f.perform(kIni);
  EXPECT_EQ(f.state.accumulator, 12);
  f.perform(kIni);
  EXPECT_EQ(f.state.accumulator, 34);
  EXPECT_EQ(f.state.status, RunStatus::Running);
  // The \r ended the 34 and the \n is still unread. This read skips it as leading space and meets
  // the end before a digit.
  f.perform(kIni);
  EXPECT_EQ(f.state.status, RunStatus::NoMoreData);
}

TEST(ReadNumber, TheNumberBeforeTheEndOfTheFileIsWholeAndTheNextReadFindsNoData) {
  IoFixture f("42");
  f.perform(kIni);
  EXPECT_EQ(f.state.accumulator, 42);
  EXPECT_EQ(f.state.status, RunStatus::Running);
  EXPECT_TRUE(f.io.endOfData);
  f.perform(kInh);
  EXPECT_EQ(f.state.status, RunStatus::NoMoreData);
  EXPECT_EQ(f.state.accumulator, 0);
}

// A number takes its first 256 characters (blanks, line ends, sign and
// digits) within its instruction's step; each one after them takes a step of
// the budget, and a number that finds none left stops the run with StepLimit,
// left undone: A as it was, PC back on the instruction.
TEST(ReadNumber, CharactersPastTheFirst256TakeAStepEachAndStopTheRunAtTheLimit) {
  const struct {
    const char* what;
    std::string data;
    std::uint64_t stepsLeft;       // the budget after the instruction's own step
    RunStatus status;              // afterwards
    std::uint64_t stepsLeftAfter;  // the budget afterwards
    int a;                         // A afterwards (99 before)
    std::size_t taken;             // characters read
  } cases[] = {
      {"an ordinary number with no step left", "12 34", 0, RunStatus::Running, 0, 12, 3},
      {"256 characters", std::string(253, ' ') + "12 ", 0, RunStatus::Running, 0, 12, 256},
      {"257 characters", std::string(254, ' ') + "12 ", 1, RunStatus::Running, 0, 12, 257},
      {"257 characters with no step left", std::string(254, ' ') + "12 ", 0, RunStatus::StepLimit,
       0, 99, 256},
      {"endless blanks", std::string(1000, ' '), 9, RunStatus::StepLimit, 0, 99, 265},
      {"endless line ends", std::string(1000, '\n'), 3, RunStatus::StepLimit, 0, 99, 259},
      {"endless zero bytes", std::string(1000, '\0'), 3, RunStatus::StepLimit, 0, 99, 259},
      {"endless digits", std::string(1000, '1'), 2, RunStatus::StepLimit, 0, 99, 258},
      {"endless blanks without a limit", std::string(1000, ' '), kNoStepLimit,
       RunStatus::NoMoreData, kNoStepLimit - 745, 0, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IoFixture f(c.data);
    f.state.accumulator = 99;
    f.state.programCounter = 8;  // past the input instruction at 7
    f.state.stepsLeft = c.stepsLeft;
    f.perform(kIni);
    EXPECT_EQ(c.status, f.state.status);
    EXPECT_EQ(c.stepsLeftAfter, f.state.stepsLeft);
    EXPECT_EQ(c.a, f.state.accumulator);
    EXPECT_EQ(c.status == RunStatus::StepLimit ? 7 : 8, f.state.programCounter);
    std::size_t left = 0;
    while (f.dataFile.get() >= 0) ++left;
    EXPECT_EQ(c.data.size() - c.taken, left);
  }
}

TEST(ReadCharacter, DeliversEveryCharacterThenCtrlZThenStops) {
  IoFixture f(std::string(" \r\n\x1b", 4));
  std::vector<int> read;
  for (int i = 0; i < 3; ++i) {
    f.perform(kIna);
    read.push_back(f.state.accumulator);
  }
  EXPECT_EQ(read, (std::vector<int>{' ', '\r', '\n'}));
  EXPECT_EQ(f.state.status, RunStatus::Running);
  f.perform(kIna);  // Escape as input halts the run
  EXPECT_EQ(f.state.accumulator, 27);
  EXPECT_EQ(f.state.status, RunStatus::Halted);

  IoFixture g("A");
  g.perform(kIna);
  g.perform(kIna);  // the end of the file delivers Ctrl-Z and the run goes on
  EXPECT_EQ(g.state.accumulator, 26);
  EXPECT_EQ(g.state.status, RunStatus::Running);
  EXPECT_TRUE(g.io.endOfData);
  g.state.accumulator = 99;
  g.perform(kIna);  // the next one stops the run, A keeps the last character
  EXPECT_EQ(g.state.status, RunStatus::NoMoreData);
  EXPECT_EQ(g.state.accumulator, 26);
}

TEST(ReadCharacter, GivesZeroWhenNoCharacterWasReadBeforeTheDataEnded) {
  IoFixture f("5");
  f.perform(kIni);  // takes the 5 and the end of the file
  f.state.accumulator = 99;
  // The characters INI consumed do not count as the last character of an INA, so the value stored
  // at the stop is still 0, and Z follows it.
  f.perform(kIna);
  EXPECT_EQ(f.state.status, RunStatus::NoMoreData);
  EXPECT_EQ(f.state.accumulator, 0);
  EXPECT_TRUE(f.state.zeroFlag);
}

TEST(KeyboardInput, EchoesTheKeysWithEnterAsALineEnd) {
  IoFixture f({}, true);
  f.screen.feedInput("12\n");
  f.perform(kIni);
  EXPECT_EQ(f.state.accumulator, 12);
  // The Enter both ends the number and is echoed, which is why the cursor is on row 2 afterwards.
  EXPECT_EQ(f.screen.transcript(), "12\n");
  EXPECT_EQ(f.screen.cellText(1).substr(0, 3), "12 ");
  EXPECT_EQ(f.screen.cursorRow(), 2);
}

TEST(KeyboardInput, TheEndOfTheInputIsCtrlZ) {
  IoFixture f({}, true);
  f.screen.feedInput("7");
  f.perform(kIni);  // the 7, then the end of the input ends the number
  EXPECT_EQ(f.state.accumulator, 7);
  EXPECT_TRUE(f.io.endOfData);
  EXPECT_EQ(f.screen.transcript(), "7\x1a");
  f.perform(kIni);
  EXPECT_EQ(f.state.status, RunStatus::NoMoreData);

  IoFixture g({}, true);
  g.perform(kIna);
  EXPECT_EQ(g.state.accumulator, 26);
  EXPECT_EQ(g.state.status, RunStatus::Running);
}

TEST(KeyboardInput, EscapeHaltsAndAnExtendedKeyIsTwoCharacters) {
  IoFixture f({}, true);
  // The two codes of an extended key are queued separately, and it takes two INAs to read them:
  // first the 0, then the 72.
  f.screen.pressKey(0);
  f.screen.pressKey(72);
  f.perform(kIna);
  EXPECT_EQ(f.state.accumulator, 0);
  f.perform(kIna);
  EXPECT_EQ(f.state.accumulator, 72);
  f.screen.feedInput("\x1b");
  f.perform(kIni);
  EXPECT_EQ(f.state.status, RunStatus::Halted);
}

// One output instruction: the text written without and with trace.
struct OutputCase {
  std::uint8_t opcode;  // OTI to OTA
  int a;                // A
  const char* text;     // what is written
};

// OTI writes the byte as signed, so 200 becomes 200 - 256 = -56, while OTC writes it unsigned. The
// number forms begin with a blank; hexadecimal is padded to two digits and binary to eight (170 =
// 128 + 32 + 8 + 2). OTA writes the bare character with no blank.
const OutputCase kOutputCases[] = {
    {kOti, 128, " -128"},   {kOti, 200, " -56"},      {kOti, 127, " 127"}, {kOti, 0, " 0"},
    {kOtc, 0, " 0"},        {kOtc, 255, " 255"},      {kOth, 10, " 0A"},   {kOth, 255, " FF"},
    {kOtb, 1, " 00000001"}, {kOtb, 170, " 10101010"}, {kOta, 65, "A"},     {kOta, 10, "\n"},
};

void PrintTo(const OutputCase& c, std::ostream* out) {
  *out << "opcode " << int{c.opcode} << " with A = " << c.a;
}

class OutputTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputTest, WritesTheFormWithALineEndOnlyUnderTrace) {
  const OutputCase& c = GetParam();
  IoFixture plain;
  plain.state.accumulator = static_cast<std::uint8_t>(c.a);
  plain.perform(c.opcode);
  plain.perform(c.opcode);
  EXPECT_EQ(plain.resultsFile.contents(), std::string(c.text) + c.text);

  IoFixture traced;
  traced.options.runTrace = true;
  traced.state.accumulator = static_cast<std::uint8_t>(c.a);
  traced.perform(c.opcode);
  EXPECT_EQ(traced.resultsFile.contents(), std::string(c.text) + "\r\n");
  EXPECT_EQ(traced.state.accumulator, c.a);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputTest, ::testing::ValuesIn(kOutputCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(Output, ToTheConsoleEndsTracedLinesWithALineFeed) {
  IoFixture f;
  f.resultsFile.close();  // the console was chosen
  f.options.runTrace = true;
  f.state.accumulator = 5;
  f.perform(kOtc);
  f.perform(kOth);
  EXPECT_EQ(f.screen.transcript(), " 5\n 05\n");
  EXPECT_TRUE(f.resultsFile.contents().empty());
}

TEST(ShowMode, AsksForInputOnRowTwoAndClearsItAfterwards) {
  IoFixture f({}, true);
  f.options.showMode = true;
  f.screen.feedInput("5 ");
  f.perform(kIni);
  EXPECT_EQ(f.screen.transcript().substr(0, 21), "Input  (base 10) ? 5 ");
  EXPECT_EQ(f.screen.cellText(2), std::string(80, ' '));
  EXPECT_EQ(f.state.accumulator, 5);

  f.screen.feedInput("x");
  f.perform(kIna);
  EXPECT_NE(f.screen.transcript().find("Input  (char) ? x"), std::string::npos);
  f.perform(kInh);
  EXPECT_NE(f.screen.transcript().find("Input  (base 16) ? "), std::string::npos);
  f.perform(kInb);
  EXPECT_NE(f.screen.transcript().find("Input  (base 2) ? "), std::string::npos);
}

TEST(ShowMode, LabelsOutputOnRowThreeAndTheConsoleValueFollowsTheLabel) {
  IoFixture f;
  f.resultsFile.close();  // results to the console
  f.options.showMode = true;
  f.screen.moveCursor(1, 3);
  f.screen.write(std::string(70, '#'));
  f.state.accumulator = 66;
  f.perform(kOtc);
  EXPECT_EQ(f.screen.cellText(3), "Output (base 10)  66" + std::string(60, ' '));
  f.perform(kOth);
  EXPECT_EQ(f.screen.cellText(3), "Output (base 16)  42" + std::string(60, ' '));
  f.perform(kOtb);
  EXPECT_EQ(f.screen.cellText(3), "Output (base 2)  01000010" + std::string(55, ' '));
  f.perform(kOti);
  EXPECT_EQ(f.screen.cellText(3).substr(0, 20), "Output (base 10)  66");
  f.perform(kOta);
  EXPECT_EQ(f.screen.cellText(3), "Output (Char) B" + std::string(65, ' '));
}

TEST(ShowMode, WithAResultsFileTheLabelStillGoesToTheScreen) {
  IoFixture f;
  f.options.showMode = true;
  f.state.accumulator = 7;
  f.perform(kOtc);
  EXPECT_EQ(f.screen.cellText(3).substr(0, 18), "Output (base 10)  ");
  EXPECT_EQ(f.resultsFile.contents(), " 7");
}

}  // namespace
}  // namespace quambo
