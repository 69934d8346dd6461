#pragma once
// The number forms the system writes, each made in one place: two
// hexadecimal digits, the 4-column decimal field of the code file and the
// memory dump, eight binary digits and a right-aligned decimal number; the
// value of a hexadecimal digit read from a source or from the program's data;
// and a line of text built in place, never past its end.

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quambo {

// "0123456789ABCDEF": every hexadecimal digit the system writes comes from here.
inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

namespace text_format_tables {

// The forms of every byte value, one after the other, in value order.
constexpr std::array<char, 512> hexForms() {
  std::array<char, 512> forms{};
  for (std::size_t value = 0; value < 256; ++value) {
    forms[value * 2] = kHexDigits[value / 16];
    forms[value * 2 + 1] = kHexDigits[value % 16];
  }
  return forms;
}

// Right-aligned in four columns: the digits, blanks before them.
constexpr std::array<char, 1024> decimalForms() {
  std::array<char, 1024> forms{};
  for (std::size_t value = 0; value < 256; ++value) {
    std::size_t rest = value;
    for (std::size_t column = 4; column-- > 0;) {
      forms[value * 4 + column] =
          rest > 0 || column == 3 ? static_cast<char>('0' + rest % 10) : ' ';
      rest /= 10;
    }
  }
  return forms;
}

constexpr std::array<char, 2048> binaryForms() {
  std::array<char, 2048> forms{};
  for (std::size_t value = 0; value < 256; ++value)
    for (std::size_t bit = 0; bit < 8; ++bit)
      forms[value * 8 + bit] = (value >> (7 - bit)) & 1 ? '1' : '0';
  return forms;
}

inline constexpr std::array<char, 512> kHexForms = hexForms();
inline constexpr std::array<char, 1024> kDecimalForms = decimalForms();
inline constexpr std::array<char, 2048> kBinaryForms = binaryForms();

}  // namespace text_format_tables

// "00" to "FF".
constexpr std::string_view hexByte(std::uint8_t value) {
  return {text_format_tables::kHexForms.data() + std::size_t{value} * 2, 2};
}

// "   0" to " 255": the byte right-aligned in four columns, as the code file
// and the first half of the memory dump hold it.
constexpr std::string_view decimalField(std::uint8_t value) {
  return {text_format_tables::kDecimalForms.data() + std::size_t{value} * 4, 4};
}

// "00000000" to "11111111", bit 7 first.
constexpr std::string_view binaryByte(std::uint8_t value) {
  return {text_format_tables::kBinaryForms.data() + std::size_t{value} * 8, 8};
}

// 0-9, A-F and a-f.
constexpr bool isHexDigit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// 0 to 15; only for a character that isHexDigit.
constexpr int hexDigitValue(int c) {
  if (c <= '9') return c - '0';
  if (c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}

// A number's decimal digits, a minus sign before a negative one: the one rule
// behind every decimal number the system writes other than the 4-column
// field above (the listing's numbers, the line builder's right-aligned
// fields, the program's decimal output).
class DecimalText {
 public:
  constexpr explicit DecimalText(std::int64_t value) {
    // Built from the right; the magnitude is taken unsigned, so that the
    // most negative value has one too.
    const bool negative = value < 0;
    std::uint64_t magnitude =
        negative ? 0u - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
      characters_[--start_] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (negative) characters_[--start_] = '-';
  }
  constexpr std::string_view view() const {
    return {characters_.data() + start_, characters_.size() - start_};
  }

 private:
  std::array<char, 20> characters_{};       // a sign and up to 19 digits, at the end
  std::size_t start_ = characters_.size();  // where the text begins
};

// One line of text built in place before it is written in one piece: a trace
// or dump line, a piece of the show screen. The longest line the system
// builds is 79 characters; a character past the capacity is a fault, caught
// in a debug build and dropped otherwise.
class TextLine {
 public:
  static constexpr std::size_t kCapacity = 96;

  void add(char c) {
    assert(length_ < kCapacity && "a text line is longer than its capacity");
    if (length_ < kCapacity) characters_[length_++] = c;
  }
  void add(std::string_view text) {
    for (const char c : text) add(c);
  }
  // The number right-aligned in `width` columns (wider when it needs more), a
  // minus sign before a negative one.
  void addRightAligned(int value, int width) {
    const DecimalText text(value);
    for (int pad = width - static_cast<int>(text.view().size()); pad > 0; --pad) add(' ');
    add(text.view());
  }
  std::string_view view() const { return {characters_.data(), length_}; }
  void clear() { length_ = 0; }

 private:
  std::array<char, kCapacity> characters_{};  // the text so far
  std::size_t length_ = 0;                    // characters in use
};

}  // namespace quambo
