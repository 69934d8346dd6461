#pragma once
// The statement parser turns the next source line into the one current
// ParsedLine: label, mnemonic, the terms of the address field and the comment.
// It checks only the form of the line; a line with an error of form is
// reported at once and dropped, and the parser goes on with the next line.

#include <array>
#include <cstdint>

#include "assembler/source_reader.h"
#include "assembler/symbol_name.h"

namespace quambo {

struct Assembler;

inline constexpr int kMaxTerms = 15;  // terms an address field can hold

// What an evaluated address field is; the parser presets Symbolic.
enum class ValueKind : std::uint8_t {
  Constant = 0,         // one Number or Star term, or a one-character string
  Symbolic = 1,         // one Identifier term; also the preset an empty field keeps
  CharacterString = 2,  // one String term of no or several characters
  Expression = 3,       // two or more operand terms
};

// A term's text and a line's comment are not copied into the record: they
// point at the characters where they already are, the current source line
// or the macro store (see macros.h for why those stay put while in use).
struct AddressTerm {
  SymbolName name = kBlankName;    // the scanner's name: identifier in upper case, digits, '$'...
  const char* text = "";           // the symbol's source characters exactly as written
  std::int16_t value = 0;          // a number's value, a string's first character code, else 0
  std::uint8_t textLength = 0;     // characters of text, 0 to 55
  TermKind kind = TermKind::None;  // the kind of the symbol
  std::uint8_t column = 0;  // where it begins in its source line; 0 for a term of a macro body
};

struct AddressField {
  std::int16_t value = 0;                      // the evaluated value, 0 to 255; 0 after parsing
  ValueKind valueKind = ValueKind::Symbolic;   // the kind of the evaluated field
  std::array<AddressTerm, kMaxTerms> terms{};  // the terms in source order, termCount in use
  std::uint8_t termCount = 0;                  // terms in use, 0 to 15
  bool defined = false;                        // every label in the field had a value
};

struct ParsedLine {
  SymbolName label = kBlankName;     // the label, upper case; blank when there is none
  SymbolName mnemonic = kBlankName;  // mnemonic, directive or macro name; blank when none
  std::uint8_t opcodeIndex = 0;      // OpcodeTable index of mnemonic, set by statement assembly
  AddressField addressField;         // the terms of the address field
  const char* comment = "";          // the comment from its ';' on, tabs shown as blanks
  std::uint8_t commentLength = 0;    // characters of comment, 0 to 55; listed padded to 55
};

// Fills assembler.line with the next statement that has no error of form,
// reporting and dropping faulty lines on the way.
void parseStatement(Assembler& assembler);

}  // namespace quambo
