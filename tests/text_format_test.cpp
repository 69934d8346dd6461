// The number forms and the line builder every output is made with.
#include "common/text_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace quambo {
namespace {

TEST(TextFormat, ByteFormsAtTheirEdges) {
  struct Case {
    int value;            // the byte
    const char* hex;      // hexByte
    const char* decimal;  // decimalField
    const char* binary;   // binaryByte
  };
  const Case cases[] = {
      {0, "00", "   0", "00000000"},   {9, "09", "   9", "00001001"},
      {10, "0A", "  10", "00001010"},  {99, "63", "  99", "01100011"},
      {100, "64", " 100", "01100100"}, {127, "7F", " 127", "01111111"},
      {128, "80", " 128", "10000000"}, {255, "FF", " 255", "11111111"},
  };
  for (const Case& c : cases) {
    const auto byte = static_cast<std::uint8_t>(c.value);
    EXPECT_EQ(hexByte(byte), c.hex) << c.value;
    EXPECT_EQ(decimalField(byte), c.decimal) << c.value;
    EXPECT_EQ(binaryByte(byte), c.binary) << c.value;
  }
}

TEST(TextFormat, HexDigitsAreTheSixteenInEitherCaseAndNothingBeside) {
  std::string digits;
  for (int c = -1; c < 256; ++c)
    if (isHexDigit(c)) digits.push_back(static_cast<char>(c));
  EXPECT_EQ(digits, "0123456789ABCDEFabcdef");
  const std::string lower = "0123456789abcdef";
  for (int value = 0; value < 16; ++value) {
    EXPECT_EQ(hexDigitValue(kHexDigits[static_cast<std::size_t>(value)]), value);
    EXPECT_EQ(hexDigitValue(lower[static_cast<std::size_t>(value)]), value);
  }
  EXPECT_FALSE(isHexDigit(static_cast<char>(0xC1)));  // a byte above 127 read as a signed char
}

TEST(TextLine, RightAlignsSignedNumbersAndGrowsPastANarrowWidth) {
  TextLine line;
  line.addRightAligned(-128, 5);
  line.add('|');
  line.addRightAligned(7, 3);
  line.add('|');
  line.addRightAligned(12345, 3);
  line.add("|end");
  EXPECT_EQ(line.view(), " -128|  7|12345|end");
  line.clear();
  EXPECT_EQ(line.view(), "");
}

TEST(DecimalText, DigitsWithASignAtTheEdgesOfTheRange) {
  struct Case {
    std::int64_t value;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {255, "255"},
      {-128, "-128"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalText(c.value).view(), c.text) << c.value;
}

// A line never grows past its capacity: in a build with checks on, a
// character too many stops the program; without them it is dropped and the
// line keeps its first kCapacity characters.
TEST(TextLine, ACharacterPastTheCapacityIsNeverStored) {
  TextLine line;
  const std::string full(TextLine::kCapacity, 'x');
  line.add(full);
#ifdef NDEBUG
  line.add("yz");
  line.addRightAligned(5, 3);
  EXPECT_EQ(line.view(), full);
#else
  EXPECT_DEATH(line.add('y'), "longer than its capacity");
#endif
}

}  // namespace
}  // namespace quambo
