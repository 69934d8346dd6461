/*
 * Turns the program's arguments into a CommandLine, carries out the requests that need no source,
 * and opens the source and the listing for an assembly. One pass over the words fills in the
 * request and its options; a line with --check goes to a parser of its own. The parsers print
 * nothing and throw nothing for a bad line: helpers hand back an error text, empty for success,
 * and usageError wraps it as a request like the others. readCommandLine then prints and throws
 * ProgramExit for whatever is neither an assembly nor a check. openProgramFiles takes the parsed
 * names afterwards and reports its failures through the console.
 */
#include "driver/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>

#include "common/edit_distance.h"
#include "common/program_exit.h"
#include "common/utf8.h"
#include "console/console.h"
#include "driver/file_roles.h"
#include "driver/standard_streams.h"

namespace quambo {
namespace {

// Printed straight after kUsageLine and a newline, which is why it begins with indented lines that
// continue the usage. The limits and option names in it are typed by hand, so a change to
// kMostSteps, kMostJobs or kLongOptions has to be repeated here.
constexpr std::string_view kHelpText =
    "       quambo SourceFile [switches] --run [--data FILE] [--results FILE]\n"
    "                         [--dump FILE] [--max-steps N] [--max-output BYTES]\n"
    "       quambo --check EXERCISE SOURCE... [-j N] [--report FORM]\n"
    "       quambo --check EXERCISE --starter\n"
    "\n"
    "Assembles SourceFile into a listing (SourceFile.lst, or ListFile) and a code\n"
    "file (SourceFile.code), then runs the program on the emulator. With --check,\n"
    "runs the tests of an exercise file on each source instead.\n"
    "\n"
    "Switches, after the source (also with '-' for '/', in either case):\n"
    "  /A                assemble only: never start the emulator\n"
    "  /Q                quiet: the listing holds one compiler-style line per message\n"
    "  /T                trace: a register line before every run-mode instruction\n"
    "  /U                after a failed assembly, wait for Enter\n"
    "  /R                labels may have the names of mnemonics and directives\n"
    "  /W, -w            no warnings on standard error\n"
    "  /C                accepted and ignored\n"
    "  /?                the usage line\n"
    "  ListFile          any other word: the listing's name, exactly as typed; a\n"
    "                    lone - for standard output. Refused, so that no file is\n"
    "                    lost: a word beginning with '-' (write ./-x for such a\n"
    "                    name), switches run together (/AQ), and an existing file\n"
    "                    ending in .asm or in the source's own extension\n"
    "\n"
    "Options, anywhere (a value also as --option=VALUE; -- ends the options):\n"
    "  --run             one run in run mode with no questions\n"
    "  --data FILE       the program's input (stdin when absent or -)\n"
    "  --results FILE    the results, replaced unasked (stdout when absent or -)\n"
    "  --dump FILE       the memory dump after a stop with a report\n"
    "  --max-steps N     stop the run when N instructions have run (1 to 10^18, or\n"
    "                    none; 1000000000 when absent); an input number's\n"
    "                    characters past its 256th take a step each\n"
    "  --max-output BYTES\n"
    "                    stop the run before its results pass BYTES bytes (0 to\n"
    "                    10^18, or none; 67108864, that is 64 MiB, when absent)\n"
    "  --color=WHEN      colour the diagnostics on standard error: auto (on a\n"
    "                    terminal, unless NO_COLOR is set), always or never\n"
    "  --check EXERCISE  run the exercise's tests (a TOML file) on every SOURCE\n"
    "                    named; no listing or code file is written\n"
    "  -j N, --jobs N    check N sources at once (default: one per processor)\n"
    "  --report FORM     text (the default), tap, junit, json or csv\n"
    "  --starter         write the exercise's starter source on standard output\n"
    "  -h, --help        this help\n"
    "  --version         the version\n"
    "\n"
    "Exit status:\n"
    "  0  help or version; a clean assembly with /A; Q at the mode question; an\n"
    "     abandoned question; the end of the input; a batch run that halted\n"
    "  1  errors in the source; a bad source file; a source, listing, code, data,\n"
    "     results or dump file that cannot be used; an input/output failure\n"
    "  2  a usage error: no arguments, an unknown switch or option, a bad value, a\n"
    "     listing name that is refused\n"
    "  3  a batch run stopped by No more data, Invalid data or Illegal opcode\n"
    "  4  a batch run stopped by its step limit or its output limit\n"
    "  5  a check in which a test failed (1 when a source did not assemble or could\n"
    "     not be read, 2 for a bad exercise file; 0 when every test passed)\n"
    "\n"
    "The manual: man quambo. The guide (README.md) and the examples are installed\n"
    "in share/doc/quambo under the installation's prefix.\n";

// The upper bound parseLimit applies to every number it reads, so it holds for output bytes as
// well as steps.
constexpr std::uint64_t kMostSteps = 1'000'000'000'000'000'000;  // 10^18

// The long options, for the checks and for "did you mean"; the last four belong to a check.
constexpr std::array<std::string_view, 13> kLongOptions = {
    "--run",  "--data",    "--results", "--dump",   "--max-steps", "--max-output", "--color",
    "--help", "--version", "--check",   "--report", "--jobs",      "--starter"};
// The index of "--check" in kLongOptions. isCheckOption takes everything from here to the end as a
// check's option, so a new general option goes before "--check" and raises this number by one.
constexpr std::size_t kFirstCheckOption = 9;

// Sources a check takes at once, at most ("-j").
constexpr std::uint64_t kMostJobs = 4096;

// The letters of the switches, for a word that runs several together.
constexpr std::string_view kSwitchLetters = "ACQRTUW";

// Ends the run with the failure status by exception rather than by exit, so destructors on the way
// up still run.
[[noreturn]] void stopWith(Console& console, std::string_view line) {
  console.write(line);
  console.write("\n");
  throw ProgramExit::withStatus(kStatusFailure);
}

// Starts from a fresh CommandLine, so the options read before the error are dropped and just the
// text goes on to readCommandLine, which prints it.
CommandLine usageError(std::string text) {
  CommandLine result;
  result.request = Request::UsageError;
  result.errorText = std::move(text);
  return result;
}

// A count of steps or bytes: decimal digits only, `least` to 10^18, or "none"
// for no limit; nothing when malformed.
std::optional<std::uint64_t> parseLimit(std::string_view text, std::uint64_t least) {
  // Returns before the range test, so "none" passes whatever `least` is. A caller that needs a
  // real number has to refuse kNoLimit itself, as the check's -j does.
  if (text == "none") return kNoLimit;
  // 10^18 has 19 digits, and the largest number of 19 digits, 9999999999999999999, still fits in
  // 64 bits, so the loop cannot overflow and the range can be tested after it. Leading zeros count
  // towards the length: twenty characters are refused even when their value is 1.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // With `least` 1, as for steps, "0" is refused; with `least` 0, as for output bytes, it is a
  // valid limit.
  if (value < least || value > kMostSteps) return std::nullopt;
  return value;
}

// The value of a limit option as typed, if it was given, into `limit`; the
// usage error when it is malformed, otherwise empty.
std::string takeLimit(const std::optional<std::string>& typed, std::string_view name,
                      std::uint64_t least, std::uint64_t& limit) {
  // An option that was not typed leaves `limit` at the default it already holds.
  if (!typed) return {};
  const std::optional<std::uint64_t> value = parseLimit(*typed, least);
  if (!value)
    return "quambo: option '" + std::string(name) + "' needs a number from " +
           std::to_string(least) + " to 10^18 or none, not '" + *typed + "'";
  limit = *value;
  return {};
}

// True when the text is exactly one character of more than one byte.
bool isOneWideCharacter(std::string_view text) {
  // Compares the length of the first character with the whole text and does not itself ask for
  // more than one byte; that part rests on switchLetter, which passes at least two bytes.
  return !text.empty() && utf8CharacterLength(text, 0) == text.size();
}

// Changes ASCII letters alone and does not depend on the locale. The bytes of a longer UTF-8
// character come back unchanged, where the library's toupper would be undefined for a negative
// char.
char upperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "/AQ", "-qt": a lead and two or more switch letters, which go one at a time.
bool runsSwitchesTogether(std::string_view word) {
  if (word.size() < 3) return false;
  for (const char c : word.substr(1))
    if (kSwitchLetters.find(upperCase(c)) == std::string_view::npos) return false;
  return true;
}

// "quambo: switches go one at a time: /A /Q".
std::string oneAtATime(std::string_view word) {
  std::string text = "quambo: switches go one at a time:";
  for (const char c : word.substr(1)) {
    text += ' ';
    text += word[0];
    text += c;
  }
  return text;
}

// The long option nearest to `name` (one or two typing slips away), or empty.
std::string_view nearestOption(std::string_view name) {
  std::string_view best;
  // Starting at 3 with a strict comparison lets in distances 0 to 2. On a tie the option that
  // comes first in kLongOptions stays.
  std::size_t bestDistance = 3;
  for (const std::string_view option : kLongOptions) {
    const std::size_t distance = editDistance(name, option, 2);
    if (distance < bestDistance) {
      best = option;
      bestDistance = distance;
    }
  }
  return best;
}

// "quambo: unknown option '-run'; did you mean '--run'?"
std::string unknownOption(std::string_view word) {
  // Cuts off a value, so that its length does not spoil the comparison: "--dat=x" is looked up and
  // reported as "--dat". Without '=' the find gives npos and the whole word is kept.
  const std::string_view name = word.substr(0, word.find('='));
  std::string text = "quambo: unknown option '" + std::string(name) + "'";
  // A word with a single dash gets a second one before the lookup, so "-run" is compared as
  // "--run" and matches at distance 0, while the message still shows the word as typed.
  const std::string asLong = name.starts_with("--") ? std::string(name) : "-" + std::string(name);
  const std::string_view nearest = nearestOption(asLong);
  if (!nearest.empty()) text += "; did you mean '" + std::string(nearest) + "'?";
  return text;
}

// The extension of a name as makeFileName cuts it: after the last '.', unless
// a folder separator comes after it; empty when there is none.
std::string_view extensionOf(std::string_view name) {
  // Searching for the dot and both separators together tells which comes last: "a.b.asm" stops at
  // the last dot and gives "asm", while "dir.d/prog" stops at the '/' and has no extension. A name
  // that ends in a dot gives an empty one too.
  const std::size_t at = name.find_last_of("./\\");
  if (at == std::string_view::npos || name[at] != '.') return {};
  return name.substr(at + 1);
}

bool sameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperCase(a[i]) != upperCase(b[i])) return false;
  return true;
}

// A listing name that names an existing file ending in ".asm" (any case) or in
// the source's own extension: most likely a source that the shell put there
// (quambo *.asm), which the listing would destroy. The reason, or empty.
std::string sourceFileRefusal(std::string_view listing, std::string_view sourceName) {
  const std::string_view extension = extensionOf(listing);
  if (extension.empty()) return {};
  const std::string_view own = extensionOf(sourceName);
  // With the source "prog.s", an existing "other.S" is refused because letter case does not count,
  // and so is "other.asm", but "prog.txt" is accepted. A source without an extension leaves ".asm"
  // as the one ending refused.
  if (!sameLetters(extension, "asm") && !(own.empty() ? false : sameLetters(extension, own)))
    return {};
  struct stat info {};
  // A name that stat cannot find has nothing to lose and is accepted. A folder is let through here
  // as well; creating the listing is the step that has to deal with it.
  if (::stat(std::string(listing).c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return {};
  return "quambo: the listing would replace " + std::string(listing) +
         ", which looks like a source file (did the shell expand *." + std::string(extension) +
         "?)";
}

// The value of the long option `name` at arguments[i], after its '=' or as
// the next argument (which `i` then moves past), into `value`; the usage
// error when there is none or it is empty, otherwise empty.
std::string takeValue(const std::vector<std::string>& arguments, std::size_t& i,
                      const std::string& name, std::string& value) {
  // This reference stays on the option itself when `i` moves on below, since the vector is not
  // changed.
  const std::string& argument = arguments[i];
  const std::size_t equals = argument.find('=');
  // Callers cut the name at the first '=', and the same '=' splits the value here, so later ones
  // belong to the value: "--data=a=b" gives "a=b".
  if (equals != std::string::npos) {
    value = argument.substr(equals + 1);
  } else if (i + 1 < arguments.size()) {
    // The next argument is taken whatever it looks like, a leading '-' included, so "--data -"
    // names standard input. Moving `i` keeps the caller's loop from reading the value again as a
    // word.
    value = arguments[++i];
  } else {
    // Joins the case of a missing value to that of an empty one, so "--data" at the end of the
    // line and "--data=" get the same error.
    value.clear();
  }
  if (value.empty()) return "quambo: option '" + name + "' needs a value";
  return {};
}

// "--color": auto, always or never into `colour`; the usage error when it is
// none of them, otherwise empty.
std::string takeColour(const std::optional<std::string>& typed, ColourChoice& colour) {
  if (!typed) return {};
  if (*typed == "auto") {
    colour = ColourChoice::Auto;
  } else if (*typed == "always") {
    colour = ColourChoice::Always;
  } else if (*typed == "never") {
    colour = ColourChoice::Never;
  } else {
    return "quambo: option '--color' needs auto, always or never, not '" + *typed + "'";
  }
  return {};
}

// Lets parseArguments answer a check's option with needsCheck instead of calling it unknown.
bool isCheckOption(std::string_view name) {
  for (std::size_t i = kFirstCheckOption; i < kLongOptions.size(); ++i)
    if (kLongOptions[i] == name) return true;
  return false;
}

std::string needsCheck(std::string_view name) {
  return "quambo: option '" + std::string(name) + "' needs --check";
}

// True when "--check" stands among the options: the command line is a check's.
bool asksForCheck(const std::vector<std::string>& arguments) {
  // The whole line is scanned before any parsing, because --check may follow its sources, as in
  // "prog.asm --check ex.toml", and by then the ordinary parser would have taken the first word as
  // the source to assemble. After "--" the same word is a file name.
  for (const std::string& argument : arguments) {
    if (argument == "--") return false;
    if (argument == "--check" || argument.starts_with("--check=")) return true;
  }
  return false;
}

std::optional<ReportForm> reportFormNamed(std::string_view name) {
  if (name == "text") return ReportForm::Text;
  if (name == "tap") return ReportForm::Tap;
  if (name == "junit") return ReportForm::Junit;
  if (name == "json") return ReportForm::Json;
  if (name == "csv") return ReportForm::Csv;
  return std::nullopt;
}

// quambo --check EXERCISE SOURCE... [-j N] [--report FORM] [--color=WHEN]
// quambo --check EXERCISE --starter
// Every word that is not an option is a source; switches belong to the
// exercise, so a switch here is refused rather than taken for a file name.
CommandLine parseCheckArguments(const std::vector<std::string>& arguments) {
  CommandLine result;
  result.request = Request::Check;
  CheckRequest& check = result.check;
  // These three are kept as typed and judged after the loop, so a repeated option replaces the
  // earlier value and an error in one is reported after those found while reading the words.
  std::optional<std::string> jobs;
  std::optional<std::string> report;
  std::optional<std::string> colour;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded) {
      check.sources.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Ends the parse at once: words after it are not looked at, but an error in a word before it
    // has already been returned.
    if (argument == "-h" || argument == "--help") {
      result.request = Request::Help;
      return result;
    }
    // "-j4" gives "4" and "-j 4" takes the next word. Whatever follows the j is stored unjudged,
    // so "-jx" is caught by parseLimit after the loop.
    if (argument.starts_with("-j")) {  // "-j N" or "-jN"
      if (argument.size() > 2) {
        jobs = argument.substr(2);
      } else if (i + 1 < arguments.size()) {
        jobs = arguments[++i];
      } else {
        return usageError("quambo: option '-j' needs a value");
      }
      continue;
    }
    if (argument.starts_with("--")) {
      const std::size_t equals = argument.find('=');
      const std::string name = argument.substr(0, equals);
      const bool inlineValue = equals != std::string::npos;
      // Where the value of this option goes. Null stands for "--check", whose value goes into
      // exerciseName, or for an option that takes no value or does not belong here, which the
      // tests below sort out before takeValue is called.
      std::optional<std::string>* field = name == "--report"  ? &report
                                          : name == "--jobs"  ? &jobs
                                          : name == "--color" ? &colour
                                                              : nullptr;
      if (name == "--version" || name == "--starter") {
        if (inlineValue) return usageError("quambo: option '" + name + "' takes no value");
        if (name == "--version") {
          result.request = Request::Version;
          return result;
        }
        check.starter = true;
        continue;
      }
      // Tells an option of an ordinary run, such as "--dump", from a word that is in no list: the
      // first is said not to go with --check, the second gets a suggestion if one is near.
      if (field == nullptr && name != "--check") {
        if (std::find(kLongOptions.begin(), kLongOptions.end(), name) != kLongOptions.end())
          return usageError("quambo: option '" + name + "' cannot be used with --check");
        return usageError(unknownOption(name));
      }
      std::string value;
      std::string missing = takeValue(arguments, i, name, value);
      if (!missing.empty()) return usageError(std::move(missing));
      if (field != nullptr)
        *field = value;
      else
        check.exerciseName = value;
      continue;
    }
    // Catches words of a lead and one character, such as "/Q". A longer word beginning with '/'
    // gives 0 unless it is one wide character, and so can be a source's path. The next test
    // refuses the remaining words with a dash but lets a lone "-" through as a source.
    if (switchLetter(argument) != 0)
      return usageError("quambo: switches cannot be used with --check (" + argument +
                        "); the exercise's switches key sets them");
    if (argument.size() > 1 && argument[0] == '-') return usageError(unknownOption(argument));
    check.sources.push_back(argument);
  }
  if (jobs) {
    const std::optional<std::uint64_t> count = parseLimit(*jobs, 1);
    // "none" is valid to parseLimit, so it has to be refused here by name. What passes is 1 to
    // 4096, which the cast to unsigned below keeps whole.
    if (!count || *count == kNoLimit || *count > kMostJobs)
      return usageError("quambo: option '-j' needs a number from 1 to " +
                        std::to_string(kMostJobs) + ", not '" + *jobs + "'");
    check.jobs = static_cast<unsigned>(*count);
  }
  if (report) {
    const std::optional<ReportForm> form = reportFormNamed(*report);
    if (!form)
      return usageError("quambo: option '--report' needs text, tap, junit, json or csv, not '" +
                        *report + "'");
    check.report = *form;
  }
  // The colour is kept with the ordinary options, not in the CheckRequest, so both parsers leave
  // it in the same place.
  std::string malformed = takeColour(colour, result.options.colour);
  if (!malformed.empty()) return usageError(std::move(malformed));
  // Tested after the loop because --starter and the sources may come in either order.
  if (check.starter && !check.sources.empty())
    return usageError("quambo: '--starter' writes the exercise's starter; name no source with it");
  if (!check.starter && check.sources.empty())
    return usageError("quambo: no source to check; name one or more after the exercise");
  return result;
}

// The long options that take a value, and where it goes.
std::string* valueField(std::string_view name, CommandOptions& options) {
  // The pointer leads into `options`, so the caller writes the value straight into the result.
  // Null means the option is not one whose value is a file name.
  if (name == "--data") return &options.dataFileName;
  if (name == "--results") return &options.resultsFileName;
  if (name == "--dump") return &options.dumpFileName;
  return nullptr;
}

// The values of the options checked once the whole line is read.
struct LaterValues {
  // Being optional, these also tell that an option was typed at all, which parseArguments needs to
  // refuse --max-steps without --run even when its value equals the default.
  std::optional<std::string> steps;   // "--max-steps" as typed
  std::optional<std::string> output;  // "--max-output" as typed
  std::optional<std::string> colour;  // "--color" as typed
};

}  // namespace

// Gives 0 for a word that is no switch, such as "-", "list.txt" or "/AQ", and otherwise the
// character after the lead in upper case, known or not: "-q" gives 'Q', "/x" gives 'X'.
char switchLetter(std::string_view word) {
  if (word.size() < 2 || (word[0] != '/' && word[0] != '-')) return 0;
  // A lead and one wide character, such as "/é", is meant as a switch and not as a file name.
  // '\x01' is not 0 and matches no known letter, so the callers refuse the word instead of
  // creating a file.
  if (word.size() > 2) return isOneWideCharacter(word.substr(1)) ? '\x01' : 0;
  return upperCase(word[1]);
}

// Returns false and leaves the options alone for any other letter, also for 0 and '\x01', so that
// the caller can go on to judge it. Q sets its flag, while R and W clear theirs.
bool setAssemblySwitch(char letter, CommandOptions& options) {
  switch (letter) {
    case 'C':
      return true;  // accepted and ignored
    case 'Q':
      options.quiet = true;
      return true;
    case 'R':
      options.mnemonicsReserved = false;
      return true;
    case 'W':
      options.warnings = false;
      return true;
    default:
      return false;
  }
}

// Replaces the extension or adds one: "prog.asm" with ".lst" gives "prog.lst", and "dir.d/prog"
// gives "dir.d/prog.lst", because a dot before the last separator belongs to the folder. The
// extension may come with or without its dot. extensionOf cuts names by the same rule, and the two
// have to stay alike.
std::string makeFileName(std::string_view name, std::string_view extension) {
  std::string result(name);
  const std::size_t at = result.find_last_of("./\\");
  if (at != std::string::npos && result[at] == '.') result.erase(at);
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  result += '.';
  result += extension;
  return result;
}

// The first word that is not a long option or help is the source, even if it looks like a switch;
// switches and the listing's name are recognised after it. Help, version and the usage line return
// as soon as they are met, before the values and combinations are checked at the end.
CommandLine parseArguments(const std::vector<std::string>& arguments) {
  CommandLine result;
  if (arguments.empty()) {
    result.request = Request::UsageLine;
    return result;
  }
  CommandOptions& options = result.options;
  bool haveSource = false;
  bool optionsEnded = false;  // after "--" no argument is a long option
  LaterValues later;
  if (asksForCheck(arguments)) return parseCheckArguments(arguments);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Ends the long options, -h, -j and the refusal of words with a dash, but not the switches:
    // after "--" a "-Q" behind the source is still read as one.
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
      std::string value;
      std::string* field = valueField(name, options);
      std::optional<std::string>* laterField = name == "--max-steps"    ? &later.steps
                                               : name == "--max-output" ? &later.output
                                               : name == "--color"      ? &later.colour
                                                                        : nullptr;
      const bool takesValue = field != nullptr || laterField != nullptr;
      // Comes before the test for unknown options, which would otherwise report "--jobs" as
      // unknown although it is listed.
      if (isCheckOption(name)) return usageError(needsCheck(name));
      if (!takesValue && name != "--run" && name != "--version" && name != "--help")
        return usageError(unknownOption(name));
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
      std::string missing = takeValue(arguments, i, name, value);
      if (!missing.empty()) return usageError(std::move(missing));
      if (field != nullptr)
        *field = value;
      else
        *laterField = value;
      continue;
    }
    if (!haveSource) {
      if (argument == "/?" || argument == "-?") {
        result.request = Request::UsageLine;
        return result;
      }
      haveSource = true;
      result.sourceName = argument;
      // The default name, which a later listing word replaces. The code file's name has no such
      // word and follows the source.
      result.listingFileName = makeFileName(argument, ".lst");
      result.codeFileName = makeFileName(argument, ".code");
      continue;
    }
    // Has to come before switchLetter, which would read "-j" as an unknown switch.
    if (argument.starts_with("-j") && !optionsEnded) return usageError(needsCheck("-j"));
    const char letter = switchLetter(argument);
    // C, Q, R and W are finished here; the cases below see the remaining letters and 0.
    if (setAssemblySwitch(letter, options)) continue;
    switch (letter) {
      case 'T':
        options.trace = true;
        break;
      case 'A':
        options.assembleOnly = true;
        break;
      case 'U':
        options.waitOnFailure = true;
        break;
      case '?':
        result.request = Request::UsageLine;
        return result;
      case 0:
        // Any other word names the listing, which replaces a file of that name:
        // a word that is more likely a mistyped switch or option, or a source
        // the shell put there, is refused so that no file is lost.
        if (argument != kListingToStandardOutput) {
          if (runsSwitchesTogether(argument)) return usageError(oneAtATime(argument));
          // After "--" such a word is accepted, so "prog.asm -- -out.lst" writes a listing named
          // "-out.lst".
          if (argument[0] == '-' && !optionsEnded) return usageError(unknownOption(argument));
          std::string refusal = sourceFileRefusal(argument, result.sourceName);
          if (!refusal.empty()) return usageError(std::move(refusal));
        }
        // With several listing words the last one counts.
        result.listingFileName = argument;
        break;
      default:
        return usageError("quambo: unknown switch '" + argument + "'");
    }
  }
  // Each step runs if the ones before found nothing wrong, so one error is reported, in this fixed
  // order and not in the order typed.
  std::string malformed = takeLimit(later.steps, "--max-steps", 1, options.maxSteps);
  if (malformed.empty()) malformed = takeLimit(later.output, "--max-output", 0, options.maxOutput);
  if (malformed.empty()) malformed = takeColour(later.colour, options.colour);
  if (!malformed.empty()) return usageError(std::move(malformed));
  if (!options.batchRun) {
    // The first option found in this order is the one named in the message. An empty file name
    // means that the option was not given, because takeValue refuses empty values.
    const char* alone = !options.dataFileName.empty()      ? "--data"
                        : !options.resultsFileName.empty() ? "--results"
                        : !options.dumpFileName.empty()    ? "--dump"
                        : later.steps                      ? "--max-steps"
                        : later.output                     ? "--max-output"
                                                           : nullptr;
    if (alone != nullptr)
      return usageError("quambo: option '" + std::string(alone) + "' needs --run");
  } else if (options.assembleOnly) {
    return usageError("quambo: option '--run' cannot be used with /A");
  } else if (result.listingFileName == kListingToStandardOutput &&
             (options.resultsFileName.empty() || options.resultsFileName == "-")) {
    return usageError(
        "quambo: the listing and the results cannot both go to standard output; name a "
        "--results file");
  }
  // Tested last, so "quambo --data x" is told about the missing --run first.
  if (!haveSource) return usageError("quambo: no source file named");
  return result;
}

// Returns for an assembly or a check; every other request writes its text and leaves by
// ProgramExit.
CommandLine readCommandLine(const std::vector<std::string>& arguments) {
  CommandLine commandLine = parseArguments(arguments);
  switch (commandLine.request) {
    case Request::Assemble:
    case Request::Check:
      return commandLine;
    case Request::UsageLine:
      writeToStream(kStandardOutput, std::string(kUsageLine) + "\n");
      // The same line answers two cases: no arguments at all is a usage error, while "/?" asked
      // for the line and succeeds.
      throw ProgramExit::withStatus(arguments.empty() ? kStatusUsage : kStatusSuccess);
    case Request::Help:
      writeToStream(kStandardOutput, std::string(kUsageLine) + "\n" + std::string(kHelpText));
      throw ProgramExit::withStatus(kStatusSuccess);
    case Request::Version:
      writeToStream(kStandardOutput,
                    "quambo " QUAMBO_VERSION " (QUAMBO Assembler - revision 4 (2007))\n");
      throw ProgramExit::withStatus(kStatusSuccess);
    case Request::UsageError:
      // Leaves the switch for the lines below it, which report the error on standard error so that
      // standard output stays free of it.
      break;
  }
  writeToStream(kStandardError,
                commandLine.errorText + "\nTry 'quambo --help' for more information.\n");
  throw ProgramExit::withStatus(kStatusUsage);
}

// Opens the source before the listing is created, so a mistyped source name leaves an existing
// listing untouched. A failure ends the program through stopWith.
void openProgramFiles(const CommandLine& commandLine, ProgramFiles& files, Console& console) {
  files.sourceName = commandLine.sourceName;
  files.listingFileName = commandLine.listingFileName;
  files.codeFileName = commandLine.codeFileName;
  if (!files.sourceFile.open(files.sourceName))
    stopWith(console, "Source file " + files.sourceName + " not found");
  // Identifies the file by the open descriptor instead of looking its name up a second time, so
  // the comparisons below concern the very file that will be read.
  files.sourcePlace = placeOfDescriptor(files.sourceFile.descriptor());
  if (files.listingFileName == kListingToStandardOutput) {
    refuseFilesInTwoRoles(commandLine, files.sourcePlace);
    // The listing gets a descriptor of its own, so closing it leaves standard output open. The
    // copy is also closed on exec.
    const int copy = ::fcntl(kStandardOutput, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) stopWith(console, "Cannot open listing file");
    files.listingFile.attach(copy, "standard output");
    // The banner goes before the listing on the one stream.
    console.write("QUAMBO Assembler - revision 4 (2007)\n");
    // Text still held by the console would otherwise come out after the first lines of the
    // listing, which go to the descriptor by another way.
    console.flush();
    return;
  }
  // A listing that is the source itself would destroy it: refuse it like any listing
  // that cannot be created.
  if (isSameFile(placeOfName(files.listingFileName), files.sourcePlace))
    stopWith(console, "Cannot open listing file");
  // Stands before create, because afterwards an existing file of that name would already have been
  // replaced.
  refuseFilesInTwoRoles(commandLine, files.sourcePlace);
  if (!files.listingFile.create(files.listingFileName))
    stopWith(console, "Cannot open listing file");
  // Written once the listing is open, so a run that fails above shows its error without the
  // banner.
  console.write("QUAMBO Assembler - revision 4 (2007)\n");
}

}  // namespace quambo
