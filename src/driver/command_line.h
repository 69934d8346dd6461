#pragma once
// The command line: the switches and options, the names of the listing and
// code files derived from the source name, and the source and listing opened.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_options.h"
#include "common/file_place.h"
#include "common/text_files.h"

namespace quambo {

class Console;

// What the command line asks for.
enum class Request : std::uint8_t {
  Assemble,    // a source was named: assemble it (and run it)
  UsageLine,   // no argument, or "/?": the usage line
  Help,        // "--help", "-h": the help text
  Version,     // "--version": the version line
  Check,       // "--check": an exercise's tests over sources, or its starter
  UsageError,  // a switch, option or value that cannot be taken
};

// How a check reports its tests ("--report").
enum class ReportForm : std::uint8_t {
  Text,   // a line per test, and what differs for a failed visible test
  Tap,    // the Test Anything Protocol
  Junit,  // JUnit XML
  Json,   // the autograder result layout, an object per source
  Csv,    // a row per source
};

// What "--check" asks for.
struct CheckRequest {
  std::string exerciseName;              // the exercise file as typed
  std::vector<std::string> sources;      // the sources to check, as typed, in order
  unsigned jobs = 0;                     // "-j": sources checked at once; 0 for one per processor
  ReportForm report = ReportForm::Text;  // "--report"
  bool starter = false;                  // "--starter": write the starter source instead
};

// The command line taken apart; nothing is opened or written yet.
struct CommandLine {
  Request request = Request::Assemble;  // what to do
  CommandOptions options;               // the switches and options
  std::string sourceName;               // the source argument exactly as typed
  std::string listingFileName;          // derived from the source name, or as typed
  std::string codeFileName;             // always derived from the source name
  std::string errorText;                // UsageError: the line that says what is wrong
  CheckRequest check;                   // Check: the exercise, the sources and the report
};

// The listing name that sends the listing to standard output.
inline constexpr std::string_view kListingToStandardOutput = "-";

// The program-wide files and names.
struct ProgramFiles {
  std::string sourceName;       // the source argument exactly as typed
  InputFile sourceFile;         // the source, open for reading
  FilePlace sourcePlace;        // the file the source was opened from
  std::string listingFileName;  // the listing's name, derived or as typed
  OutputFile listingFile;       // the listing, created
  std::string codeFileName;     // the code file's name, always derived
};

// The usage line, written after no argument, "/?" and with the help text.
inline constexpr std::string_view kUsageLine =
    "Usage: QUAMBO SourceFile { ListFile | /C | /A | /T | /Q | /U | /R }";

// The name with its extension replaced: the part after the last '.' goes, unless
// a folder separator ('/' or '\') stands after that '.'; a '.' before
// `extension` is dropped.
std::string makeFileName(std::string_view name, std::string_view extension);

// The switch letter of "/X" or "-X" (upper case), or 0 when the word is not
// a slash or dash followed by one character ('\x01' for a character of more
// than one byte, which is no switch of ours).
char switchLetter(std::string_view word);

// Sets the switch of an assembly or a run for this letter: true for Q, R, W
// and C (ignored), false for any other letter, which it leaves to the caller.
bool setAssemblySwitch(char letter, CommandOptions& options);

// Takes the arguments (the program name not included) apart. Writes nothing;
// looks only at whether a listing name names an existing source file.
CommandLine parseArguments(const std::vector<std::string>& arguments);

// parseArguments; for every request but an assembly, writes what was asked
// (the usage line, the help text or the version on standard output, a usage
// error on standard error) and stops the program with its status.
CommandLine readCommandLine(const std::vector<std::string>& arguments);

// Opens the source, refuses files in two roles (file_roles.h), creates the
// listing and writes the banner; every other outcome stops the program (a
// ProgramExit) after its message.
void openProgramFiles(const CommandLine& commandLine, ProgramFiles& files, Console& console);

}  // namespace quambo
