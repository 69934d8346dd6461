#pragma once
// How far apart two short words are, for the "did you mean" of a mistyped
// name: the optimal string alignment distance (a character put in, taken out
// or changed, or two neighbours swapped, each counting one).

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace quambo {

// The distance between a and b, counted up to `most`: any larger distance
// gives most + 1. Words longer than 31 characters are never close.
constexpr std::size_t editDistance(std::string_view a, std::string_view b, std::size_t most) {
  constexpr std::size_t kLongest = 31;
  if (a.size() > kLongest || b.size() > kLongest) return most + 1;
  const std::size_t apart = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (apart > most) return most + 1;
  // Three rows of the table: the one before the last, the last and the new one.
  std::array<std::size_t, kLongest + 1> older{};
  std::array<std::size_t, kLongest + 1> last{};
  std::array<std::size_t, kLongest + 1> row{};
  for (std::size_t j = 0; j <= b.size(); ++j) last[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], older[j - 2] + 1);
    }
    older = last;
    last = row;
  }
  return std::min(last[b.size()], most + 1);
}

}  // namespace quambo
