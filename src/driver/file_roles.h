#pragma once
// The files of one run by their roles: the source, the listing, the code file,
// standard output and, in a batch run, the data, results and dump files. A
// file the run writes without a question must not be another of them under a
// second name, or it would destroy the source, lose the results or mix two
// outputs; such a run is refused before anything is written. Names are
// compared by where they lead (common/file_place.h), not by their text.

#include "common/file_place.h"
#include "driver/command_line.h"

namespace quambo {

// Stops the program (status 1, a report naming the file and the role it
// clashes with) when the run would write a file that is another of its files:
//   - standard output, when it is a plain file, is never the source, the
//     listing or the code file;
//   - a batch run's results (a named file, or standard output) are never the
//     source, the listing or the code file;
//   - its dump is never one of those, the results file or the data file.
// A device or pipe loses nothing by being written in two roles and may be.
// A data file that is also the results file is allowed: the run reads it
// first (runBatch).
void refuseFilesInTwoRoles(const CommandLine& commandLine, const FilePlace& source);

}  // namespace quambo
