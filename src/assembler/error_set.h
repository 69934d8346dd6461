#pragma once
// The kinds of statement errors, in the order in which one statement's
// messages are written, and the set that gathers a statement's errors.

#include <array>
#include <cstdint>
#include <string_view>

namespace quambo {

enum class ErrorKind : std::uint8_t {
  AlphanumericExpected,
  UnknownSymbol,
  SymbolTooLong,
  LabelNotAllowed,
  LabelRequired,
  LabelIsMnemonic,
  AddressFieldRequired,
  AddressFieldNotAllowed,
  BadNumber,
  AddressFieldUndefined,
  WrongParameterCount,
  BadAddressFormat,
  MacroNestingTooDeep,
};
inline constexpr int kErrorKindCount = 13;

// Messages indexed by ErrorKind.
inline constexpr std::array<std::string_view, kErrorKindCount> kErrorMessages = {
    "Alphanumeric symbol expected", "Unknown symbol encountered",
    "Alphameric symbol too long",   "Statement may not be labelled",
    "Statement must be labelled",   "Labels may not duplicate mnemonics",
    "Addressfield must be present", "Addressfield must be absent",
    "Unrecognisable number",        "Addressfield undefined",
    "Wrong number of parameters",   "Bad address format",
    "Macro nesting too deep",
};

struct ErrorSet {
  std::uint16_t bits = 0;  // bit k set when ErrorKind k is present

  void add(ErrorKind kind) { bits |= static_cast<std::uint16_t>(1u << static_cast<int>(kind)); }
  bool has(ErrorKind kind) const { return (bits >> static_cast<int>(kind)) & 1u; }
  bool empty() const { return bits == 0; }
  void clear() { bits = 0; }
};

// The two faults that make a source unusable; the numbers are their codes.
enum class FatalError : std::uint8_t { None = 0, IncompleteProgram = 1, UnrecognisedCharacter = 2 };

constexpr std::string_view fatalMessage(FatalError error) {
  return error == FatalError::IncompleteProgram ? "Incomplete program" : "Unrecognised character";
}

}  // namespace quambo
