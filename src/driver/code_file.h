#pragma once
// The code file: all 256 bytes of Memory as 16 lines of 16 decimal fields.

#include <string>

#include "common/file_place.h"
#include "common/machine_memory.h"

namespace quambo {

class Console;

// Writes and closes the code file; stops the program when it cannot be created
// (or when it is the source itself).
void writeCodeFile(const std::string& codeFileName, const Memory& memory, const FilePlace& source,
                   Console& console);

}  // namespace quambo
