#include "assembler/listing.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>
#include <type_traits>

#include "assembler/assembler.h"
#include "common/text_files.h"
#include "common/text_format.h"

namespace quambo {
namespace {

constexpr int kTermColumns = 25;  // width the terms are filled to

void writeBlanks(OutputFile& file, int count) {
  if (count > 0) file.fill(' ', static_cast<std::size_t>(count));
}

// Where the field an error concerns begins in the current statement's line;
// 1 for an error of the whole line.
int errorColumn(const Assembler& assembler, ErrorKind kind) {
  // A statement of a macro body has no place of its own on the call's line.
  if (assembler.expansion.depth > 0) return 1;
  const StatementColumns& columns = assembler.columns;
  const int k = static_cast<int>(kind);
  int column = 0;
  if ((columns.scanned >> k) & 1u) {
    column = columns.scannedAt[static_cast<std::size_t>(k)];
  } else {
    switch (kind) {
      case ErrorKind::LabelNotAllowed:
      case ErrorKind::LabelRequired:
      case ErrorKind::LabelIsMnemonic:
        column = 1;
        break;
      case ErrorKind::AddressFieldNotAllowed:
      case ErrorKind::AddressFieldUndefined:
      case ErrorKind::WrongParameterCount:
      case ErrorKind::BadAddressFormat:
      case ErrorKind::BadNumber:
        column = columns.field != 0 ? columns.field
                                    : columns.mnemonic;  // a missing field: its statement
        break;
      default:  // the statement itself: its mnemonic
        column = columns.mnemonic;
        break;
    }
  }
  return column == 0 ? 1 : column;
}

}  // namespace

void writeRightAligned(OutputFile& file, std::int64_t value, int width) {
  const DecimalText text(value);
  writeBlanks(file, width - static_cast<int>(text.view().size()));
  file.write(text.view());
}

namespace {

// Every character a statement line can take: the columns before the label,
// label and mnemonic, fifteen terms, the comment and the line end, and the
// slack of the fixed-size copies below, which may write past the end of what
// they keep (the next copy writes over it).
constexpr std::size_t kLongestStatementLine =
    16 + 2 * kNameWidth + std::size_t{kMaxTerms} * kTextWidth + 32 + 64 + 2;

constexpr std::array<char, 64> kBlanks = [] {
  std::array<char, 64> blanks{};
  blanks.fill(' ');
  return blanks;
}();
// The last sixteen bytes of the comment column's 64-byte copy: its last
// blanks and the line end (then slack), so that the copy clears the column
// and ends the line; its first 48 are kBlanks, one register for all.
constexpr std::size_t kCommentTailAt = 48;
constexpr std::array<char, 16> kCommentTail = [] {
  std::array<char, 16> tail{};
  tail.fill(' ');
  tail[kTextWidth - kCommentTailAt] = '\r';
  tail[kTextWidth - kCommentTailAt + 1] = '\n';
  return tail;
}();

static_assert(kTermColumns <= 32, "the terms are filled with one 32-byte copy");
static_assert(kTextWidth >= kCommentTailAt && kTextWidth + 2 <= kCommentTailAt + 16,
              "the comment column and the line end are one 64-byte copy");

// Copies `count` bytes, reading none past them, with two overlapping moves of
// one fixed size (the compiler makes them plain loads and stores) in place of
// a library call for a text of a few bytes: a term or a comment. Past 64
// bytes (only a long address field's terms) a loop of 32-byte moves. Inlined
// and calling nothing, so that the line writer below calls nothing but the
// file's reserve: every call it makes keeps what is live across it in
// registers it must save and restore.
[[gnu::always_inline]] inline void copyText(char* to, const char* from, std::size_t count) {
  const auto twoMoves = [&](auto size) {
    std::memcpy(to, from, size);
    std::memcpy(to + count - size, from + count - size, size);
  };
  if (count >= 16) {
    if (count > 64) [[unlikely]] {
      for (std::size_t done = 0; done + 32 < count; done += 32)
        std::memcpy(to + done, from + done, 32);
      std::memcpy(to + count - 32, from + count - 32, 32);
    } else if (count > 32)
      twoMoves(std::integral_constant<std::size_t, 32>{});
    else
      twoMoves(std::integral_constant<std::size_t, 16>{});
  } else if (count >= 8) {
    twoMoves(std::integral_constant<std::size_t, 8>{});
  } else if (count >= 4) {
    twoMoves(std::integral_constant<std::size_t, 4>{});
  } else if (count > 0) {
    to[0] = from[0];
    to[count / 2] = from[count / 2];
    to[count - 1] = from[count - 1];
  }
}

// The line after its first `lead` columns (taken from `columns`), formatted
// straight into the file's buffer with copies of fixed sizes, which the
// compiler turns into a few wide moves: one call into the file a line, and no
// library call for a piece of a few bytes. The room is reserved first, so
// that little is live across that call. The line's fixed parts are then read
// before anything is written, since a write through a char pointer could
// change any of them as far as the compiler knows, and it would read them
// all again; all but the comment's, read once where they are needed. Inlined into both forms of
// listStatement: the statement's own (the line of nearly every statement) then has its lead as a
// constant and no call between its caller and the writer.
[[gnu::always_inline]] inline void writeStatementLine(Assembler& assembler, CodeColumns columns,
                                                      std::size_t lead) {
  char* out = assembler.listing.reserve(kLongestStatementLine);
  const ParsedLine& line = assembler.line;
  const SymbolName label = line.label;
  const SymbolName mnemonic = line.mnemonic;
  const AddressTerm* term = line.addressField.terms.data();
  const AddressTerm* const lastTerm = term + line.addressField.termCount;

  std::memcpy(out, &columns.head, 8);
  std::memcpy(out + 8, &columns.tail, 8);
  out += lead;
  std::memcpy(out, label.data(), kNameWidth);
  std::memcpy(out + kNameWidth, mnemonic.data(), kNameWidth);
  out += 2 * kNameWidth;
  char* const terms = out;
  if (term != lastTerm) {
    // The terms' texts are listed one after the other. Those of a source
    // line nearly always follow each other where they are too (a blank
    // between two terms is allowed, and not listed, but rare), so each run
    // of adjacent texts is copied in one piece.
    const char* runStart = term->text;
    const char* runEnd = runStart + term->textLength;
    for (++term; term != lastTerm; ++term) {
      if (term->text != runEnd) [[unlikely]] {
        const auto length = static_cast<std::size_t>(runEnd - runStart);
        copyText(out, runStart, length);
        out += length;
        runStart = term->text;
        runEnd = runStart;
      }
      runEnd += term->textLength;
    }
    const auto length = static_cast<std::size_t>(runEnd - runStart);
    copyText(out, runStart, length);
    out += length;
  }
  // The terms are filled with blanks to their width; past it (a long field)
  // the blanks are slack, written over by the comment column. Stored
  // whatever the terms' length, so the comment's place is a choice of two
  // values rather than a branch.
  std::memcpy(out, kBlanks.data(), 32);
  out = std::max(out, terms + kTermColumns);
  // Read only now (again, after the stores): kept from the start, they took
  // two registers through the terms' copy, and the writer had to save others.
  const char* const comment = line.comment;
  const std::size_t commentLength = line.commentLength;
  // The comment column is blank first and the comment written over its start.
  std::memcpy(out, kBlanks.data(), kCommentTailAt);
  std::memcpy(out + kCommentTailAt, kCommentTail.data(), kCommentTail.size());
  if (commentLength != 0) copyText(out, comment, commentLength);  // most lines have none
  assembler.listing.commit(out + kTextWidth + 2);
}

// The statement's line once the buffer has had to make room: rare, and out
// of line, so that listStatement below makes no call but the commit's flush
// at its end and keeps nothing in registers that a call must save.
[[gnu::noinline]] void writeAfterMakingRoom(Assembler& assembler, CodeColumns code) {
  (void)assembler.listing.reserve(kLongestStatementLine);
  writeStatementLine(assembler, code, CodeColumns::kWidth);
}

}  // namespace

void listStatement(Assembler& assembler, CodeColumns code) {
  if (assembler.options.quiet) return;
  if (!assembler.listing.hasRoom(kLongestStatementLine)) [[unlikely]] {
    writeAfterMakingRoom(assembler, code);
    return;
  }
  writeStatementLine(assembler, code, CodeColumns::kWidth);
}

void listStatement(Assembler& assembler, int blanks) {
  if (assembler.options.quiet) return;
  assert(blanks >= 1 && blanks <= 16);
  writeStatementLine(assembler, CodeColumns{}, static_cast<std::size_t>(blanks));
}

void placeError(Assembler& assembler, ErrorKind kind, int column) {
  assembler.statementErrors.add(kind);
  const int k = static_cast<int>(kind);
  if ((assembler.columns.scanned >> k) & 1u) return;  // the first place found counts
  assembler.columns.scanned = static_cast<std::uint16_t>(assembler.columns.scanned | (1u << k));
  assembler.columns.scannedAt[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(column);
}

void reportLineErrors(Assembler& assembler) {
  if (assembler.statementErrors.empty()) return;
  assembler.errorsFound = true;
  OutputFile& listing = assembler.listing;
  const bool quiet = assembler.options.quiet;
  if (!quiet) {
    listing.endLine();
    listing.writeLine("The following line contains errors");
    listStatement(assembler, 13);
  }
  for (int k = 0; k < kErrorKindCount; ++k) {
    const auto kind = static_cast<ErrorKind>(k);
    if (!assembler.statementErrors.has(kind)) continue;
    const std::string_view message = kErrorMessages[static_cast<std::size_t>(k)];
    writeErrorMessage(assembler, message);
    if (assembler.diagnostics != nullptr)
      assembler.diagnostics->report(assembler.reader.lineNumber, errorColumn(assembler, kind),
                                    message);
  }
  if (!quiet) listing.endLine();
  assembler.statementErrors.clear();
}

void writeErrorMessage(Assembler& assembler, std::string_view text) {
  if (assembler.options.quiet) writeQuietPrefix(assembler);
  assembler.listing.writeLine(text);
}

void writeQuietLocation(Assembler& assembler) {
  OutputFile& listing = assembler.listing;
  listing.write(assembler.sourceName);
  listing.write(" (");
  writeRightAligned(listing, assembler.reader.lineNumber, 2);
  listing.write(", 0)");
}

void writeAltMark(Assembler& assembler, std::string_view lead) {
  OutputFile& listing = assembler.listing;
  listing.write(lead);
  listing.write(DecimalText(assembler.quietMessageCount).view());
  listing.write(") ");
}

void writeQuietPrefix(Assembler& assembler) {
  writeQuietLocation(assembler);
  assembler.listing.put(' ');
  if (++assembler.quietMessageCount < 10) writeAltMark(assembler, "(ALT-");
}

void fatalSourceError(Assembler& assembler, FatalError error) {
  if (assembler.options.quiet) writeQuietPrefix(assembler);
  assembler.listing.writeLine(fatalMessage(error));
  if (assembler.diagnostics != nullptr) {
    // An unrecognised character is where the scanner stands; a missing END concerns no column.
    const int column =
        error == FatalError::UnrecognisedCharacter ? assembler.reader.stopPosition : 1;
    assembler.diagnostics->report(assembler.reader.lineNumber, column == 0 ? 1 : column,
                                  fatalMessage(error));
  }
  throw FatalSourceStop{error};
}

}  // namespace quambo
