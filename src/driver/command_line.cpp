#include "driver/command_line.h"

#include "common/program_exit.h"
#include "console/console.h"
#include "driver/file_roles.h"
#include "driver/standard_streams.h"

namespace quambo {
namespace {

constexpr std::string_view kVersionLine = "quambo (QUAMBO Assembler) revision 4 (2007)";

constexpr std::string_view kHelpText =
    "       quambo SourceFile [switches] --run [--data FILE] [--results FILE]\n"
    "                         [--dump FILE] [--max-steps N]\n"
    "\n"
    "Assembles SourceFile into a listing (SourceFile.lst, or ListFile) and a code\n"
    "file (SourceFile.code), then runs the program on the emulator.\n"
    "\n"
    "Switches, after the source (also with '-' for '/', in either case):\n"
    "  /A              assemble only: never start the emulator\n"
    "  /Q              quiet: the listing holds one compiler-style line per message\n"
    "  /T              trace: a register line before every run-mode instruction\n"
    "  /U              after a failed assembly, wait for Enter\n"
    "  /R              labels may have the names of mnemonics and directives\n"
    "  /C              accepted and ignored\n"
    "  /?              the usage line\n"
    "  ListFile        any other argument: the listing's name, exactly as typed\n"
    "\n"
    "Options, anywhere (a value also as --option=VALUE; -- ends the options):\n"
    "  --run           one run in run mode with no questions\n"
    "  --data FILE     the program's input (stdin when absent or -)\n"
    "  --results FILE  the results, replaced unasked (stdout when absent or -)\n"
    "  --dump FILE     the memory dump after a stop with a report\n"
    "  --max-steps N   stop the run when N instructions have run (1 to 10^18);\n"
    "                  an input number's characters past its 256th take a step each\n"
    "  -h, --help      this help\n"
    "  --version       the version\n"
    "\n"
    "Exit status:\n"
    "  0  help or version; a clean assembly with /A; Q at the mode question; an\n"
    "     abandoned question; the end of the input; a batch run that halted\n"
    "  1  errors in the source; a bad source file; a source, listing, code, data,\n"
    "     results or dump file that cannot be used; an input/output failure\n"
    "  2  a usage error: no arguments, an unknown switch or option, a bad value\n"
    "  3  a batch run stopped by No more data, Invalid data or Illegal opcode\n"
    "  4  a batch run stopped by its step limit\n";

constexpr std::uint64_t kMostSteps = 1'000'000'000'000'000'000;  // 10^18

[[noreturn]] void stopWith(Console& console, std::string_view line) {
  console.write(line);
  console.write("\n");
  throw ProgramExit::withStatus(kStatusFailure);
}

CommandLine usageError(std::string text) {
  CommandLine result;
  result.request = Request::UsageError;
  result.errorText = std::move(text);
  return result;
}

// A step count: decimal digits only, 1 to 10^18; 0 when malformed.
std::uint64_t parseStepCount(std::string_view text) {
  if (text.empty() || text.size() > 19) return 0;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value <= kMostSteps ? value : 0;
}

// True when the text is exactly one character of more than one byte (UTF-8:
// a lead byte and as many continuation bytes as it announces).
bool isOneWideCharacter(std::string_view text) {
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 0;
  if (length == 0 || text.size() != length) return false;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return false;
  return true;
}

// The switch letter of "/X" or "-X" (upper case), or 0 when the argument is
// not a slash or dash followed by exactly one character. A character of more
// than one byte is no switch of ours: it gives '\x01', an unknown switch.
char switchLetter(const std::string& argument) {
  if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) return 0;
  if (argument.size() > 2)
    return isOneWideCharacter(std::string_view(argument).substr(1)) ? '\x01' : 0;
  const char c = argument[1];
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The long options that take a value, and where it goes.
std::string* valueField(std::string_view name, CommandOptions& options) {
  if (name == "--data") return &options.dataFileName;
  if (name == "--results") return &options.resultsFileName;
  if (name == "--dump") return &options.dumpFileName;
  return nullptr;
}

}  // namespace

std::string makeFileName(std::string_view name, std::string_view extension) {
  std::string result(name);
  const std::size_t at = result.find_last_of("./\\");
  if (at != std::string::npos && result[at] == '.') result.erase(at);
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  result += '.';
  result += extension;
  return result;
}

CommandLine parseArguments(const std::vector<std::string>& arguments) {
  CommandLine result;
  if (arguments.empty()) {
    result.request = Request::UsageLine;
    return result;
  }
  CommandOptions& options = result.options;
  bool haveSource = false;
  bool optionsEnded = false;  // after "--" no argument is a long option
  bool stepsGiven = false;    // "--max-steps" was given; its value is checked at the end
  std::string stepsValue;     // that value as typed
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && (argument == "-h" || argument == "--help")) {
      result.request = Request::Help;
      return result;
    }
    if (!optionsEnded && argument.starts_with("--")) {
      const std::size_t equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      const bool inlineValue = equals != std::string::npos;
      std::string value = inlineValue ? argument.substr(equals + 1) : std::string();
      std::string* field = valueField(name, options);
      const bool takesValue = field != nullptr || name == "--max-steps";
      if (!takesValue && name != "--run" && name != "--version" && name != "--help")
        return usageError("quambo: unknown option '" + name + "'");
      if (!takesValue && inlineValue)
        return usageError("quambo: option '" + name + "' takes no value");
      if (name == "--version") {
        result.request = Request::Version;
        return result;
      }
      if (name == "--run") {
        options.batchRun = true;
        continue;
      }
      if (!inlineValue) {
        if (i + 1 == arguments.size())
          return usageError("quambo: option '" + name + "' needs a value");
        value = arguments[++i];
      }
      if (value.empty()) return usageError("quambo: option '" + name + "' needs a value");
      if (field != nullptr) {
        *field = value;
      } else {
        stepsValue = value;
        stepsGiven = true;
      }
      continue;
    }
    if (!haveSource) {
      if (argument == "/?" || argument == "-?") {
        result.request = Request::UsageLine;
        return result;
      }
      haveSource = true;
      result.sourceName = argument;
      result.listingFileName = makeFileName(argument, ".lst");
      result.codeFileName = makeFileName(argument, ".code");
      continue;
    }
    switch (switchLetter(argument)) {
      case 'C':
        break;  // accepted and ignored
      case 'Q':
        options.quiet = true;
        break;
      case 'T':
        options.trace = true;
        break;
      case 'A':
        options.assembleOnly = true;
        break;
      case 'U':
        options.waitOnFailure = true;
        break;
      case 'R':
        options.mnemonicsReserved = false;
        break;
      case '?':
        result.request = Request::UsageLine;
        return result;
      case 0:
        result.listingFileName = argument;  // exactly as typed, a lone "-" included
        break;
      default:
        return usageError("quambo: unknown switch '" + argument + "'");
    }
  }
  if (stepsGiven) {
    options.maxSteps = parseStepCount(stepsValue);
    if (options.maxSteps == 0)
      return usageError("quambo: option '--max-steps' needs a number from 1 to 10^18, not '" +
                        stepsValue + "'");
  }
  if (!options.batchRun) {
    const char* alone = !options.dataFileName.empty()      ? "--data"
                        : !options.resultsFileName.empty() ? "--results"
                        : !options.dumpFileName.empty()    ? "--dump"
                        : stepsGiven                       ? "--max-steps"
                                                           : nullptr;
    if (alone != nullptr)
      return usageError("quambo: option '" + std::string(alone) + "' needs --run");
  } else if (options.assembleOnly) {
    return usageError("quambo: option '--run' cannot be used with /A");
  }
  if (!haveSource) return usageError("quambo: no source file named");
  return result;
}

CommandLine readCommandLine(const std::vector<std::string>& arguments) {
  CommandLine commandLine = parseArguments(arguments);
  switch (commandLine.request) {
    case Request::Assemble:
      return commandLine;
    case Request::UsageLine:
      writeToStream(kStandardOutput, std::string(kUsageLine) + "\n");
      throw ProgramExit::withStatus(arguments.empty() ? kStatusUsage : kStatusSuccess);
    case Request::Help:
      writeToStream(kStandardOutput, std::string(kUsageLine) + "\n" + std::string(kHelpText));
      throw ProgramExit::withStatus(kStatusSuccess);
    case Request::Version:
      writeToStream(kStandardOutput, std::string(kVersionLine) + "\n");
      throw ProgramExit::withStatus(kStatusSuccess);
    case Request::UsageError:
      break;
  }
  writeToStream(kStandardError,
                commandLine.errorText + "\nTry 'quambo --help' for more information.\n");
  throw ProgramExit::withStatus(kStatusUsage);
}

void openProgramFiles(const CommandLine& commandLine, ProgramFiles& files, Console& console) {
  files.sourceName = commandLine.sourceName;
  files.listingFileName = commandLine.listingFileName;
  files.codeFileName = commandLine.codeFileName;
  if (!files.sourceFile.open(files.sourceName))
    stopWith(console, "Source file " + files.sourceName + " not found");
  files.sourcePlace = placeOfDescriptor(files.sourceFile.descriptor());
  // A listing that is the source itself would destroy it: refuse it like any listing
  // that cannot be created.
  if (isSameFile(placeOfName(files.listingFileName), files.sourcePlace))
    stopWith(console, "Cannot open listing file");
  refuseFilesInTwoRoles(commandLine, files.sourcePlace);
  if (!files.listingFile.create(files.listingFileName))
    stopWith(console, "Cannot open listing file");
  console.write("QUAMBO Assembler - revision 4 (2007)\n");
}

}  // namespace quambo
