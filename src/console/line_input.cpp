#include "console/line_input.h"

namespace quambo {
namespace {

constexpr int kKeyBackspace = 8;
constexpr int kByteDelete = 127;

// A byte that continues a UTF-8 character: deleted together with its first byte.
bool continuesCharacter(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Takes the last character off the line; false when the line is empty.
bool deleteLastCharacter(std::string& text) {
  if (text.empty()) return false;
  while (text.size() > 1 && continuesCharacter(text.back())) text.pop_back();
  text.pop_back();
  return true;
}

}  // namespace

LineStep editLine(LineEditor& editor, int key, bool ctrlZEndsInput, std::string& echo) {
  if (editor.takingScanCode) {
    editor.takingScanCode = false;  // the code of an extended key: no text
    if (key != kEndOfInput) return LineStep::Going;
  }
  switch (key) {
    case kEndOfInput:
      if (!editor.text.empty()) echo.push_back('\n');
      return LineStep::InputEnded;
    case kKeyEnter:
    case '\n':
      echo.push_back('\n');
      return LineStep::LineEnded;
    case kKeyBackspace:
    case kByteDelete:
      if (deleteLastCharacter(editor.text)) echo.append("\b \b");
      return LineStep::Going;
    case kKeyEscape:
      while (deleteLastCharacter(editor.text)) echo.append("\b \b");
      return LineStep::Going;
    case 0:
      editor.takingScanCode = true;
      return LineStep::Going;
    case kKeyCtrlZ:
      if (!ctrlZEndsInput) return LineStep::Going;
      if (!editor.text.empty()) echo.push_back('\n');
      return LineStep::InputEnded;
    default:
      break;
  }
  if (key < ' ' || key > 255) return LineStep::Going;  // other control keys are not text
  if (editor.text.size() >= kLongestLine) return LineStep::Going;
  editor.text.push_back(static_cast<char>(key));
  echo.push_back(static_cast<char>(key));
  return LineStep::Going;
}

LineStep takePipeByte(LineEditor& editor, int byte, bool ctrlZEndsInput) {
  if (byte == '\n' && !editor.text.empty() && editor.text.back() == '\r') editor.text.pop_back();
  if (byte == kEndOfInput || byte == '\n' || (byte == kKeyCtrlZ && ctrlZEndsInput)) {
    if (editor.text.size() > kLongestLine) editor.text.resize(kLongestLine);
    return byte == '\n' ? LineStep::LineEnded : LineStep::InputEnded;
  }
  // One byte more than is kept is held, so that a carriage return there can
  // still be dropped before the line feed.
  if (editor.text.size() > kLongestLine) {
    editor.text.back() = static_cast<char>(byte);
  } else {
    editor.text.push_back(static_cast<char>(byte));
  }
  return LineStep::Going;
}

}  // namespace quambo
