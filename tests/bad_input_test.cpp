// The whole program on bad input: each case gives a clear result and loses
// nothing (the source is never changed; a code file, when written, is whole).
// The big inputs are made here at run time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace quambo::testing {
namespace {

const std::string kBanner = "QUAMBO Assembler - revision 4 (2007)\n";
const std::string kTitle = "One Pass Macro Assembler (Revision 4 - 2007)\r\n\r\n";

// The 16 code-file lines of a memory whose first bytes are `first` and the rest 255.
std::string codeFile(const std::vector<int>& first) {
  std::string text;
  for (int address = 0; address < 256; ++address) {
    const int value = address < static_cast<int>(first.size()) ? first[address] : 255;
    const std::string digits = std::to_string(value);
    text += std::string(4 - digits.size(), ' ') + digits;
    if (address % 16 == 15) text += "\r\n";
  }
  return text;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::size_t countOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// One assembly of `source` as p.asm with the given switches, in a folder of its own.
struct Assembly {
  Assembly(const std::string& text, const std::vector<std::string>& switches,
           const std::string& input = "")
      : folder(makeTemporaryFolder()), source(text) {
    writeFile(folder + "/p.asm", source);
    std::vector<std::string> arguments{"p.asm"};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    run = runBinary(folder, arguments, input);
    listing = readFile(folder + "/p.lst");
    hasCode = fileExists(folder + "/p.code");
    code = readFile(folder + "/p.code");
    EXPECT_EQ(source, readFile(folder + "/p.asm")) << "the source was changed";
  }
  std::string folder;    // where it ran
  std::string source;    // the source as written
  BinaryRun run;         // status and output
  std::string listing;   // p.lst
  bool hasCode = false;  // p.code exists
  std::string code;      // p.code
};

// A source the assembler cannot use stops with "Bad source file" and no code file.
void expectBadSource(const Assembly& a, const std::string& message) {
  EXPECT_EQ(1, a.run.status);
  EXPECT_EQ(kBanner + "Bad source file\n", a.run.output);
  EXPECT_TRUE(endsWith(a.listing, message + "\r\n")) << a.listing.substr(0, 300);
  EXPECT_FALSE(a.hasCode);
}

void expectAssembled(const Assembly& a, const std::vector<int>& bytes) {
  EXPECT_EQ(0, a.run.status);
  EXPECT_EQ(kBanner + "Assembled correctly\n", a.run.output);
  EXPECT_TRUE(endsWith(a.listing, "Assembled correctly\r\n"));
  EXPECT_EQ(codeFile(bytes), a.code);
}

TEST(BadInput, EmptySourceIsAnIncompleteProgram) {
  const Assembly a("", {"/A"});
  expectBadSource(a, "Incomplete program");
  EXPECT_EQ(kTitle + "Incomplete program\r\n", a.listing);
}

TEST(BadInput, BinarySourceStopsAtTheFirstCharacterThatBeginsNoSymbol) {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7 + 3) % 256);
  const Assembly a(bytes, {"/A"});
  expectBadSource(a, "Unrecognised character");
}

TEST(BadInput, NulBytesCountAsBlanks) {
  const Assembly a(std::string(" LDI\0 5\0; nul\n DC\0\0 7\n END\n", 27), {"/A"});
  expectAssembled(a, {30, 5, 7});
}

TEST(BadInput, LineOfAMillionCharactersKeepsItsFirst128) {
  const std::string longLine = " DC 9 ;" + std::string(1000000, 'x') + "\n";
  const Assembly a(longLine + " DC 8\n END\n", {"/A"});
  expectAssembled(a, {9, 8});
  // The comment keeps its first 55 characters.
  EXPECT_NE(std::string::npos, a.listing.find(";" + std::string(54, 'x') + "\r\n"));
  EXPECT_EQ(std::string::npos, a.listing.find(std::string(55, 'x')));
}

TEST(BadInput, LineOfAMillionCharactersWithoutLineEndBeforeTheFileEnds) {
  const Assembly a(" DC 4\n END" + std::string(1000000, ' ') + "junk", {"/A"});
  expectAssembled(a, {4});
}

TEST(BadInput, SourceOfAMillionLinesCountsEveryLine) {
  std::string source;
  source.reserve(3000000);
  for (int i = 0; i < 1000000; ++i) source += ";c\n";
  source += " DC 3\n XYZ\n END\n";
  const Assembly a(source, {"/Q"});
  EXPECT_EQ(1, a.run.status);
  EXPECT_EQ(kBanner, a.run.output);  // quiet: no "Errors in assembler source code"
  EXPECT_NE(std::string::npos,
            a.listing.find("p.asm (1000002, 0) (ALT-1) Unknown symbol encountered\r\n"))
      << a.listing;
  EXPECT_EQ(codeFile({3}), a.code);
}

TEST(BadInput, CarriageReturnsAloneAndMixedLineEndsEndLines) {
  for (const std::string& source :
       std::vector<std::string>{" LDI 5\r OTI\r HLT\r END\r", " LDI 5\r\n OTI\n HLT\r END\r\n",
                                " LDI 5\n\r OTI\r\r\n HLT\n\n END"}) {
    SCOPED_TRACE(source);
    const Assembly a(source, {"/A"});
    expectAssembled(a, {30, 5, 23, 1});
  }
}

TEST(BadInput, LineEndsCountTheLinesOfQuietReports) {
  // CR LF, LF and CR each end one line; LF CR is two line ends.
  const Assembly a(" NOP\r\n NOP\n NOP\r\n\r XXX\n END\n", {"/Q"});
  EXPECT_EQ(kTitle + "p.asm ( 5, 0) (ALT-1) Unknown symbol encountered\r\n", a.listing);
}

TEST(BadInput, UnterminatedStringOnTheLastLine) {
  // The string ends with its line; then the source ends before END.
  const Assembly a(" DC 'abc", {"/A"});
  expectBadSource(a, "Incomplete program");
  EXPECT_NE(std::string::npos, a.listing.find("00    61             DC      'abc"));
  // Before END the same string is a whole statement. DC places the characters
  // up to the one before the last of the term's text (the place of a closing
  // quote), so the unclosed string gives a and b.
  const Assembly b(" DC 'abc\n END", {"/A"});
  expectAssembled(b, {97, 98});
}

TEST(BadInput, AddressFieldOfSixteenOrMoreTermsIsRefused) {
  const Assembly fifteen(" DC 1+1+1+1+1+1+1+1\n END\n", {"/A"});
  expectAssembled(fifteen, {8});
  for (const std::string& field : std::vector<std::string>{"1+1+1+1+1+1+1+1+", "1+1+1+1+1+1+1+1+1",
                                                           "1" + std::string(5000, '+')}) {
    SCOPED_TRACE(field.substr(0, 20));
    const Assembly a(" DC " + field + "\n DC 2\n END\n", {"/A"});
    EXPECT_EQ(1, a.run.status);
    EXPECT_EQ(kBanner + "Errors in assembler source code\n", a.run.output);
    EXPECT_EQ(1u, countOf(a.listing, "Bad address format\r\n"));
    EXPECT_EQ(codeFile({2}), a.code);  // the refused line places nothing
  }
}

TEST(BadInput, MacrosNestedPastTheBound) {
  // A chain of 300 macros, each calling the next: the 256th call is refused.
  std::string source;
  for (int i = 300; i >= 1; --i) {
    source += "M" + std::to_string(i) + " MAC\n";
    source += i == 300 ? " DC 1\n" : " M" + std::to_string(i + 1) + "\n";
    source += " END\n";
  }
  source += " M1\n DC 2\n END\n";
  const Assembly a(source, {"/A"});
  EXPECT_EQ(1, a.run.status);
  EXPECT_EQ(kBanner + "Errors in assembler source code\n", a.run.output);
  EXPECT_EQ(1u, countOf(a.listing, "Macro nesting too deep\r\n"));
  EXPECT_EQ(codeFile({2}), a.code);
}

TEST(BadInput, MacrosRecursingWithoutEndStop) {
  for (const std::string& body :
       std::vector<std::string>{" M\n", " M\n M\n DC 1\n", " DC 1\n M\n M\n M\n"}) {
    SCOPED_TRACE(body);
    const Assembly a("M MAC\n" + body + " END\n M\n END\n", {"/A"});
    EXPECT_EQ(1, a.run.status);
    EXPECT_EQ(kBanner + "Errors in assembler source code\n", a.run.output);
    EXPECT_GE(countOf(a.listing, "Macro nesting too deep\r\n"), 1u);
    EXPECT_LT(a.listing.size(), 20u * 1000u * 1000u);
    EXPECT_NE(std::string::npos,
              a.listing.find("Macro Table\r\n"));  // the assembly went on to its end
    EXPECT_EQ(1056u, a.code.size());
  }
}

// One run-mode run of a program on a data file: the answers R, the results
// file, the data file, the dump file, Enter, and Q for the next run.
struct DataRun {
  DataRun(const std::string& program, const std::string& data) : folder(makeTemporaryFolder()) {
    writeFile(folder + "/p.asm", program);
    writeFile(folder + "/data.txt", data);
    run = runBinary(folder, {"p.asm"}, "R\nresults.txt\ndata.txt\ndump.txt\n\nQ\n");
    results = readFile(folder + "/results.txt");
    dump = readFile(folder + "/dump.txt");
    EXPECT_EQ(data, readFile(folder + "/data.txt")) << "the data file was changed";
  }
  std::string folder;
  BinaryRun run;
  std::string results;  // results.txt
  std::string dump;     // dump.txt
};

// The first line of the results file.
std::string firstLine(const std::string& text) {
  return text.substr(0, text.find("\r\n"));
}

TEST(BadInput, DataFileWithBinaryBytesIsDeliveredUnchanged) {
  // INA, OTH, BRN 0: every byte as two hexadecimal digits until the data ends.
  std::string data;
  for (const int b : {0, 1, 13, 10, 128, 255, 9, 32}) data += static_cast<char>(b);
  const DataRun r(" INA\n OTH\n BRN 0\n END\n", data);
  EXPECT_EQ(0, r.run.status);
  // The end of the file is delivered as Ctrl-Z (1A); the next read stops the run.
  EXPECT_EQ(" 00 01 0D 0A 80 FF 09 20 1ANo more data at 0", firstLine(r.results));
  EXPECT_EQ(2u, countOf(r.results, "\r\n"));
  EXPECT_TRUE(endsWith(r.results, "\r\n"));
  EXPECT_EQ(32u, countOf(r.dump, "\r\n"));
  EXPECT_EQ(32u * 2u + 16u * 64u + 16u * 64u, r.dump.size());
}

TEST(BadInput, DataFileNumbersOfBinaryBytesAreInvalidData) {
  // INI, OTI, BRN 0: a byte above 127 where a number begins.
  const DataRun r(" INI\n OTI\n BRN 0\n END\n", "5\x01\x02\xff 6\n");
  EXPECT_EQ(" 5Invalid data at 0", firstLine(r.results));
}

TEST(BadInput, DataFileThatEndsInsideANumber) {
  const std::string program = " INI\n OTI\n BRN 0\n END\n";
  {
    const DataRun r(program, "12 34");  // the last number is read whole
    EXPECT_EQ(" 12 34No more data at 0", firstLine(r.results));
  }
  {
    const DataRun r(program, "7 -");  // a sign and then the end of the data
    EXPECT_EQ(" 7Invalid data at 0", firstLine(r.results));
  }
  {
    const DataRun r(program,
                    "1\x1a"
                    "2");  // a Ctrl-Z stored in the file ends the data
    EXPECT_EQ(" 1No more data at 0", firstLine(r.results));
  }
}

}  // namespace
}  // namespace quambo::testing
