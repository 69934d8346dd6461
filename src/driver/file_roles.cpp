#include "driver/file_roles.h"

#include <initializer_list>
#include <string>

#include "common/program_exit.h"

namespace quambo {
namespace {

// A file of the run that another role must not write over.
struct Role {
  const char* what;  // how the report names it: "the listing"
  FilePlace place;   // where its name leads
  bool anyKind;      // a device or pipe counts too (the source: nothing is written into it)
};

// The role whose file writing `place` would write over; null for none.
const char* clash(const FilePlace& place, std::initializer_list<const Role*> roles) {
  for (const Role* role : roles) {
    if ((role->anyKind || place.kind != FilePlace::Kind::Stream) && isSameFile(place, role->place))
      return role->what;
  }
  return nullptr;
}

bool isStandardStream(const std::string& name) {
  return name.empty() || name == "-";
}

}  // namespace

void refuseFilesInTwoRoles(const CommandLine& commandLine, const FilePlace& source) {
  const CommandOptions& options = commandLine.options;
  // Standard output carries the banner, the questions and run mode's results,
  // or a batch run's results unless they go to a file; or the listing ("-").
  const bool resultsOnOutput = isStandardStream(options.resultsFileName);
  const bool listingOnOutput = commandLine.listingFileName == kListingToStandardOutput;
  const FilePlace output = placeOfDescriptor(1);
  const Role sourceFile{"the source being assembled", source, true};
  const Role listing{"the listing",
                     listingOnOutput ? output : placeOfName(commandLine.listingFileName), false};
  const Role codeFile{"the code file", placeOfName(commandLine.codeFileName), false};

  if ((!options.batchRun || resultsOnOutput) && output.kind == FilePlace::Kind::Plain) {
    const Role noFile{"", FilePlace{}, false};
    if (const char* what =
            clash(output, {&sourceFile, listingOnOutput ? &noFile : &listing, &codeFile})) {
      if (options.batchRun)
        failToOpen("results", "standard output", std::string("the file is ") + what);
      throw ProgramExit{kStatusFailure,
                        std::string("quambo: cannot write to standard output: the file is ") + what,
                        0};
    }
  }
  if (!options.batchRun) return;

  const Role results{"the results file",
                     resultsOnOutput ? output : placeOfName(options.resultsFileName), false};
  if (!resultsOnOutput) {
    if (const char* what = clash(results.place, {&sourceFile, &listing, &codeFile}))
      failToOpen("results", options.resultsFileName, std::string("the file is ") + what);
  }
  if (options.dumpFileName.empty()) return;
  // Only a data file that is there is the data (one that is not fails to open).
  Role data{"the data file",
            isStandardStream(options.dataFileName) ? placeOfDescriptor(0)
                                                   : placeOfName(options.dataFileName),
            false};
  if (data.place.kind == FilePlace::Kind::New) data.place = {};
  if (const char* what = clash(placeOfName(options.dumpFileName),
                               {&sourceFile, &listing, &codeFile, &results, &data}))
    failToOpen("dump", options.dumpFileName, std::string("the file is ") + what);
}

}  // namespace quambo
