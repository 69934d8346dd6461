#include "assembler/source_reader.h"

#include "assembler/assembler.h"
#include "assembler/listing.h"

namespace quambo {

void stopAtCharacter(Assembler& assembler, const char* at) {
  assembler.reader.stopPosition =
      static_cast<std::uint8_t>(at - assembler.reader.lineBuffer.data());
  fatalSourceError(assembler, FatalError::UnrecognisedCharacter);
}

void stopAtEndOfSource(Assembler& assembler) {
  fatalSourceError(assembler, FatalError::IncompleteProgram);
}

}  // namespace quambo
