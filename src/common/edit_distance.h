#pragma once
// How far apart two short words are, for the "did you mean" of a mistyped
// name: the optimal string alignment distance (a character put in, taken out
// or changed, or two neighbours swapped, each counting one).

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace quambo {

// Whether a and b differ by at most one slip, found in one walk (what the
// table below gives for a bound of 1, and the common question).
constexpr bool withinOneSlip(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (a.size() - b.size() > 1) return false;
  std::size_t i = 0;
  while (i < b.size() && a[i] == b[i]) ++i;
  if (i == b.size()) return true;  // equal, or one character more at the end
  if (a.size() != b.size()) return a.substr(i + 1) == b.substr(i);  // one put in
  if (a.substr(i + 1) == b.substr(i + 1)) return true;               // one changed
  return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] &&
         a.substr(i + 2) == b.substr(i + 2);  // two neighbours swapped
}

// The distance between a and b, counted up to `most`: any larger distance
// gives most + 1. Words longer than 31 characters are never close.
constexpr std::size_t editDistance(std::string_view a, std::string_view b, std::size_t most) {
  constexpr std::size_t kLongest = 31;
  if (a.size() > kLongest || b.size() > kLongest) return most + 1;
  const std::size_t apart = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
  if (apart > most) return most + 1;
  if (most == 1) return a == b ? 0 : withinOneSlip(a, b) ? 1 : 2;
  // Three rows of the table in turn: row i of the table is rows[i % 3]. A
  // row's cells are written before they are read, so they start unset.
  std::array<std::array<std::size_t, kLongest + 1>, 3> rows;  // NOLINT(*-member-init): see above
  for (std::size_t j = 0; j <= b.size(); ++j) rows[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    const auto& older = rows[(i + 1) % 3];  // row i - 2, read only when i > 1
    const auto& last = rows[(i + 2) % 3];   // row i - 1
    auto& row = rows[i % 3];
    row[0] = i;
    std::size_t least = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        row[j] = std::min(row[j], older[j - 2] + 1);
      least = std::min(least, row[j]);
    }
    if (least > most) return most + 1;  // no later row can come back below
  }
  return std::min(rows[a.size() % 3][b.size()], most + 1);
}

}  // namespace quambo
