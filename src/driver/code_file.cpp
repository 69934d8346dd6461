#include "driver/code_file.h"

#include "common/program_exit.h"
#include "common/text_files.h"
#include "common/text_format.h"
#include "console/console.h"

namespace quambo {

void writeCodeFile(const std::string& codeFileName, const Memory& memory, const FilePlace& source,
                   Console& console) {
  OutputFile file;
  if (isSameFile(placeOfName(codeFileName), source) || !file.create(codeFileName)) {
    // The same text as for the listing: the message has always named the listing.
    console.write("Cannot open listing file\n");
    throw ProgramExit::withStatus(kStatusFailure);
  }
  // 16 lines of 16 bytes, each right-aligned in 4 columns.
  for (int line = 0; line < 16; ++line) {
    TextLine text;
    for (int column = 0; column < 16; ++column)
      text.add(decimalField(memory[static_cast<std::size_t>(line * 16 + column)]));
    file.writeLine(text.view());
  }
  file.close();
}

}  // namespace quambo
