#pragma once
// UTF-8, as far as the reports need it: where a character of several bytes starts.

#include <cstddef>
#include <string_view>

namespace quambo {

// The length of the UTF-8 character of two to four bytes that starts at
// `at`, or 0 when none does there (an ASCII byte, a stray continuation byte,
// a lead byte that is cut short or out of range).
inline std::size_t utf8CharacterLength(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 0;
  if (length == 0 || at + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) return 0;
  return length;
}

// Walks the bytes in order: `character` gets each UTF-8 character of several
// bytes (a string_view of them), `byte` every other byte (an unsigned char).
template <typename OnCharacter, typename OnByte>
void forEachCharacter(std::string_view bytes, OnCharacter character, OnByte byte) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = utf8CharacterLength(bytes, at);
    if (length > 0) {
      character(bytes.substr(at, length));
      at += length;
    } else {
      byte(static_cast<unsigned char>(bytes[at]));
      ++at;
    }
  }
}

}  // namespace quambo
