#include "assembler/source_reader.h"

#include <algorithm>
#include <string_view>

#include "assembler/assembler.h"
#include "assembler/listing.h"
#include "common/pending_signal.h"
#include "common/text_files.h"

namespace quambo {
namespace {

// Behind the appended blank: a byte above 32, so that the scanner's search for
// the next symbol ends there without counting positions.
constexpr char kStopByte = '\x7F';

// Sixteen bytes as one value, so that the line-end search below tests them
// all at once; the compilers turn it into vector instructions where the
// machine has them.
using Bytes16 = char __attribute__((vector_size(16)));

// Copies the bytes into `to` up to the first line end (LF or CR) or `room`
// bytes, whichever comes first, and says where that line end is (the bytes'
// size when there is none). One pass, sixteen bytes a step: each block is
// stored whole while there is room (the line buffer has room behind its end
// for the last one) and searched for both line ends at once.
std::size_t copyToLineEnd(std::string_view bytes, char* to, std::size_t room) {
  const char* from = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t at = 0;
  for (; at + 16 <= size; at += 16) {
    Bytes16 block;
    std::memcpy(&block, from + at, sizeof block);
    if (at < room) std::memcpy(to + at, &block, sizeof block);
    const Bytes16 ends = (block == '\n') | (block == '\r');  // 0xFF where one is
    std::uint64_t halves[2];
    std::memcpy(halves, &ends, sizeof halves);
    if ((halves[0] | halves[1]) != 0) {
      const int within =
          halves[0] != 0 ? std::countr_zero(halves[0]) / 8 : 8 + std::countr_zero(halves[1]) / 8;
      return at + static_cast<std::size_t>(within);
    }
  }
  // The last few bytes of what is buffered, one at a time.
  std::size_t end = at;
  while (end < size && from[end] != '\n' && from[end] != '\r') ++end;
  if (at < std::min(end, room)) std::memcpy(to + at, from + at, std::min(end, room) - at);
  return end;
}

}  // namespace

// Kept out of line: it runs once a line, and the parser's loop stays small.
void takeLine(Assembler& assembler) {
  SourceReader& reader = assembler.reader;
  ++reader.lineNumber;
  if (pendingSignal != 0) throwIfSignalled();
  InputFile& source = *reader.sourceFile;
  std::string_view ahead = source.buffered();
  if (ahead.empty()) fatalSourceError(assembler, FatalError::IncompleteProgram);
  // The line is copied from the file's buffer; a line that runs over the end
  // of the buffer is taken in pieces.
  std::size_t length = 0;
  for (;;) {
    const std::size_t end =
        copyToLineEnd(ahead, &reader.lineBuffer[length + 1], kLineCapacity - length);
    length = std::min(length + end, std::size_t{kLineCapacity});
    if (end == ahead.size()) {
      source.skip(end);
      ahead = source.buffered();
      if (ahead.empty()) break;  // a last line without a line end
      continue;
    }
    // A CR and the LF after it are one line end, also when the buffer ends between them.
    std::size_t taken = end + 1;
    if (ahead[end] == '\r') {
      if (taken < ahead.size()) {
        if (ahead[taken] == '\n') ++taken;
        source.skip(taken);
      } else {
        source.skip(taken);
        if (source.peek() == '\n') source.get();
      }
    } else {
      source.skip(taken);
    }
    break;
  }
  reader.lineBuffer[length + 1] = ' ';
  reader.lineBuffer[length + 2] = kStopByte;
  reader.lineLength = static_cast<std::uint8_t>(length + 1);
}

void stopAtCharacter(Assembler& assembler, const char* at) {
  assembler.reader.stopPosition =
      static_cast<std::uint8_t>(at - assembler.reader.lineBuffer.data());
  fatalSourceError(assembler, FatalError::UnrecognisedCharacter);
}

}  // namespace quambo
