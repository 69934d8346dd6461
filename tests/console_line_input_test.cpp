#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/line_input.h"

namespace quambo {
namespace {

// Keys typed at a terminal, as readKey delivers them.
struct EditCase {
  const char* name;       // what the case shows
  std::vector<int> keys;  // the keys, the last one ends the line or the input
  bool ctrlZEndsInput;    // the console's setting
  std::string text;       // the line that results
  std::string echo;       // what the screen is sent
  LineStep step;          // how the last key ended it
};

void PrintTo(const EditCase& c, std::ostream* out) {
  *out << c.name;
}

class LineEditorTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditorTable, EditsAndEchoesTheLine) {
  const EditCase& c = GetParam();
  std::size_t taken = 0;
  std::string echo;
  std::string text;
  const LineStep step = readTypedLine(
      text, c.ctrlZEndsInput, [&] { return taken < c.keys.size() ? c.keys[taken++] : kEndOfInput; },
      [&](std::string_view shown) { echo.append(shown); });
  EXPECT_EQ(taken, c.keys.size()) << c.name << ": the line ended early or late";
  EXPECT_EQ(step, c.step) << c.name;
  EXPECT_EQ(text, c.text) << c.name;
  EXPECT_EQ(echo, c.echo) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditorTable,
    ::testing::Values(
        EditCase{"Enter ends the line", {'a', 'b', 13}, true, "ab", "ab\n", LineStep::LineEnded},
        EditCase{"Backspace as 8 and as 127",
                 {'a', 'b', 'c', 8, 127, 'x', 13},
                 true,
                 "ax",
                 "abc\b \b\b \bx\n",
                 LineStep::LineEnded},
        EditCase{"Backspace on an empty line does nothing",
                 {8, 'a', 13},
                 true,
                 "a",
                 "a\n",
                 LineStep::LineEnded},
        EditCase{"Escape clears the line",
                 {'a', 'b', 27, 'c', 13},
                 true,
                 "c",
                 "ab\b \b\b \bc\n",
                 LineStep::LineEnded},
        EditCase{"Backspace takes a whole UTF-8 character",
                 {'a', 0xc3, 0xa9, 8, 13},
                 true,
                 "a",
                 "a\xc3\xa9\b \b\n",
                 LineStep::LineEnded},
        EditCase{"extended keys and other control keys are no text",
                 {'a', 0, 72, 0, 75, 9, 1, 'b', 13},
                 true,
                 "ab",
                 "ab\n",
                 LineStep::LineEnded},
        EditCase{"Ctrl-Z ends the input, the line still delivered",
                 {'a', 'b', 26},
                 true,
                 "ab",
                 "ab\n",
                 LineStep::InputEnded},
        EditCase{
            "Ctrl-Z on an empty line echoes nothing", {26}, true, "", "", LineStep::InputEnded},
        EditCase{"Ctrl-Z is ignored when it does not end the input",
                 {'a', 26, 'b', 13},
                 false,
                 "ab",
                 "ab\n",
                 LineStep::LineEnded},
        EditCase{
            "the end of the stream", {'a', kEndOfInput}, true, "a", "a\n", LineStep::InputEnded}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Bytes of a pipe through the line buffer, as readLine and readLineChar take them.
class PipeLines {
 public:
  PipeLines(std::string bytes, bool ctrlZEndsInput)
      : bytes_(std::move(bytes)), ctrlZEndsInput_(ctrlZEndsInput) {}
  std::optional<std::string> readLine() {
    return takeRestOfLine(buffer_, [this](std::string& text) { return load(text); });
  }
  int readLineChar() {
    return takeLineChar(buffer_, [this](std::string& text) { return load(text); });
  }
  void skipLine() { dropRestOfLine(buffer_); }

 private:
  LineStep load(std::string& text) {
    LineEditor editor;
    LineStep step = LineStep::Going;
    while (step == LineStep::Going) {
      const int byte =
          position_ < bytes_.size() ? static_cast<unsigned char>(bytes_[position_++]) : kEndOfInput;
      step = takePipeByte(editor, byte, ctrlZEndsInput_);
    }
    text = editor.text;
    return step;
  }
  std::string bytes_;
  std::size_t position_ = 0;
  bool ctrlZEndsInput_;
  LineBuffer buffer_;
};

TEST(PipeLineInput, LinesEndAtLineFeedsWithoutTheirCarriageReturn) {
  PipeLines lines("one\r\n\ntw\ro\r\nlast", false);
  EXPECT_EQ(lines.readLine(), "one");
  EXPECT_EQ(lines.readLine(), "");
  EXPECT_EQ(lines.readLine(), "tw\ro");  // only a CR just before the line feed goes
  EXPECT_EQ(lines.readLine(), "last");   // a last line without a line end
  EXPECT_EQ(lines.readLine(), std::nullopt);
  EXPECT_EQ(lines.readLineChar(), kEndOfInput);
}

TEST(PipeLineInput, CharactersOneByOneWithTheLineEndAsNewline) {
  PipeLines lines("ab\ncd\nef\n", false);
  EXPECT_EQ(lines.readLineChar(), 'a');
  EXPECT_EQ(lines.readLineChar(), 'b');
  EXPECT_EQ(lines.readLineChar(), '\n');
  EXPECT_EQ(lines.readLineChar(), 'c');
  lines.skipLine();  // drops "d" and the line end
  lines.skipLine();  // nothing of "ef" taken yet: a second skip drops nothing more
  EXPECT_EQ(lines.readLine(), "ef");
}

TEST(PipeLineInput, RestOfAPartlyTakenLine) {
  PipeLines lines("xyz\n", false);
  EXPECT_EQ(lines.readLineChar(), 'x');
  EXPECT_EQ(lines.readLine(), "yz");
  EXPECT_EQ(lines.readLine(), std::nullopt);
}

TEST(PipeLineInput, CtrlZEndsTheInputWhenAsked) {
  PipeLines ended(
      "ab\x1a"
      "cd\n",
      true);
  EXPECT_EQ(ended.readLine(), "ab");
  EXPECT_EQ(ended.readLine(), std::nullopt);
  PipeLines atStart(
      "\x1a"
      "cd\n",
      true);
  EXPECT_EQ(atStart.readLineChar(), kEndOfInput);
  PipeLines kept(
      "ab\x1a"
      "cd\n",
      false);
  EXPECT_EQ(kept.readLine(),
            "ab\x1a"
            "cd");
}

// An endless line keeps its first kLongestLine characters; the rest is dropped
// as it comes, the line end (and a carriage return before it) still seen.
TEST(LongLines, AreKeptToTheLongestLineFromAPipeAndFromTheKeyboard) {
  const std::string kept(kLongestLine, 'k');
  const std::string dropped(3 * kLongestLine, 'd');
  for (const char* end : {"\r\n", "\n", ""}) {
    PipeLines lines(kept + dropped + end + "next\n", false);
    EXPECT_EQ(lines.readLine(), kept) << "line end " << end;
    EXPECT_EQ(lines.readLine(), *end != 0 ? std::optional<std::string>("next") : std::nullopt);
  }
  PipeLines oneOver(kept + "\r\n", false);  // the carriage return just past the limit
  EXPECT_EQ(oneOver.readLine(), kept);

  std::size_t taken = 0;
  std::string echo;
  std::string text;
  const std::string typed = kept + "dd";
  readTypedLine(
      text, false, [&] { return taken < typed.size() ? typed[taken++] : int{kKeyEnter}; },
      [&](std::string_view shown) { echo.append(shown); });
  EXPECT_EQ(text, kept);
  EXPECT_EQ(echo, kept + "\n");  // keys beyond the limit are not shown either
}

}  // namespace
}  // namespace quambo
