#include "support/fuzz_entries.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "assembler/assembler.h"
#include "common/command_options.h"
#include "common/machine_memory.h"
#include "common/program_exit.h"
#include "common/text_files.h"
#include "console/console.h"
#include "console/file_prompts.h"
#include "console/key_decoder.h"
#include "console/line_input.h"
#include "driver/diagnostics.h"
#include "emulator/machine.h"
#include "emulator/run_control.h"
#include "support/test_screen.h"

namespace quambo::testing {
namespace {

unsigned char byteAt(std::string_view bytes, std::size_t index) {
  return index < bytes.size() ? static_cast<unsigned char>(bytes[index]) : 0;
}

// A test screen whose keyboard gives up after a number of key tests: from then
// on a key is always waiting, and the keys read are Escape, Q and F over and
// over, which ends every run (Escape stops a run-mode run, Q answers the show
// mode's interrupt question, F the break point question).
class BoundedConsole final : public Console {
 public:
  BoundedConsole(TestScreen& screen, int keyTests) : screen_(screen), keyTestsLeft_(keyTests) {}

  void moveCursor(int column, int row) override { screen_.moveCursor(column, row); }
  void clearScreen() override { screen_.clearScreen(); }
  void clearToLineEnd() override { screen_.clearToLineEnd(); }
  void setTextColor(int colour) override { screen_.setTextColor(colour); }
  void setTextBackground(int colour) override { screen_.setTextBackground(colour); }
  using Console::write;
  void write(std::string_view text) override { screen_.write(text); }
  void flush() override { screen_.flush(); }
  bool isScreen() const override { return screen_.isScreen(); }
  int windowColumns() const override { return screen_.windowColumns(); }
  int windowRows() const override { return screen_.windowRows(); }
  bool takeWindowResized() override { return screen_.takeWindowResized(); }
  bool keyPressed() override {
    if (keyTestsLeft_ > 0) --keyTestsLeft_;
    return keyTestsLeft_ == 0 || screen_.keyPressed();
  }
  int readKey() override {
    if (keyTestsLeft_ > 0) return sync().readKey();
    static constexpr std::array<int, 3> kEndingKeys = {kKeyEscape, 'Q', 'F'};
    return kEndingKeys[endingKey_++ % kEndingKeys.size()];
  }
  std::optional<std::string> readLine() override { return sync().readLine(); }
  int readLineChar() override { return sync().readLineChar(); }
  void skipLine() override { screen_.skipLine(); }

 private:
  TestScreen& sync() {
    screen_.ctrlZEndsInput = ctrlZEndsInput;
    return screen_;
  }

  TestScreen& screen_;      // the screen and the scripted keys
  int keyTestsLeft_;        // key tests before the keyboard gives up
  unsigned endingKey_ = 0;  // next of the ending keys
};

// A folder of this process's own for the files the runs read and write; in
// memory (/dev/shm) where there is one, since every run writes its files anew.
// It is named after the process and removed when the process ends; a process
// that never got to its end (a crash, a timeout's kill) leaves its folder, which
// the next process to make one removes.
class ScratchFolder {
 public:
  ScratchFolder() {
    const std::string parent = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    removeFoldersOfEndedProcesses(parent);
    std::string pattern = parent + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  // Removed by the process that made it, not by a child forked from it.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    if (!madeByThisProcess()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  bool madeByThisProcess() const { return ::getpid() == owner_; }

 private:
  static constexpr const char* kPrefix = "quambo-fuzz-";

  static void removeFoldersOfEndedProcesses(const std::string& parent) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(kPrefix)) continue;
      const auto owner = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kPrefix)));
      if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) {
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
      }
    }
  }

  std::string path_;                // the folder
  const pid_t owner_ = ::getpid();  // the process that made it
};

// This process's scratch folder; a process forked from one that had a folder
// makes its own.
const std::string& scratchFolder() {
  static std::unique_ptr<ScratchFolder> folder;
  if (!folder || !folder->madeByThisProcess()) folder = std::make_unique<ScratchFolder>();
  return folder->path();
}

// The input's keys, which also answer the file questions of the later runs,
// with every '/' that could begin or continue a path made a '_': a '/' is
// kept only where blanks or the line's end follow it (the answer that
// abandons). So no answer names a file outside the scratch folder, which the
// run works in: a fuzzer running as root must not write into the root folder
// or over a system file.
std::string keysKeptInFolder(std::string_view keys) {
  std::string kept(keys);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i] != '/') continue;
    const char next = i + 1 < kept.size() ? kept[i + 1] : '\n';
    if (next != ' ' && next != '\t' && next != '\n' && next != '\r') kept[i] = '_';
  }
  return kept;
}

// Works in a folder for the length of one call, then returns to where it was:
// the fuzzer's own paths (its corpus, given relative to where it started) are
// used between calls.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::string& folder) {
    if (previous_ < 0 || ::chdir(folder.c_str()) != 0)
      throw std::runtime_error("cannot work in " + folder);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;
  ~WorkingFolder() {
    if (::fchdir(previous_) != 0) std::abort();  // nothing sound can follow
    ::close(previous_);
  }

 private:
  const int previous_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
};

void writeScratchFile(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

}  // namespace

void assembleBytes(std::string_view bytes) {
  const unsigned char choice = byteAt(bytes, 0);
  CommandOptions options;
  options.quiet = (choice & 1) != 0;
  options.mnemonicsReserved = (choice & 2) == 0;
  InputFile source;
  source.openInMemory("fuzz.asm", bytes.empty() ? bytes : bytes.substr(1));
  OutputFile listing;
  listing.createInMemory("fuzz.lst");
  Memory memory{};
  TestScreen screen(80, 25);
  const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  StandardErrorDiagnostics diagnostics("fuzz.asm", screen, (choice & 8) != 0, nowhere);
  try {
    // A lower bound on macro expansion keeps every input well within the time
    // limit of a run under the sanitizers; the bound itself is the same code.
    AssemblerInput input{source, listing, options, "fuzz.asm", memory, 10000};
    if ((choice & 4) != 0 && nowhere >= 0) input.diagnostics = &diagnostics;
    assemble(input);
    listing.close();
    diagnostics.finish("fuzz.lst");
  } catch (const ProgramExit&) {
    // An orderly stop of the program is a normal end.
  }
  if (nowhere >= 0) ::close(nowhere);
}

// The options byte of runEmulatorBytes:
//   bit 0  show mode (S) rather than run mode (R)
//   bit 1  run mode: the "/T" trace; show mode: T(race) rather than F(ast)
//   bit 2  run mode: the program reads the data file rather than the keyboard
//   bit 3  the results go to a file rather than the console
//   bit 4  the memory dump goes to a file rather than the console
//   bit 5  D(ecimal) display asked for before the mode letter
//   bit 6  B(yte values) asked for before the mode letter
//   bit 7  a window too small for show mode
void runEmulatorBytes(std::string_view bytes) {
  constexpr int kKeyTests = 500;  // key tests of one run before the keyboard gives up
  const unsigned char choice = byteAt(bytes, 0);
  Memory memory;
  memory.fill(255);
  for (std::size_t i = 0; i < memory.size() && 1 + i < bytes.size(); ++i) {
    memory[i] = static_cast<std::uint8_t>(bytes[1 + i]);
  }
  std::size_t at = 1 + memory.size();
  const std::size_t dataLength = byteAt(bytes, at) | (std::size_t{byteAt(bytes, at + 1)} << 8);
  at += 2;
  const std::string_view rest = at < bytes.size() ? bytes.substr(at) : std::string_view{};
  const std::string_view data = rest.substr(0, std::min(dataLength, rest.size()));
  const std::string_view keys = rest.substr(data.size());

  const std::string& folder = scratchFolder();
  const std::string dataPath = folder + "/data";
  const std::string resultsPath = folder + "/results";
  const std::string dumpPath = folder + "/dump";
  writeScratchFile(dataPath, data);
  ::unlink(resultsPath.c_str());
  ::unlink(dumpPath.c_str());

  std::string script;
  if ((choice & 32) != 0) script += 'D';
  if ((choice & 64) != 0) script += 'B';
  const bool show = (choice & 1) != 0;
  script += show ? "S\n" : "R\n";
  if (show) script += (choice & 2) != 0 ? 'T' : 'F';
  script += ((choice & 8) != 0 ? resultsPath : "") + "\n";
  if (!show) script += ((choice & 4) != 0 ? dataPath : "") + "\n";
  script += keysKeptInFolder(keys);
  script += "\n" + ((choice & 16) != 0 ? dumpPath : "") + "\n\nQ\n";

  TestScreen screen((choice & 128) != 0 ? 40 : 80, (choice & 128) != 0 ? 12 : 25);
  screen.feedInput(script);
  BoundedConsole console(screen, kKeyTests);
  FilePrompts prompts{console};
  startFilePrompts(prompts);
  CommandOptions options;
  options.trace = !show && (choice & 2) != 0;
  DisplayMnemonics names{};
  buildDisplayMnemonics(names);
  EmulatorContext context{memory, names, options, console, prompts};
  const WorkingFolder inScratchFolder(folder);
  try {
    for (int run = 0; run < 3; ++run) runEmulator(context);
  } catch (const ProgramExit&) {
    // Q, an abandoned question or the end of the keys: an orderly stop.
  }
}

void decodeConsoleBytes(std::string_view bytes) {
  const unsigned char choice = byteAt(bytes, 0);
  const bool ctrlZEndsInput = (choice & 128) != 0;
  const std::string_view stream = bytes.empty() ? bytes : bytes.substr(1);

  // The terminal's bytes through the key decoder into line editing, the wait
  // running out after byte i when bit i mod 7 of the first byte is set.
  KeyDecoder decoder;
  std::deque<int> keys;
  LineEditor editor;
  std::string echo;
  bool inputEnded = false;
  auto takeKeys = [&] {
    for (const int key : keys) {
      if (key < 0 || key > 255) throw std::logic_error("the key decoder made a key out of range");
      if (inputEnded) continue;
      const LineStep step = editLine(editor, key, ctrlZEndsInput, echo);
      if (step == LineStep::LineEnded) editor = LineEditor{};
      inputEnded = step == LineStep::InputEnded;
    }
    keys.clear();
  };
  for (std::size_t i = 0; i < stream.size(); ++i) {
    decodeKeyByte(decoder, static_cast<unsigned char>(stream[i]), keys);
    if ((choice >> (i % 7) & 1) != 0 && keySequencePending(decoder)) {
      decodeKeyTimeout(decoder, keys);
    }
    takeKeys();
  }
  decodeKeyTimeout(decoder, keys);
  takeKeys();
  if (!inputEnded) editLine(editor, kEndOfInput, ctrlZEndsInput, echo);

  // The same bytes as a pipe.
  LineEditor pipe;
  for (const char c : stream) {
    if (takePipeByte(pipe, static_cast<unsigned char>(c), ctrlZEndsInput) != LineStep::Going) {
      pipe = LineEditor{};
    }
  }
  takePipeByte(pipe, kEndOfInput, ctrlZEndsInput);

  // The same bytes as the script of a screen, read by the console operations
  // each byte chooses in turn, and written back to the screen.
  TestScreen screen(20, 5);
  screen.ctrlZEndsInput = ctrlZEndsInput;
  screen.feedInput(stream);
  for (std::size_t i = 0; i <= stream.size(); ++i) {
    switch (byteAt(stream, i) % 4) {
      case 0:
        screen.readKey();
        break;
      case 1:
        if (const auto line = screen.readLine()) screen.write(*line);
        break;
      case 2:
        screen.readLineChar();
        break;
      default:
        screen.skipLine();
        break;
    }
  }
  screen.write(stream);
}

}  // namespace quambo::testing
