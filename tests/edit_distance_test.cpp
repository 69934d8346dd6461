// The distance behind "did you mean": a slip of one character (put in, left
// out, changed, or two neighbours swapped) is 1; farther words are cut off at
// the bound asked for.
#include "common/edit_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace quambo {
namespace {

TEST(EditDistance, CountsEachSlipOnceAndStopsAtTheBound) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t most;
    std::size_t distance;  // as editDistance gives it: at most most + 1
  };
  const Case cases[] = {
      {"INC", "INC", 1, 0},         {"INCC", "INC", 1, 1},         {"INC", "INCC", 1, 1},
      {"LDA", "LDX", 1, 1},         {"ICN", "INC", 1, 1},          {"-run", "--run", 2, 1},
      {"--rnu", "--run", 2, 1},     {"ABC", "CBA", 3, 2},          {"kitten", "sitting", 3, 3},
      {"kitten", "sitting", 2, 3},  {"LOOP", "INC", 1, 2},         {"", "AB", 2, 2},
      {"", "", 0, 0},               {"X", "Y", 0, 1},              {"ABCD", "BADC", 2, 2},
      // One row already past the bound cannot come back below it.
      {"AXXXXXXA", "ABBBBBBA", 2, 3},
      {"ABCD", "ABDC", 1, 1},       {"AB", "BA", 1, 1},            {"ABC", "BCA", 1, 2},
      {"ABCD", "AXCY", 1, 2},       {"ABC", "AXBC", 1, 1},         {"ABC", "XABC", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(c.distance, editDistance(c.a, c.b, c.most));
    EXPECT_EQ(c.distance, editDistance(c.b, c.a, c.most));
  }
  const std::string longWord(32, 'A');
  EXPECT_EQ(2u, editDistance(longWord, longWord, 1));  // too long to be close
  static_assert(editDistance("HLT", "HTL", 1) == 1);
}

// A bound of 1 is answered by one walk instead of the table: both agree.
TEST(EditDistance, TheOneSlipWalkAgreesWithTheTable) {
  std::mt19937 random(7);
  const auto word = [&] {
    std::string text(random() % 5, 'A');
    for (char& c : text) c = static_cast<char>('A' + random() % 3);
    return text;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string a = word();
    const std::string b = word();
    SCOPED_TRACE(a + " / " + b);
    EXPECT_EQ(std::min<std::size_t>(editDistance(a, b, 2), 2), editDistance(a, b, 1));
  }
}

}  // namespace
}  // namespace quambo
