#include "driver/command_line.h"

#include <sys/stat.h>

#include "common/program_exit.h"
#include "console/console.h"

namespace quambo {
namespace {

[[noreturn]] void stopWith(Console& console, std::string_view line) {
  console.write(line);
  console.write("\n");
  throw ProgramExit{0, "", 0};
}

}  // namespace

std::string makeFileName(std::string_view name, std::string_view extension) {
  std::string result(name);
  const std::size_t at = result.find_last_of(".\\");
  if (at != std::string::npos && result[at] == '.') result.erase(at);
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  result += '.';
  result += extension;
  return result;
}

bool isSameFile(const std::string& name, const FileIdentity& identity) {
  struct stat info {};
  return identity.known && ::stat(name.c_str(), &info) == 0 && info.st_dev == identity.device &&
         info.st_ino == identity.inode;
}

void parseCommandLine(const std::vector<std::string>& arguments, CommandOptions& options,
                      ProgramFiles& files, Console& console) {
  if (arguments.empty() || arguments[0] == "/?")
    stopWith(console, "Usage: QUAMBO SourceFile { ListFile | /C | /A | /T | /Q }");
  files.sourceName = arguments[0];
  files.listingFileName = makeFileName(arguments[0], ".lst");
  files.codeFileName = makeFileName(arguments[0], ".code");
  options = CommandOptions{};
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "/C" || argument == "/c") {
      // accepted and ignored
    } else if (argument == "/Q" || argument == "/q") {
      options.quiet = true;
    } else if (argument == "/T" || argument == "/t") {
      options.trace = true;
    } else if (argument == "/A" || argument == "/a" || argument == "-A" || argument == "-a") {
      options.assembleOnly = true;
    } else if (argument == "/U" || argument == "/u") {
      options.waitOnFailure = true;
    } else if (argument == "/R" || argument == "/r") {
      options.mnemonicsReserved = false;
    } else {
      files.listingFileName = argument;
    }
  }
  if (!files.sourceFile.open(files.sourceName))
    stopWith(console, "Source file " + files.sourceName + " not found");
  struct stat info {};
  if (::fstat(files.sourceFile.descriptor(), &info) == 0)
    files.sourceIdentity = FileIdentity{true, info.st_dev, info.st_ino};
  // A listing that is the source itself would destroy it: refuse it like any listing
  // that cannot be created.
  if (isSameFile(files.listingFileName, files.sourceIdentity) ||
      !files.listingFile.create(files.listingFileName))
    stopWith(console, "Cannot open listing file");
  console.write("QUAMBO Assembler - revision 4 (2007)\n");
}

}  // namespace quambo
