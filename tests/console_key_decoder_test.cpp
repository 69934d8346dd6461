/*
 * Checks how terminal byte streams become the key codes of a PC keyboard, at two levels. The table
 * and the random-stream test push bytes through decode one at a time, with '|' playing the
 * timeout. The KeyQueueReading tests instead run nextKey against a scripted keyboard, which also
 * records the limit of each wait. At both levels an extended key is two ints, a 0 and then its
 * code, so {0, 72} in an expected list is one key press.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace quambo {
namespace {

// Feeds the bytes; each '|' stands for the short wait running out with nothing more.
std::vector<int> decode(const std::string& stream) {
  // A new decoder for each stream, so nothing pending leaks between cases. Bytes still pending at
  // the end are not delivered: "\x1b" alone gives no key, "\x1b|" gives 27.
  KeyDecoder decoder;
  std::deque<int> keys;
  for (const char c : stream) {
    if (c == '|') {
      decodeKeyTimeout(decoder, keys);
    } else {
      // Plain char may be signed: without the cast the byte 0xe9 could arrive as -23 instead of
      // 233.
      decodeKeyByte(decoder, static_cast<unsigned char>(c), keys);
    }
  }
  return {keys.begin(), keys.end()};
}

struct DecodeCase {
  const char* name;       // what the case shows
  std::string stream;     // the bytes, '|' for a timeout
  std::vector<int> keys;  // the keys readKey delivers
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of a dump of
// the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.name;
}

class KeyDecoderTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoderTable, DeliversKeysAsAPcKeyboard) {
  EXPECT_EQ(decode(GetParam().stream), GetParam().keys) << GetParam().name;
}

// The NUL case gives its length explicitly, because a string built from "\0" alone would be empty.
// Tests are named by index, since the case names hold spaces and punctuation that GoogleTest does
// not accept in a test name.
INSTANTIATE_TEST_SUITE_P(
    Streams, KeyDecoderTable,
    ::testing::Values(
        DecodeCase{"plain keys", "aZ 9", {'a', 'Z', ' ', '9'}},
        DecodeCase{"Enter is CR; Ctrl-Z and Ctrl-J are keys", "\r\x1a\n", {13, 26, 10}},
        DecodeCase{"Backspace sends DEL, delivered as 8", "\x7f\b", {8, 8}},
        DecodeCase{"a byte above 127 is a key", "\xe9", {0xe9}},
        DecodeCase{"NUL is Ctrl-@, an extended key", std::string("\0", 1), {0, 3}},
        DecodeCase{"lone Escape needs the wait", "\x1b", {}},
        DecodeCase{"lone Escape after the wait", "\x1b|", {27}},
        DecodeCase{"two Escapes", "\x1b\x1b|", {27, 27}},
        DecodeCase{"Escape then a key (Alt)", "\x1bx", {27, 'x'}},
        DecodeCase{"arrows", "\x1b[A\x1b[B\x1b[D\x1b[C", {0, 72, 0, 80, 0, 75, 0, 77}},
        DecodeCase{"application-mode arrows", "\x1bOA\x1bOD", {0, 72, 0, 75}},
        DecodeCase{"Home and End", "\x1b[H\x1b[F\x1bOH\x1bOF", {0, 71, 0, 79, 0, 71, 0, 79}},
        DecodeCase{"Home and End as numbers",
                   "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
                   {0, 71, 0, 79, 0, 71, 0, 79}},
        DecodeCase{"Insert, Delete, PgUp, PgDn",
                   "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
                   {0, 82, 0, 83, 0, 73, 0, 81}},
        DecodeCase{"F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {0, 59, 0, 60, 0, 61, 0, 62}},
        DecodeCase{"F5 to F10",
                   "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
                   {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
        DecodeCase{"F11 and F12", "\x1b[23~\x1b[24~", {0, 133, 0, 134}},
        DecodeCase{"Linux console F1 and F5", "\x1b[[A\x1b[[E", {0, 59, 0, 63}},
        DecodeCase{"modifiers are ignored", "\x1b[1;5A\x1b[3;2~\x1b[1;2P", {0, 72, 0, 83, 0, 59}},
        DecodeCase{"unknown sequences are dropped whole",
                   "\x1b[99~\x1b[Z\x1bOx"
                   "a",
                   {'a'}},
        DecodeCase{"a sequence cut off by the wait is the keys typed", "\x1b[|", {27, '['}},
        DecodeCase{"a control byte breaks a sequence off", "\x1b[1\r", {27, '[', '1', 13}},
        DecodeCase{"Escape inside a sequence starts a new one", "\x1b[\x1b[A", {27, '[', 0, 72}},
        DecodeCase{"an endless parameter run is dropped",
                   "\x1b[11111111111111111111~x",
                   {'1', '1', '1', '1', '1', '~', 'x'}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Any byte stream: every key is 0 to 255, and every 0 is followed by its code.
TEST(KeyDecoderStreams, ArbitraryBytesAlwaysGiveWellFormedKeys) {
  // The fixed seed gives the same streams on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  const std::string alphabet = "\x1b[O~;0123456789ABCDHFPQRSZ\r\n\x7f\x00\x1a|a\xff";
  for (int round = 0; round < 2000; ++round) {
    std::string stream;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) stream.push_back(alphabet[random() % alphabet.size()]);
    stream.push_back('|');  // the wait at the end finishes every sequence
    KeyDecoder decoder;
    const std::vector<int> keys = decode(stream);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_GE(keys[i], 0);
      ASSERT_LE(keys[i], 255);
      if (keys[i] == 0) {
        // Checked before the code is read: a 0 at the very end would otherwise index past the
        // vector.
        ASSERT_LT(i + 1, keys.size()) << "a 0 without its code";
        // Steps onto the code, and the loop's own increment then passes it. Without this the code
        // would be judged as a key of its own.
        ++i;
        ASSERT_GT(keys[i], 0);
      }
    }
  }
}

// nextKey over a scripted keyboard: each entry is what one wait brings ("" for
// the wait running out); after the script the keyboard has ended.
struct ScriptedKeyboard {
  explicit ScriptedKeyboard(std::vector<std::string> script) : waits(std::move(script)) {}
  std::vector<std::string> waits;
  std::size_t next = 0;
  std::vector<int> limits;  // the limit of every wait asked for

  // Plays the whole script through one queue, so a sequence may begin in one entry and finish in a
  // later one.
  std::vector<int> readAll() {
    KeyQueue queue;
    std::vector<int> keys;
    for (;;) {
      const int key = nextKey(
          queue,
          [&](int milliseconds) {
            limits.push_back(milliseconds);
            // at() throws if nextKey waits again after the script is used up, so a surplus wait
            // fails the test.
            const std::string& bytes = waits.at(next++);
            queue.feed(bytes);
            return !bytes.empty();
          },
          [&] { return next == waits.size(); });
      if (key == kEndOfInput) return keys;
      keys.push_back(key);
    }
  }
};

TEST(KeyQueueReading, EscapeAloneIsKnownByTheShortWaitRunningOut) {
  ScriptedKeyboard keyboard({"a\x1b", "", "b"});
  EXPECT_EQ(keyboard.readAll(), (std::vector<int>{'a', kKeyEscape, 'b'}));
  // 'a' is delivered without a second wait; only the pending Escape asks for the short one. Once
  // 'b' is taken the script has ended, so no fourth wait appears.
  EXPECT_EQ(keyboard.limits, (std::vector<int>{-1, kEscapeWaitMilliseconds, -1}));
}

TEST(KeyQueueReading, ASequenceSplitAcrossReadsIsOneKey) {
  ScriptedKeyboard keyboard({"\x1b", "[", "A", "\x1b[1", "5~"});
  // The last two entries join to "\x1b[15~", which is F5: four codes after F1, 63 in the table
  // above.
  EXPECT_EQ(keyboard.readAll(), (std::vector<int>{0, kScanUp, 0, kScanF1 + 4}));
}

TEST(KeyQueueReading, TheEndFinishesAPendingSequenceThenEndsTheKeys) {
  // No "" entry follows, so the pending Escape and '[' must be released by the end of input
  // itself, not by a timeout.
  ScriptedKeyboard keyboard({"x\x1b["});
  EXPECT_EQ(keyboard.readAll(), (std::vector<int>{'x', kKeyEscape, '['}));
}

}  // namespace
}  // namespace quambo
