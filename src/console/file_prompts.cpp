#include "console/file_prompts.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/program_exit.h"
#include "common/text_files.h"
#include "console/console.h"

namespace quambo {
namespace {

constexpr std::size_t kLongestAnswer = 255;  // the rest of a longer answer line is dropped

// An orderly stop: the user abandoned, or the input ended at a question.
[[noreturn]] void endProgram() {
  throw ProgramExit::orderlyStop();
}

// Writes the question and reads the answer line, exactly as typed. At the end of
// the input the answer line is closed with a line end and the program ends.
std::string askFor(Console& console, const std::string& question) {
  console.write(question);
  std::optional<std::string> answer = console.readLine();
  if (!answer) {
    console.write('\n');
    console.flush();
    endProgram();
  }
  if (answer->size() > kLongestAnswer) answer->resize(kLongestAnswer);
  return *answer;
}

// Whether a file of that name is there, looked up without opening it (a named
// pipe opened to look would wait for a writer). Only "no such file" means it
// is not; any other failure to look, or a folder of that name, stops the
// program with a report before anything is touched.
bool exists(const std::string& name) {
  struct stat info {};
  int result = 0;
  do {
    result = ::stat(name.c_str(), &info);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    if (errno == ENOENT) return false;
    failInputOutput(name, "create", errno);
  }
  if (S_ISDIR(info.st_mode)) failInputOutput(name, "create", EISDIR);
  return true;
}

// '?' first abandons; so does a '/' with nothing but blanks after it. Any
// other answer starting with '/' is an absolute path name.
bool abandons(const std::string& answer) {
  if (answer[0] == '?') return true;
  return answer[0] == '/' && answer.find_first_not_of(" \t", 1) == std::string::npos;
}

// "File already exists - okay to overwrite? ": true for Y or y, false for N or n;
// every other character, line ends included, is skipped.
bool overwriteAllowed(Console& console) {
  console.write("\nFile already exists - okay to overwrite? \n");
  for (;;) {
    const int c = console.readLineChar();
    if (c == kEndOfInput) {
      console.write('\n');
      console.flush();
      endProgram();
    }
    if (c == 'Y' || c == 'y' || c == 'N' || c == 'n') {
      console.write('\n');
      console.skipLine();  // the rest of the line that decided
      return c == 'Y' || c == 'y';
    }
  }
}

}  // namespace

void startFilePrompts(FilePrompts& prompts) {
  prompts.inputIsConsole = true;
  prompts.console.ctrlZEndsInput = true;
}

void askInputFile(FilePrompts& prompts, InputFile& file, std::string_view promptWord) {
  Console& console = prompts.console;
  const std::string question =
      "What " + std::string(promptWord) + " file (<RET> for CON, <?-RET> to abandon)? ";
  console.write('\n');
  for (;;) {
    const std::string answer = askFor(console, question);
    if (answer.empty()) {
      prompts.inputIsConsole = true;
      return;
    }
    if (abandons(answer)) endProgram();
    // A name with a NUL byte in it names no file.
    if (answer.find('\0') == std::string::npos && file.open(answer)) {
      prompts.inputIsConsole = false;
      return;
    }
    console.write("\nNo such file. Try again\n");
  }
}

bool askOutputFile(FilePrompts& prompts, OutputFile& file, std::string_view promptWord) {
  Console& console = prompts.console;
  const std::string question = "What " + std::string(promptWord) +
                               " file (or <RET> for CONSOLE: * for PRN: <?-RET> abandon)? ";
  console.write('\n');
  std::string answer;
  for (;;) {
    answer = askFor(console, question);
    if (answer.empty()) return false;  // the console
    if (answer[0] == '*') {
      answer = "PRN";  // there is no printer device: a file of that name stands for it
      break;
    }
    if (abandons(answer)) endProgram();
    if (answer.find('\0') != std::string::npos || !exists(answer)) break;
    if (overwriteAllowed(console)) break;
  }
  if (answer.find('\0') != std::string::npos) failInputOutput(answer, "create", EINVAL);
  if (!file.create(answer)) failInputOutput(answer, "create", errno);
  return true;
}

bool escapePressed(FilePrompts& prompts) {
  if (!prompts.console.keyPressed()) return false;
  return prompts.console.readKey() == kKeyEscape;
}

}  // namespace quambo
