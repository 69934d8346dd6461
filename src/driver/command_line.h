#pragma once
// The command line: the switches, the names of the listing and code files
// derived from the source name, and the source and listing opened.

#include <sys/types.h>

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

// The program-wide files and names.
struct ProgramFiles {
  std::string sourceName;       // the first argument exactly as typed
  InputFile sourceFile;         // the source, open for reading
  FileIdentity sourceIdentity;  // who the source file is
  std::string listingFileName;  // the listing's name, derived or as typed
  OutputFile listingFile;       // the listing, created
  std::string codeFileName;     // the code file's name, always derived
};

// The name with its extension replaced: the part after the last '.' goes, unless
// a '\' stands after that '.'; a '.' before `extension` is dropped.
std::string makeFileName(std::string_view name, std::string_view extension);

// True when `name` names the very file that `identity` describes.
bool isSameFile(const std::string& name, const FileIdentity& identity);

// Takes the switches, opens the source, creates the listing and writes the banner;
// every other outcome stops the program (a ProgramExit) after its message.
void parseCommandLine(const std::vector<std::string>& arguments, CommandOptions& options,
                      ProgramFiles& files, Console& console);

}  // namespace quambo
