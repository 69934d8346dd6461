// The scanner's notations and the parser's fields, on single source lines.
#include "assembler/source_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "assembler/listing.h"
#include "assembler/parser.h"
#include "common/text_files.h"
#include "support/run_binary.h"

namespace quambo {
namespace {

// An assembler reading the given source bytes, its listing in memory.
struct ReaderFixture {
  explicit ReaderFixture(const std::string& bytes) {
    source.openInMemory("test.asm", bytes);
    listing.createInMemory("test.lst");
    assembler = std::make_unique<Assembler>(source, listing, options, "test.asm", memory);
    initAssembler(*assembler);
  }
  // Takes the first line and scans its first symbol.
  ScannedSymbol scanFirst() {
    takeLine(assembler->reader);
    return scanAt(1);
  }
  // Scans the symbol at `column` of the current line (1 for its first character).
  ScannedSymbol scanAt(int column) {
    return scanSymbol(*assembler, assembler->reader.lineBuffer.data() + column - 1);
  }
  int columnOf(const char* at) const {
    return static_cast<int>(at - assembler->reader.lineBuffer.data() + 1);
  }
  // The current line's kept characters.
  std::string lineText() const {
    const SourceReader& reader = assembler->reader;
    return std::string(reader.lineBuffer.data(), reader.lineLength - 1u);
  }
  InputFile source;
  OutputFile listing;
  CommandOptions options;
  Memory memory{};
  std::unique_ptr<Assembler> assembler;
};

struct ScanCase {
  const char* line;  // the source line
  TermKind kind;     // the symbol it begins with
  const char* name;  // its 8-character name
  int value;         // its value
  unsigned errors;   // the ErrorSet bits the scan raises
  int textLength;    // characters of the line the symbol takes
};

constexpr unsigned bit(ErrorKind kind) {
  return 1u << static_cast<int>(kind);
}

// A case is shown by its line, so that a failure says which.
void PrintTo(const ScanCase& c, std::ostream* out) {
  *out << ::testing::PrintToString(std::string(c.line));
}

class ScannerNotation : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScannerNotation, GivesKindNameValueAndErrors) {
  const ScanCase& c = GetParam();
  ReaderFixture fixture(std::string(c.line) + "\n");
  const ScannedSymbol symbol = fixture.scanFirst();
  EXPECT_EQ(c.kind, symbol.kind);
  EXPECT_EQ(makeSymbolName(c.name), symbol.name);
  EXPECT_EQ(c.value, symbol.value);
  EXPECT_EQ(c.errors, symbol.errors.bits);
  EXPECT_EQ(c.textLength, symbol.end - symbol.start);
}

INSTANTIATE_TEST_SUITE_P(
    Notations, ScannerNotation,
    ::testing::Values(
        ScanCase{"loop1", TermKind::Identifier, "LOOP1", 0, 0, 5},
        ScanCase{"ABCDEFGH", TermKind::Identifier, "ABCDEFGH", 0, 0, 8},
        ScanCase{"abcdefghi", TermKind::Identifier, "ABCDEFGH", 0, bit(ErrorKind::SymbolTooLong),
                 9},
        ScanCase{"0FFH", TermKind::Number, "0FF", 255, 0, 4},
        ScanCase{"0ffh", TermKind::Number, "0ff", 255, 0, 4},
        ScanCase{"FFH", TermKind::Identifier, "FFH", 0, 0, 3},
        ScanCase{"101%", TermKind::Number, "101", 5, 0, 4},
        ScanCase{"102%", TermKind::Number, "102", 6, bit(ErrorKind::BadNumber), 4},
        ScanCase{"12AB", TermKind::Number, "12AB", 1311, bit(ErrorKind::BadNumber), 4},
        ScanCase{"12X", TermKind::Number, "12", 12, 0, 2},
        ScanCase{"$FF", TermKind::Number, "$FF", 255, 0, 3},
        ScanCase{"$", TermKind::Number, "$", 0, 0, 1},
        ScanCase{"$1234567", TermKind::Number, "$1234567", 0x4567, 0, 8},
        ScanCase{"$12345678", TermKind::Number, "$1234567", 0x5678, bit(ErrorKind::SymbolTooLong),
                 9},
        ScanCase{"65535", TermKind::Number, "65535", -1, 0, 5},
        ScanCase{"70000", TermKind::Number, "70000", 4464, 0, 5},
        // Only the eight stored digits make the value: 12345678 modulo 65536.
        ScanCase{"123456789", TermKind::Number, "12345678", 24910, bit(ErrorKind::SymbolTooLong),
                 9},
        ScanCase{"'A'", TermKind::String, "", 65, 0, 3},
        ScanCase{"''''", TermKind::String, "", 39, 0, 4},
        ScanCase{"''", TermKind::String, "", 39, 0, 2},
        ScanCase{"\"AB\"", TermKind::String, "", 65, 0, 4},
        ScanCase{"'\"'", TermKind::String, "", 34, 0, 3},
        ScanCase{"'AB", TermKind::String, "", 65, 0, 3},  // runs to the end of its line
        ScanCase{"'", TermKind::String, "", 32, 0, 1},    // a blank, as if the line ended in one
        ScanCase{"'\xE9'", TermKind::String, "", 0xE9, 0, 3},
        // A doubled quote inside a longer string, a long string, and one
        // that runs to the end of a line of 128 kept characters past a quote
        // after them.
        ScanCase{"'xxxxxxxxxxxxxxx''y' +", TermKind::String, "", 'x', 0, 20},
        ScanCase{"\"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\",", TermKind::String, "", '0', 0, 38},
        ScanCase{"'0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", TermKind::String, "", '0', 0, 37},
        ScanCase{
            "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
            "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'x'",
            TermKind::String, "", 'x', 0, 128},
        // The notation's letter follows the digits: each notation's value
        // and check come from the same first eight digits.
        ScanCase{"11111111%", TermKind::Number, "11111111", 255, 0, 9},
        ScanCase{"111111111%", TermKind::Number, "11111111", 255, bit(ErrorKind::SymbolTooLong),
                 10},
        ScanCase{"1F%", TermKind::Number, "1F", 17, bit(ErrorKind::BadNumber), 3},
        ScanCase{"9%", TermKind::Number, "9", 9, bit(ErrorKind::BadNumber), 2},
        ScanCase{"0ABCDEFh", TermKind::Number, "0ABCDEF", -12817, 0, 8},
        ScanCase{"000000001234H", TermKind::Number, "00000000", 0, bit(ErrorKind::SymbolTooLong),
                 13},
        ScanCase{"\t+", TermKind::Plus, "", 0, 0, 1}, ScanCase{"  ,", TermKind::Comma, "", 0, 0, 1},
        ScanCase{"-", TermKind::Minus, "", 0, 0, 1}, ScanCase{"*", TermKind::Star, "", 0, 0, 1},
        ScanCase{" \t \x01", TermKind::None, "", 0, 0, 0},
        ScanCase{"", TermKind::None, "", 0, 0, 0}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// The comment runs to the end of the line; of its first 55 characters, the
// ones kept, every tab is shown as a blank.
TEST(Scanner, CommentIsTheRestOfTheLineWithTabsAsBlanks) {
  const std::string text = ";\t" + std::string(12, 'c') + "\t\t" + std::string(38, 'c') + "\t";
  ReaderFixture fixture(text + std::string(13, 'c') + "\n");
  const ScannedSymbol symbol = fixture.scanFirst();
  EXPECT_EQ(TermKind::Comment, symbol.kind);
  EXPECT_EQ(lineEnd(fixture.assembler->reader), symbol.end);
  EXPECT_EQ("; " + std::string(12, 'c') + "  " + std::string(38, 'c') + " ",
            fixture.lineText().substr(0, kTextWidth));
}

TEST(Scanner, StringAtTheEndOfALineIsFollowedByNone) {
  ReaderFixture fixture("'\n");
  const ScannedSymbol string = fixture.scanFirst();
  EXPECT_EQ(TermKind::None, fixture.scanAt(fixture.columnOf(string.end)).kind);
}

// Every byte value ends a name exactly when it is no letter or digit (the
// name then has 1, 7 or 8 characters, or goes on to 3, 9 or 10), and is
// passed over as white space exactly when it is at most 32.
TEST(Scanner, EveryByteEndsANameOrIsWhiteSpaceAsItsValueSays) {
  for (int c = 1; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    if (ch == '\n' || ch == '\r') continue;
    const bool nameChar = isLetter(ch) || (ch >= '0' && ch <= '9');
    for (const int before : {1, 7, 8}) {
      ReaderFixture name(std::string(static_cast<std::size_t>(before), 'q') + ch + "q;\n");
      const ScannedSymbol symbol = name.scanFirst();
      ASSERT_EQ(TermKind::Identifier, symbol.kind) << c << " after " << before;
      const int length = nameChar ? before + 2 : before;
      ASSERT_EQ(length, symbol.end - symbol.start) << c << " after " << before;
      std::string upper(static_cast<std::size_t>(length), 'Q');
      if (nameChar) upper[static_cast<std::size_t>(before)] = ch >= 'a' ? ch - 32 : ch;
      ASSERT_EQ(makeSymbolName(upper), symbol.name) << c << " after " << before;
      ASSERT_EQ(length > kNameWidth, symbol.errors.has(ErrorKind::SymbolTooLong))
          << c << " after " << before;
      if (!isWhiteSpace(ch)) continue;
      ReaderFixture blanks(std::string(static_cast<std::size_t>(before), ' ') + ch + "q\n");
      ASSERT_EQ(before + 2, blanks.columnOf(blanks.scanFirst().start)) << c << " after " << before;
    }
  }
}

TEST(Scanner, CharactersThatCannotBeginASymbolStopTheAssembly) {
  for (const char* line : {"(", "!", "%", "_", "\x80", "\xFF"}) {
    ReaderFixture fixture(std::string("  ") + line + "\n");
    try {
      fixture.scanFirst();
      ADD_FAILURE() << line << " was scanned";
    } catch (const FatalSourceStop& stop) {
      EXPECT_EQ(FatalError::UnrecognisedCharacter, stop.error) << line;
      EXPECT_EQ(3, fixture.assembler->reader.stopPosition) << line;
    }
  }
}

TEST(SourceReader, KeepsTheFirst128CharactersAndAnAppendedBlank) {
  ReaderFixture fixture(std::string(200, 'x') + "\r\nnext");
  takeLine(fixture.assembler->reader);
  SourceReader& reader = fixture.assembler->reader;
  EXPECT_EQ(129, reader.lineLength);
  EXPECT_EQ(std::string(128, 'x'), fixture.lineText());
  EXPECT_EQ(' ', *lineEnd(reader));
  takeLine(fixture.assembler->reader);
  EXPECT_EQ("next", fixture.lineText());
}

TEST(SourceReader, LfCrLfAndLoneCrEachEndALineAndALastLineNeedsNoEnd) {
  ReaderFixture fixture("a\nb\r\nc\rd");
  std::string seen;
  const SourceReader& reader = fixture.assembler->reader;
  for (int line = 1; line <= 4; ++line) {
    takeLine(fixture.assembler->reader);
    seen += fixture.lineText() + " ";
    EXPECT_EQ(line, reader.lineNumber);
  }
  EXPECT_EQ("a b c d ", seen);
  // Past the end there is no line; the count still moves on, so "Incomplete
  // program" is reported at line 5.
  EXPECT_FALSE(takeLine(fixture.assembler->reader));
  EXPECT_EQ(5, reader.lineNumber);
}

// Lines longer than the 128 characters kept end at their own line end, a
// lone CR before the next LF included.
TEST(SourceReader, LongLinesEndWhereverTheirLineEndFalls) {
  ReaderFixture fixture(std::string(300, 'x') + "\r" + std::string(600, 'y') + "\n" +
                        std::string(256, 'z') + "\r\n" + std::string(255, 'v') + "\r" + "w\n");
  std::string firsts;
  for (int line = 1; line <= 5; ++line) {
    takeLine(fixture.assembler->reader);
    const SourceReader& reader = fixture.assembler->reader;
    EXPECT_EQ(line, reader.lineNumber);
    EXPECT_EQ(line < 5 ? 129 : 2, reader.lineLength) << line;
    firsts += reader.lineBuffer[0];
  }
  EXPECT_EQ("xyzvw", firsts);
}

// A source read from disk comes in blocks of 64 KiB: a line or a CR LF pair
// that the end of a block cuts in two is still one line.
TEST(SourceReader, LinesCutByTheReadBlockStayWhole) {
  constexpr std::size_t kBlock = 1 << 16;
  struct Case {
    const char* what;
    std::size_t length;  // characters of the cut line
    std::size_t before;  // bytes of the line and its line end before the boundary
    const char* lineEnd;
  };
  for (const Case c : {Case{"CR LF cut between CR and LF", 70, 71, "\r\n"},
                       Case{"a lone CR ends the block", 70, 71, "\r"},
                       Case{"a line cut in its middle", 100, 40, "\n"},
                       Case{"a long line cut after 128 characters", 200, 150, "\r\n"},
                       Case{"a line longer than two blocks", 140000, 100, "\r"}}) {
    // Short filler lines up to the cut line, then the cut line, then "NEXT".
    std::vector<std::string> lines;
    std::string bytes;
    const std::size_t start = kBlock - c.before;
    while (start - bytes.size() >= 100) {
      lines.push_back(std::string(48, 'f'));
      bytes += lines.back() + "\r\n";
    }
    lines.push_back(std::string(start - bytes.size() - 2, 'g'));
    bytes += lines.back() + "\r\n";
    const std::string cut(c.length, 'L');
    bytes += cut + c.lineEnd + "NEXT\n";
    lines.push_back(cut.substr(0, 128));
    lines.push_back("NEXT");

    ReaderFixture fixture("");
    const std::string path = testing::makeTemporaryFolder() + "/cut.asm";
    testing::writeFile(path, bytes);
    ASSERT_TRUE(fixture.source.open(path));
    SourceReader& reader = fixture.assembler->reader;
    for (const std::string& line : lines) {
      ASSERT_TRUE(takeLine(fixture.assembler->reader));
      ASSERT_EQ(line, fixture.lineText()) << c.what;
    }
    EXPECT_FALSE(takeLine(fixture.assembler->reader)) << c.what;
    EXPECT_EQ(static_cast<std::int64_t>(lines.size()) + 1, reader.lineNumber) << c.what;
  }
}

// A tab is a blank to the scanner, but a string keeps it as written.
TEST(Scanner, TabIsSeenAsABlankButAStringKeepsIt) {
  ReaderFixture fixture("'\t'\n");
  const ScannedSymbol symbol = fixture.scanFirst();
  EXPECT_EQ(' ', symbol.value);
  EXPECT_EQ("'\t'", std::string(symbol.start, 3));
}

// The parser, one line at a time.
struct ParseFixture : ReaderFixture {
  explicit ParseFixture(const std::string& bytes) : ReaderFixture(bytes) {
    parseStatement(*assembler);
  }
  const ParsedLine& line() const { return assembler->line; }
  std::string term(int i) const {
    const AddressTerm& t = line().addressField.terms[static_cast<std::size_t>(i)];
    return std::string(t.text, t.textLength);
  }
  // The comment as the listing shows it: padded with blanks to 55 characters.
  std::string comment() const {
    return std::string(line().comment, line().commentLength) +
           std::string(static_cast<std::size_t>(kTextWidth - line().commentLength), ' ');
  }
};

TEST(Parser, SplitsLabelMnemonicTermsAndComment) {
  ParseFixture p("START LDA  X ; load\n");
  EXPECT_EQ(makeSymbolName("START"), p.line().label);
  EXPECT_EQ(makeSymbolName("LDA"), p.line().mnemonic);
  ASSERT_EQ(1, p.line().addressField.termCount);
  EXPECT_EQ("X", p.term(0));
  EXPECT_EQ("; load" + std::string(49, ' '), p.comment());
}

TEST(Parser, EmptyLineCommentLineAndIndentedLine) {
  ParseFixture empty("\n");
  EXPECT_EQ(kBlankName, empty.line().label);
  EXPECT_EQ(kBlankName, empty.line().mnemonic);
  EXPECT_EQ(0, empty.line().addressField.termCount);
  EXPECT_EQ(std::string(55, ' '), empty.comment());

  ParseFixture comment(";only\n");
  EXPECT_EQ(kBlankName, comment.line().mnemonic);
  EXPECT_EQ(";only" + std::string(50, ' '), comment.comment());

  ParseFixture indented("\tLDA 1\n");
  EXPECT_EQ(kBlankName, indented.line().label);
  EXPECT_EQ(makeSymbolName("LDA"), indented.line().mnemonic);
}

TEST(Parser, TermsKeepTheirTextAsWritten) {
  ParseFixture p(" DC 'ab',0ffh + $1f-loop-*\n");
  ASSERT_EQ(9, p.line().addressField.termCount);
  EXPECT_EQ("'ab'", p.term(0));
  EXPECT_EQ(",", p.term(1));
  EXPECT_EQ("0ffh", p.term(2));
  EXPECT_EQ("+", p.term(3));
  EXPECT_EQ("$1f", p.term(4));
  EXPECT_EQ("-", p.term(5));
  EXPECT_EQ(makeSymbolName("LOOP"), p.line().addressField.terms[6].name);
  EXPECT_EQ("loop", p.term(6));
  EXPECT_EQ("*", p.term(8));
}

TEST(Parser, LongStringTextIsCutAt55) {
  ParseFixture p(" DC '" + std::string(60, 'z') + "'\n");
  EXPECT_EQ(55, p.line().addressField.terms[0].textLength);
  EXPECT_EQ('z', p.line().addressField.terms[0].value);
}

// Lines with errors of form are reported and dropped; the call returns the next good line.
TEST(Parser, DropsLinesWithErrorsOfForm) {
  for (const char* bad : {"5 LDA 1", " LDA X Y", " LDA X+", " LDA -1", " LDA X+-Y", " 5 X",
                          " LDA 1+1+1+1+1+1+1+1+1", " LDA 12AB", " LDA ABCDEFGHI"}) {
    ParseFixture p(std::string(bad) + "\nGOOD HLT\n");
    EXPECT_EQ(makeSymbolName("GOOD"), p.line().label) << bad;
    EXPECT_TRUE(p.assembler->errorsFound) << bad;
    EXPECT_EQ(2, p.assembler->reader.lineNumber) << bad;
  }
}

TEST(Parser, FieldOfMoreThanFifteenTermsIsABadFormatAndStoresFifteen) {
  ParseFixture p(" DC 1+1+1+1+1+1+1+1+1\nGOOD HLT\n");
  const std::string errorLine = std::string(21, ' ') + "DC      " + "1+1+1+1+1+1+1+1" +
                                std::string(10 + 55, ' ') + "\r\nBad address format\r\n";
  EXPECT_NE(std::string::npos, p.listing.contents().find(errorLine));
}

TEST(Parser, FieldOfFifteenTermsIsAccepted) {
  ParseFixture p(" DC 1,1,1,1,1,1,1,1\n");
  EXPECT_EQ(15, p.line().addressField.termCount);
  EXPECT_FALSE(p.assembler->errorsFound);
}

// A line of exactly 128 characters keeps its last symbol whole; from the
// 129th character on nothing is seen.
TEST(Parser, ALineOf128CharactersEndsWithItsLastSymbol) {
  const std::string lead = " DC" + std::string(114, ' ') + "1,2+";  // 121 characters
  for (const char* tail : {"abcdefg", "abcdefgXY", "'abcdef", "'abcdef'Z"}) {
    ParseFixture p(lead + tail + "\n");
    const AddressField& field = p.line().addressField;
    ASSERT_EQ(5, field.termCount) << tail;
    EXPECT_EQ(std::string(tail).substr(0, 7), p.term(4)) << tail;
    EXPECT_EQ(129, p.assembler->reader.lineLength) << tail;
  }
  ParseFixture name(lead + "abcdefg\n");
  EXPECT_EQ(makeSymbolName("ABCDEFG"), name.line().addressField.terms[4].name);
  ParseFixture string(lead + "'abcdef'Z\n");
  EXPECT_EQ('a', string.line().addressField.terms[4].value);
}

}  // namespace
}  // namespace quambo
