// The assembler called in-process: fresh state on every call, any bytes at all,
// and the bounds on macro expansion.
#include "assembler/assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "assembler/statements.h"
#include "common/text_files.h"

namespace quambo {
namespace {

// Every diagnostic as reported, its strings kept.
struct RecordingSink final : DiagnosticSink {
  struct Kept {
    Severity severity;
    SourcePlace place;
    std::string text;  // the place's line
    std::string message;
  };
  void report(const Diagnostic& d) override {
    kept.push_back(Kept{d.severity, d.place, std::string(d.place.text), std::string(d.message)});
  }
  int count(Severity severity) const {
    return static_cast<int>(std::count_if(kept.begin(), kept.end(),
                                          [&](const Kept& k) { return k.severity == severity; }));
  }
  std::vector<Kept> kept;
};

struct InProcessRun {
  InProcessRun(const std::string& text, bool quiet = false, DiagnosticSink* sink = nullptr) {
    options.quiet = quiet;
    source.openInMemory("p.asm", text);
    listing.createInMemory("p.lst");
    AssemblerInput input{source, listing, options, "p.asm", memory};
    input.diagnostics = sink;
    result = assemble(input);
  }
  std::size_t count(const std::string& what) const {
    std::size_t n = 0;
    for (std::size_t at = listing.contents().find(what); at != std::string::npos;
         at = listing.contents().find(what, at + 1))
      ++n;
    return n;
  }
  InputFile source;
  OutputFile listing;
  CommandOptions options;
  Memory memory{};
  AssemblyResult result;
};

TEST(Assemble, EveryCallStartsFresh) {
  const std::string program = "M MAC P\n DC P\n END\nL M 7\n LDA L\n LDA F\nF HLT\n END\n";
  InProcessRun first(program);
  InProcessRun second(program);
  EXPECT_FALSE(first.result.errorsFound);
  EXPECT_EQ(first.listing.contents(), second.listing.contents());
  EXPECT_EQ(first.memory, second.memory);
  EXPECT_EQ(7, second.memory[0]);
  InProcessRun failing(" LDA NOWHERE\n END\n");
  EXPECT_TRUE(failing.result.errorsFound);
  InProcessRun clean(" HLT\n END\n");
  EXPECT_FALSE(clean.result.errorsFound);
  EXPECT_EQ(1, clean.memory[0]);
  EXPECT_EQ(255, clean.memory[1]);
}

TEST(Assemble, UnusableSourcesEndWithTheirFault) {
  InProcessRun empty("");
  EXPECT_EQ(FatalError::IncompleteProgram, empty.result.fatal);
  EXPECT_EQ("One Pass Macro Assembler (Revision 4 - 2007)\r\n\r\nIncomplete program\r\n",
            empty.listing.contents());
  InProcessRun bad("(\n END\n");
  EXPECT_EQ(FatalError::UnrecognisedCharacter, bad.result.fatal);
  InProcessRun insideMacro("M MAC\n HLT\n");
  EXPECT_EQ(FatalError::IncompleteProgram, insideMacro.result.fatal);
  InProcessRun skippedEnd(" IF 0\n END\n");
  EXPECT_EQ(FatalError::IncompleteProgram, skippedEnd.result.fatal);
}

TEST(Assemble, QuietMarksRunOverTheWholeAssembly) {
  std::string text;
  for (int i = 0; i < 11; ++i) text += " HLT 1\n";
  InProcessRun run(text + " LDA U\n END\n", true);
  const std::string_view listing = run.listing.contents();
  EXPECT_NE(std::string::npos, listing.find("p.asm ( 9, 0) (ALT-9) Addressfield must be absent"));
  EXPECT_NE(std::string::npos, listing.find("p.asm (10, 0) Addressfield must be absent"));
  EXPECT_NE(std::string::npos, listing.find("p.asm (13, 0)U        not defined\r\n"));
}

TEST(Assemble, SelfCallingMacroStopsAtTheNestingBound) {
  InProcessRun run("M MAC\n M\n END\n M\n END\n");
  EXPECT_TRUE(run.result.errorsFound);
  EXPECT_EQ(FatalError::None, run.result.fatal);
  EXPECT_EQ(1u, run.count("Macro nesting too deep"));
  // The definition's body line, the outer call, the calls of the 254 inner expansions,
  // and the call refused inside the 255th, listed and repeated in its error block.
  EXPECT_EQ(1u + 1u + 254u + 2u, run.count(std::string(21, ' ') + "M       "));
}

TEST(Assemble, DoublingMacroStopsAtTheExpansionBound) {
  InProcessRun run("M MAC\n M\n M\n DC 1\n END\n M\n END\n");
  EXPECT_TRUE(run.result.errorsFound);
  // Each expansion takes its three body lines; expansions end once 100,000 are taken.
  const std::size_t placed = run.count("    01             DC      1");
  EXPECT_EQ(100000u / 3u, placed);
  EXPECT_LT(run.listing.contents().size(), 200u * 1000u * 1000u);
}

TEST(Assemble, RecursionEndedByIfExpandsTheCountedTimes) {
  InProcessRun run("N EQU 3\nM MAC\nN EQU N-1\n DC N\n IF N\n M\n END\n M\n END\n");
  EXPECT_FALSE(run.result.errorsFound);
  EXPECT_EQ(2, run.memory[0]);
  EXPECT_EQ(1, run.memory[1]);
  EXPECT_EQ(0, run.memory[2]);
  EXPECT_EQ(255, run.memory[3]);
}

// A statement's line lists its terms and comment exactly as written, the
// terms filled to 25 columns and the comment to 55, at every length they can
// have, from a source line and from a macro body, where a parameter's text
// stands alone.
TEST(Assemble, ListsTermsAndCommentsOfEveryLengthAsWritten) {
  std::string source = "M MAC P\n DC P,P ;c\n END\n";
  std::vector<std::string> expected;
  const auto pad = [](std::string text, std::size_t width) {
    text.resize(std::max(text.size(), width), ' ');
    return text;
  };
  for (std::size_t length = 3; length <= 55; ++length) {
    const std::string term = "'" + std::string(length - 2, 'a' + length % 26) + "'";
    const std::string comment = length == 3 ? "" : ";" + std::string(length - 4, 'c');
    source += " ORG 0\n DC " + term + " " + comment + "\n";
    expected.push_back("        DC      " + pad(term, 25) + pad(comment, 55) + "\r\n");
    source += " M " + term + "\n";  // the body line lists the parameter's text twice
    expected.push_back("        DC      " + pad(term + "," + term, 25) + pad(";c", 55) + "\r\n");
  }
  source += " LDA 1+22-333,4444\n LDA 5 +66\n END\n";  // blanks between terms are not listed
  expected.push_back("        LDA     " + pad("1+22-333,4444", 25) + pad("", 55) + "\r\n");
  expected.push_back("        LDA     " + pad("5+66", 25) + pad("", 55) + "\r\n");
  InProcessRun run(source);
  EXPECT_FALSE(run.result.errorsFound);
  for (const std::string& line : expected) {
    // Each expected line follows the thirteen code columns and ends a listing line.
    EXPECT_NE(std::string::npos, run.listing.contents().find(line)) << line;
  }
}

// The label and address-field rules of each kind of statement, by its code.
TEST(CheckStatement, AddsTheErrorOfEveryRuleTheStatementBreaks) {
  struct Case {
    const char* label;
    const char* mnemonic;
    int terms;
    std::vector<ErrorKind> errors;  // in ErrorKind order
  };
  const Case cases[] = {
      {"L", "BEG", 0, {ErrorKind::LabelNotAllowed}},
      {"L", "END", 1, {ErrorKind::LabelNotAllowed, ErrorKind::AddressFieldNotAllowed}},
      {"L", "ORG", 1, {ErrorKind::LabelNotAllowed}},
      {"L", "IF", 0, {ErrorKind::LabelNotAllowed, ErrorKind::AddressFieldRequired}},
      {"", "EQU", 1, {ErrorKind::LabelRequired}},
      {"L", "EQU", 1, {}},
      {"L", "DS", 0, {ErrorKind::AddressFieldRequired}},
      {"L", "LDA", 0, {ErrorKind::AddressFieldRequired}},
      {"L", "HLT", 1, {ErrorKind::AddressFieldNotAllowed}},
      {"L", "LDA", 1, {}},
      {"L", "", 1, {}},     // a label alone ignores a field
      {"L", "MAC", 3, {}},  // a body line that became MAC
      {"L", "FOO", 1, {ErrorKind::UnknownSymbol}},
  };
  InputFile source;
  OutputFile listing;
  CommandOptions options;
  Memory memory{};
  source.openInMemory("p.asm", "");
  listing.createInMemory("p.lst");
  Assembler assembler(source, listing, options, "p.asm", memory);
  initAssembler(assembler);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.mnemonic + " with " + std::to_string(c.terms));
    assembler.line.label = makeSymbolName(c.label);
    assembler.line.mnemonic = makeSymbolName(c.mnemonic);
    assembler.line.addressField.termCount = static_cast<std::uint8_t>(c.terms);
    assembler.line.opcodeIndex = findMnemonic(assembler.opcodes, assembler.line.mnemonic);
    assembler.statementErrors.clear();
    checkStatement(assembler);
    ErrorSet expected;
    for (ErrorKind kind : c.errors) expected.add(kind);
    EXPECT_EQ(expected.bits, assembler.statementErrors.bits);
  }
}

// Arbitrary bytes never crash or hang the assembler.
TEST(Assemble, ArbitraryBytesEndInAnOrderlyWay) {
  std::mt19937 random(12345);
  const std::string alphabet = "ABXMCDEQUNRGIF019$'\",;+-* \t\r\n\x01\x80()";
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 400);
    for (int i = 0; i < length; ++i) {
      if (random() % 7 == 0)
        text += static_cast<char>(random() % 256);
      else
        text += alphabet[random() % alphabet.size()];
    }
    if (round % 2 == 0) text += "\n END\n";
    InProcessRun run(text, round % 3 == 0);
    EXPECT_EQ(0u, run.listing.contents().find("One Pass Macro Assembler"));
  }
}

// The diagnostics are told, never done: with a sink or without, the listing,
// memory and outcome are the same, and only errors say that the assembly failed.
TEST(Diagnostics, WarningsAndNotesChangeNothing) {
  struct Case {
    const char* source;
    int errors;  // diagnostics of each kind reported
    int warnings;
    int notes;
  };
  const Case cases[] = {
      {" CPI 300\n LDI 'AB'\n DC 'open\n END\n", 0, 3, 0},
      {"L NOP\nL NOP\n ORG 255\n NOP\n HLT\n END\n", 0, 2, 1},
      // Labels defined anew by every expansion, and EQU counting down a recursion, are no slip.
      {"N EQU 2\nM MAC\nL NOP\nN EQU N-1\n IF N\n M\n END\n M\n END\n", 0, 0, 0},
      {"HLT\n INCC\n BNZ NOWHERE\n END\n", 3, 0, 2},
      {"S MAC V\n LDAA V\n DC 300\n END\n S 1\n END\n", 1, 1, 3},
      {"L: NOP\n END\n", 1, 0, 2},
      {" IF 0\n END\n", 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    for (const bool quiet : {false, true}) {
      RecordingSink sink;
      const InProcessRun told(c.source, quiet, &sink);
      const InProcessRun untold(c.source, quiet);
      EXPECT_EQ(untold.listing.contents(), told.listing.contents());
      EXPECT_EQ(untold.memory, told.memory);
      EXPECT_EQ(untold.result.errorsFound, told.result.errorsFound);
      EXPECT_EQ(untold.result.fatal, told.result.fatal);
      EXPECT_EQ(c.errors != 0, told.result.errorsFound || told.result.fatal != FatalError::None);
      EXPECT_EQ(c.errors, sink.count(Severity::Error));
      EXPECT_EQ(c.warnings, sink.count(Severity::Warning));
      EXPECT_EQ(c.notes, sink.count(Severity::Note));
    }
  }
}

// Whatever the source, a place that shows its line lies on it: the field
// starts within the line (or just after it) and ends at its end at the latest.
TEST(Diagnostics, EveryPlaceLiesOnItsLine) {
  std::mt19937 random(54321);
  const std::string alphabet = "ABXMCDEQUNRGIF019$'\",;+-* \t\n:";
  const std::vector<std::string> words = {"MAC", "END", "LDA", "DC", "IF", "EQU", "ORG", "300"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 300);
    for (int i = 0; i < length; ++i) {
      if (random() % 5 == 0)
        text += " " + words[random() % words.size()] + " ";
      else
        text += alphabet[random() % alphabet.size()];
    }
    RecordingSink sink;
    const InProcessRun run(text + "\n END\n", false, &sink);
    for (const RecordingSink::Kept& k : sink.kept) {
      SCOPED_TRACE(k.message + " in: " + text);
      EXPECT_GE(k.place.line, 1);
      EXPECT_GE(k.place.column, 1);
      if (k.text.empty()) continue;
      EXPECT_LE(k.place.column, static_cast<int>(k.text.size()) + 1);
      EXPECT_LE(k.place.column - 1 + k.place.length, static_cast<int>(k.text.size()));
    }
  }
}

}  // namespace
}  // namespace quambo
