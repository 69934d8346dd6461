#pragma once
// Names as the assembler keeps them: 8 characters, upper case, padded with
// blanks on the right, always compared over all 8 characters.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quambo {

inline constexpr int kNameWidth = 8;
using SymbolName = std::array<char, kNameWidth>;

// The text padded with blanks (or cut) to 8 characters.
constexpr SymbolName makeSymbolName(std::string_view text) {
  SymbolName name{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  for (std::size_t i = 0; i < text.size() && i < name.size(); ++i) name[i] = text[i];
  return name;
}

inline constexpr SymbolName kBlankName = makeSymbolName("");

// The 8 bytes of a name as one number, for hashing.
inline std::uint64_t nameKey(const SymbolName& name) {
  std::uint64_t key = 0;
  std::memcpy(&key, name.data(), sizeof key);
  return key;
}

// Whether two names are the same: one comparison of 8 bytes.
inline bool sameName(const SymbolName& a, const SymbolName& b) {
  return nameKey(a) == nameKey(b);
}

inline std::string_view nameText(const SymbolName& name) {
  return std::string_view(name.data(), name.size());
}

}  // namespace quambo
