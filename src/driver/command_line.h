#pragma once
// The command line: the switches and options, the names of the listing and
// code files derived from the source name, and the source and listing opened.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_options.h"
#include "common/text_files.h"

namespace quambo {

class Console;

// Who a file is, so that a file to be written can be told apart from the source
// whatever names lead to them.
struct FileIdentity {
  bool known = false;  // the source was opened from a file that could be examined
  dev_t device = 0;    // its device
  ino_t inode = 0;     // its inode on that device
};

// What the command line asks for.
enum class Request : std::uint8_t {
  Assemble,    // a source was named: assemble it (and run it)
  UsageLine,   // no argument, or "/?": the usage line
  Help,        // "--help", "-h": the help text
  Version,     // "--version": the version line
  UsageError,  // a switch, option or value that cannot be taken
};

// The command line taken apart; nothing is opened or written yet.
struct CommandLine {
  Request request = Request::Assemble;  // what to do
  CommandOptions options;               // the switches and options
  std::string sourceName;               // the source argument exactly as typed
  std::string listingFileName;          // derived from the source name, or as typed
  std::string codeFileName;             // always derived from the source name
  std::string errorText;                // UsageError: the line that says what is wrong
};

// The listing name that sends the listing to standard output.
inline constexpr std::string_view kListingToStandardOutput = "-";

// The program-wide files and names.
struct ProgramFiles {
  std::string sourceName;       // the source argument exactly as typed
  InputFile sourceFile;         // the source, open for reading
  FileIdentity sourceIdentity;  // who the source file is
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

// True when `name` names the very file that `identity` describes.
bool isSameFile(const std::string& name, const FileIdentity& identity);

// Takes the arguments (the program name not included) apart. Writes nothing;
// looks only at whether a listing name names an existing source file.
CommandLine parseArguments(const std::vector<std::string>& arguments);

// parseArguments; for every request but an assembly, writes what was asked
// (the usage line, the help text or the version on standard output, a usage
// error on standard error) and stops the program with its status.
CommandLine readCommandLine(const std::vector<std::string>& arguments);

// Opens the source, creates the listing and writes the banner; every other
// outcome stops the program (a ProgramExit) after its message.
void openProgramFiles(const CommandLine& commandLine, ProgramFiles& files, Console& console);

}  // namespace quambo
