/*
 * Types scripted answers into a test screen, asks for a data or results file, then compares the
 * transcript, the file objects and the files left on disk. The fixture makes a fresh folder the
 * current one for each test, so relative answers such as old or PRN name real files there. A
 * question that ends the program throws ProgramExit, which expectProgramEnd catches and hands back
 * for checks. Tests that loop over answers build a new screen and prompts each round, so no
 * transcript or unread input carries over.
 */
#include "console/file_prompts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/program_exit.h"
#include "common/text_files.h"
#include "support/run_binary.h"
#include "support/test_screen.h"

namespace quambo {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::writeFile;

const std::string kDataQuestion = "What DATA file (<RET> for CON, <?-RET> to abandon)? ";
const std::string kResultsQuestion =
    "What RESULTS file (or <RET> for CONSOLE: * for PRN: <?-RET> abandon)? ";
// This question and the message below end their own line, while the two file questions leave the
// cursor behind them for the answer. The expected transcripts are built on that difference.
const std::string kOverwriteQuestion = "File already exists - okay to overwrite? \n";
const std::string kNoSuchFile = "No such file. Try again\n";

// The questions asked in a folder of their own (the current folder, for PRN),
// answered from a script.
class FilePromptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = testing::makeTemporaryFolder();
    // With a null buffer getcwd allocates one of the right size, so the path is copied into the
    // string before the buffer is freed.
    char* here = ::getcwd(nullptr, 0);
    previousFolder_ = here;
    ::free(here);
    // The old folder must be recorded before this change, or TearDown would have nowhere to return
    // to.
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
    startFilePrompts(prompts_);
  }
  // Going back keeps the next SetUp from recording this test's folder as the starting one.
  void TearDown() override { ASSERT_EQ(::chdir(previousFolder_.c_str()), 0); }

  // Runs a question that must end the program; returns how it ended.
  template <class Question>
  ProgramExit expectProgramEnd(Question&& question) {
    // Only ProgramExit is caught; any other exception passes through and fails the test by itself.
    try {
      question();
    } catch (const ProgramExit& exit) {
      return exit;
    }
    // A function that returns a value cannot use the fatal assertions, so the failure is recorded
    // and status -1, which no expected ending has, is returned.
    ADD_FAILURE() << "the question returned";
    return ProgramExit{-1, "", 0};
  }

  std::string folder_;          // the test's own folder, the current one during the test
  std::string previousFolder_;  // the current folder before the test
  TestScreen screen_;           // the console
  // Members are built in the order they are declared, so screen_ has to stay above the prompts
  // that are given it.
  FilePrompts prompts_{screen_};
};

TEST_F(FilePromptsTest, StartUpReadsTheKeyboardAndLetsCtrlZEndTheInput) {
  EXPECT_TRUE(prompts_.inputIsConsole);
  EXPECT_TRUE(screen_.ctrlZEndsInput);
}

TEST_F(FilePromptsTest, EmptyAnswerForInputChoosesTheKeyboard) {
  // Start-up has already set this to true, so it is cleared first to show that the empty answer
  // sets it.
  prompts_.inputIsConsole = false;
  screen_.feedInput("\n");
  InputFile data;
  askInputFile(prompts_, data, "DATA");
  EXPECT_TRUE(prompts_.inputIsConsole);
  EXPECT_FALSE(data.isOpen());
  EXPECT_EQ(screen_.transcript(), "\n" + kDataQuestion);
}

TEST_F(FilePromptsTest, InputFileThatCannotBeOpenedIsAskedForAgain) {
  writeFile("numbers", "12 34\r\n");
  // On Linux a folder can be opened for reading, so an answer naming one shows that more than a
  // missing file is refused.
  ASSERT_EQ(::mkdir("folder", 0755), 0);
  screen_.feedInput("missing\nfolder\nnumbers\n");
  InputFile data;
  askInputFile(prompts_, data, "DATA");
  EXPECT_FALSE(prompts_.inputIsConsole);
  ASSERT_TRUE(data.isOpen());
  EXPECT_EQ(data.get(), '1');
  // Each of the two refused answers adds this same block; the repeated question follows the
  // message directly, without the empty line start of the first one.
  const std::string again = "\n" + kNoSuchFile + kDataQuestion;
  EXPECT_EQ(screen_.transcript(), "\n" + kDataQuestion + again + again);
}

TEST_F(FilePromptsTest, QuestionMarkOrSlashAfterTheFirstCharacterIsPartOfTheName) {
  writeFile("a?b", "x");
  screen_.feedInput("a?b\nc/d?\n");
  InputFile data;
  askInputFile(prompts_, data, "DATA");
  EXPECT_TRUE(data.isOpen());
  OutputFile results;
  // Folder c has to exist beforehand, because the question creates the file but not the folders on
  // its way.
  ASSERT_EQ(::mkdir("c", 0755), 0);
  EXPECT_TRUE(askOutputFile(prompts_, results, "RESULTS"));
  results.close();
  EXPECT_TRUE(fileExists("c/d?"));
}

TEST_F(FilePromptsTest, EveryQuestionIsAbandonedByQuestionMarkOrSlashFirst) {
  for (const std::string answer : {"?", "/", "?x", "/tmp/file"}) {
    SCOPED_TRACE(answer);
    TestScreen screen;
    FilePrompts prompts{screen};
    // The answer is typed twice, once for the input question and once for the output question,
    // which read from the same screen.
    screen.feedInput(answer + "\n" + answer + "\n");
    InputFile data;
    OutputFile results;
    const ProgramExit atInput = expectProgramEnd([&] { askInputFile(prompts, data, "DATA"); });
    EXPECT_EQ(atInput.status, 0);
    EXPECT_EQ(atInput.report, "");
    EXPECT_EQ(atInput.signal, 0);
    const ProgramExit atOutput =
        expectProgramEnd([&] { askOutputFile(prompts, results, "Codefile"); });
    EXPECT_EQ(atOutput.status, 0);
    EXPECT_EQ(atOutput.report, "");
    EXPECT_FALSE(data.isOpen());
    EXPECT_FALSE(results.isOpen());
  }
}

TEST_F(FilePromptsTest, EmptyAnswerForOutputChoosesTheConsole) {
  screen_.feedInput("\n");
  OutputFile results;
  // False tells the caller that no file was opened and the console is meant; with a file the
  // result is true.
  EXPECT_FALSE(askOutputFile(prompts_, results, "RESULTS"));
  EXPECT_FALSE(results.isOpen());
  EXPECT_EQ(screen_.transcript(), "\n" + kResultsQuestion);
}

TEST_F(FilePromptsTest, NewOutputFileIsCreatedUnderTheAnswerExactlyAsTyped) {
  screen_.feedInput(" Out.TXT\n");
  OutputFile results;
  ASSERT_TRUE(askOutputFile(prompts_, results, "RESULTS"));
  EXPECT_TRUE(results.isOpen());
  EXPECT_EQ(results.name(), " Out.TXT");
  results.close();
  EXPECT_EQ(readFile(" Out.TXT"), "");
  EXPECT_EQ(screen_.transcript(), "\n" + kResultsQuestion);
}

TEST_F(FilePromptsTest, StarWritesToPrnWithoutTheOverwriteQuestion) {
  for (const std::string answer : {"*", "*anything"}) {
    SCOPED_TRACE(answer);
    // PRN exists before each round, so treating the star as an ordinary file name would bring up
    // the overwrite question and change the transcript.
    writeFile("PRN", "old");
    TestScreen screen;
    FilePrompts prompts{screen};
    screen.feedInput(answer + "\n");
    OutputFile printer;
    ASSERT_TRUE(askOutputFile(prompts, printer, "RESULTS"));
    EXPECT_EQ(printer.name(), "PRN");
    printer.writeLine("printed");
    printer.close();
    EXPECT_EQ(readFile("PRN"), "printed\r\n");
    EXPECT_EQ(screen.transcript(), "\n" + kResultsQuestion);
    EXPECT_FALSE(fileExists(answer));
  }
}

TEST_F(FilePromptsTest, ExistingFileKeptWhenOverwriteIsRefused) {
  writeFile("old", "keep");
  // The x, its line end and the empty line are skipped; n decides, "o way" is dropped.
  screen_.feedInput("old\nx\n\nno way\nnew\n");
  OutputFile results;
  ASSERT_TRUE(askOutputFile(prompts_, results, "RESULTS"));
  EXPECT_EQ(results.name(), "new");
  EXPECT_EQ(readFile("old"), "keep");
  // The overwrite question stands here once although x and an empty line came before the deciding
  // n. Refusing then asks the file question afresh, and "new" answers it.
  EXPECT_EQ(screen_.transcript(),
            "\n" + kResultsQuestion + "\n" + kOverwriteQuestion + "\n" + kResultsQuestion);
}

TEST_F(FilePromptsTest, ExistingFileReplacedWhenOverwriteIsAllowed) {
  writeFile("old", "replace me");
  screen_.feedInput("old\nYes please\nnext line\n");
  OutputFile results;
  ASSERT_TRUE(askOutputFile(prompts_, results, "Codefile"));
  // Nothing was written before closing, so the empty file checked next shows that opening alone
  // discarded the old text.
  results.close();
  EXPECT_EQ(readFile("old"), "");
  EXPECT_EQ(screen_.readLine(), "next line");  // only the deciding line was dropped
}

TEST_F(FilePromptsTest, OnlyTheFirst255CharactersOfAnAnswerCount) {
  // 255 bytes is also the usual Linux limit for one file name, so the shortened name can still be
  // created. The surplus "dropped" must neither join the name nor make the creation fail.
  const std::string name(255, 'n');
  screen_.feedInput(name + "dropped\n");
  OutputFile results;
  ASSERT_TRUE(askOutputFile(prompts_, results, "RESULTS"));
  EXPECT_EQ(results.name(), name);
  results.close();
  EXPECT_TRUE(fileExists(name));
}

TEST_F(FilePromptsTest, OutputFileThatCannotBeCreatedStopsWithAnInputOutputError) {
  ASSERT_EQ(::mkdir("folder", 0755), 0);
  // The first answer exists but is a folder, the second lies in folders that do not exist. Both
  // must end the program rather than ask again, unlike a bad input file.
  for (const std::string answer : {"folder", "no/such/folder/file"}) {
    SCOPED_TRACE(answer);
    TestScreen screen;
    FilePrompts prompts{screen};
    screen.feedInput(answer + "\n");
    OutputFile results;
    const ProgramExit exit = expectProgramEnd([&] { askOutputFile(prompts, results, "RESULTS"); });
    EXPECT_NE(exit.status, 0);
    EXPECT_NE(exit.report.find("input/output error"), std::string::npos) << exit.report;
    EXPECT_NE(exit.report.find(answer), std::string::npos) << exit.report;
    EXPECT_EQ(screen.transcript(), "\n" + kResultsQuestion);  // no overwrite question
  }
}

TEST_F(FilePromptsTest, EndOfInputAtAnyQuestionEndsTheLineAndTheProgram) {
  // The file is made once for all cases and checked after the loop: input that ends at the
  // overwrite question must count as no permission.
  writeFile("old", "keep");
  struct Case {
    const char* name;        // the question where the input ends
    std::string input;       // what is typed before the end
    bool output;             // askOutputFile rather than askInputFile
    std::string transcript;  // everything written
  };
  const Case cases[] = {
      {"data question", "", false, "\n" + kDataQuestion + "\n"},
      {"data question again", "missing\n", false,
       "\n" + kDataQuestion + "\n" + kNoSuchFile + kDataQuestion + "\n"},
      {"results question", "", true, "\n" + kResultsQuestion + "\n"},
      {"overwrite question", "old\nx\n", true,
       "\n" + kResultsQuestion + "\n" + kOverwriteQuestion + "\n"},
      {"Ctrl-Z typed", "\x1a", true, "\n" + kResultsQuestion + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestScreen screen;
    FilePrompts prompts{screen};
    // This turns on ctrlZEndsInput, which the case with a typed Ctrl-Z relies on.
    startFilePrompts(prompts);
    screen.feedInput(c.input);
    InputFile data;
    OutputFile results;
    const ProgramExit exit = expectProgramEnd([&] {
      if (c.output) {
        askOutputFile(prompts, results, "RESULTS");
      } else {
        askInputFile(prompts, data, "DATA");
      }
    });
    EXPECT_EQ(exit.status, 0);
    EXPECT_EQ(exit.report, "");
    EXPECT_EQ(screen.transcript(), c.transcript);
  }
  EXPECT_EQ(readFile("old"), "keep");
}

TEST_F(FilePromptsTest, EscapePressedConsumesWhateverKeyWaits) {
  // Typed lines and single key presses are fed separately, so this line can wait untouched while
  // keys come and go.
  screen_.feedInput("answer\n");
  EXPECT_FALSE(escapePressed(prompts_));  // no key waits: nothing is read
  screen_.pressKey('a');
  EXPECT_FALSE(escapePressed(prompts_));
  EXPECT_EQ(screen_.keysLeft(), 0u);  // the key is lost
  screen_.pressKey(0);                // an extended key: 0, then its code, neither is Escape
  screen_.pressKey(72);
  EXPECT_FALSE(escapePressed(prompts_));
  EXPECT_FALSE(escapePressed(prompts_));
  screen_.pressKey(27);
  EXPECT_TRUE(escapePressed(prompts_));
  // The Escape just reported was consumed too, so one press is not seen twice.
  EXPECT_FALSE(escapePressed(prompts_));
  EXPECT_EQ(screen_.readLine(), "answer");  // the typed line was never touched
}

}  // namespace
}  // namespace quambo
