#include "driver/code_file.h"

#include "common/program_exit.h"
#include "common/text_files.h"
#include "console/console.h"

namespace quambo {

void writeCodeFile(const std::string& codeFileName, const Memory& memory,
                   const FileIdentity& source, Console& console) {
  OutputFile file;
  if (isSameFile(codeFileName, source) || !file.create(codeFileName)) {
    // The same text as for the listing: the message has always named the listing.
    console.write("Cannot open listing file\n");
    throw ProgramExit{0, "", 0};
  }
  for (int line = 0; line < 16; ++line) {
    char text[16 * 4];
    for (int column = 0; column < 16; ++column) {
      int byte = memory[static_cast<std::size_t>(line * 16 + column)];
      char* field = text + column * 4;
      for (int i = 3; i >= 0; --i) {
        field[i] = byte > 0 || i == 3 ? static_cast<char>('0' + byte % 10) : ' ';
        byte /= 10;
      }
    }
    file.writeLine(std::string_view(text, sizeof text));
  }
  file.close();
}

}  // namespace quambo
