#include "driver/diagnostics.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "console/screen_writer.h"
#include "driver/standard_streams.h"

namespace quambo {
namespace {

constexpr std::size_t kWriteSize = 1 << 16;  // bytes written in one piece
constexpr int kTabStop = 8;                  // a tab in a source line moves to the next multiple
constexpr int kLineNumberWidth = 5;          // the line number before " | ", at least

// "1 error", "2 warnings".
std::string counted(std::int64_t count, std::string_view what) {
  std::string text = std::to_string(count) + " " + std::string(what);
  if (count != 1) text += 's';
  return text;
}

// A source line as shown under a message: a tab as blanks up to the next tab
// stop, another control character (an escape among them) as a blank, and
// where each byte's character starts on the screen (`starts`, one more for the
// end). A byte that continues a UTF-8 character takes no column.
std::string shownLine(std::string_view text, std::vector<int>& starts) {
  std::string shown;
  starts.assign(text.size() + 1, 0);
  int column = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    starts[i] = column;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t') {
      const int next = (column / kTabStop + 1) * kTabStop;
      shown.append(static_cast<std::size_t>(next - column), ' ');
      column = next;
    } else if (c < ' ' || c == 127) {
      shown += ' ';
      ++column;
    } else {
      shown += static_cast<char>(c);
      if ((c & 0xC0) != 0x80) ++column;
    }
  }
  starts[text.size()] = column;
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

}  // namespace

bool diagnosticsInColour(ColourChoice choice) {
  if (choice != ColourChoice::Auto) return choice == ColourChoice::Always;
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return ::isatty(kStandardError) == 1;
}

void StandardErrorDiagnostics::report(const Diagnostic& diagnostic) {
  if (diagnostic.severity == Severity::Note) {
    if (groups_.empty()) return;  // a note belongs to a message before it
  } else {
    if (diagnostic.severity == Severity::Error) {
      ++errors_;
    } else {
      ++warningCount_;
    }
    groups_.push_back(Group{messages_.size(), messages_.size()});
  }
  const SourcePlace& place = diagnostic.place;
  // A line's text is kept once for the messages that follow each other on it.
  Kept text;
  if (!messages_.empty() && messages_.back().line == place.line &&
      kept(messages_.back().text) == place.text) {
    text = messages_.back().text;
  } else {
    text = keep(place.text);
  }
  messages_.push_back(Message{diagnostic.severity, place.line, place.column, place.length, text,
                              keep(diagnostic.message)});
  groups_.back().end = messages_.size();
}

StandardErrorDiagnostics::Kept StandardErrorDiagnostics::keep(std::string_view text) {
  const Kept where{strings_.size(), static_cast<std::uint32_t>(text.size())};
  strings_.append(text);
  return where;
}

void StandardErrorDiagnostics::finish(std::string_view listingName) {
  if (groups_.empty()) return;
  console_.flush();
  render(listingName, colour_, descriptor_);
}

std::string StandardErrorDiagnostics::text(std::string_view listingName, bool colour) {
  return groups_.empty() ? std::string() : render(listingName, colour, -1);
}

std::string StandardErrorDiagnostics::render(std::string_view listingName, bool colour,
                                             int descriptor) {
  // Source order: line, then column; a group keeps the order it was reported in otherwise.
  std::stable_sort(groups_.begin(), groups_.end(), [this](const Group& a, const Group& b) {
    const Message& x = messages_[a.first];
    const Message& y = messages_[b.first];
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  });
  std::string out;
  for (const Group& group : groups_) {
    // A note shows its line only where it points elsewhere than the message before it.
    const Message* shown = nullptr;
    for (std::size_t i = group.first; i < group.end; ++i) {
      const Message& message = messages_[i];
      const bool withLine =
          message.text.length != 0 &&
          (shown == nullptr || shown->line != message.line || shown->column != message.column);
      writeMessage(message, withLine, colour, out);
      if (withLine || shown == nullptr) shown = &message;
    }
    if (descriptor >= 0 && out.size() >= kWriteSize) {
      writeToStream(descriptor, out);
      out.clear();
    }
  }
  out += "quambo: ";
  if (errors_ > 0) {
    out += counted(errors_, "error");
    if (warningCount_ > 0) out += ", " + counted(warningCount_, "warning");
    if (!listingName.empty()) {
      out += "; see ";
      out += listingName == "-" ? std::string_view("the listing on standard output") : listingName;
    }
  } else {
    out += counted(warningCount_, "warning");
  }
  out += '\n';
  if (descriptor < 0) return out;
  writeToStream(descriptor, out);
  return {};
}

void StandardErrorDiagnostics::writeMessage(const Message& message, bool withLine, bool colour,
                                            std::string& out) const {
  const std::string place =
      sourceName_ + ":" + std::to_string(message.line) + ":" + std::to_string(message.column) + ":";
  const std::string_view label = message.severity == Severity::Error     ? "error:"
                                 : message.severity == Severity::Warning ? "warning:"
                                                                         : "note:";
  if (colour) {
    appendStyled(out, place, TextStyle::Bold);
    out += ' ';
    appendStyled(out, label,
                 message.severity == Severity::Error     ? TextStyle::BoldRed
                 : message.severity == Severity::Warning ? TextStyle::BoldMagenta
                                                         : TextStyle::BoldCyan);
    out += ' ';
    if (message.severity == Severity::Note)
      out += kept(message.message);
    else
      appendStyled(out, kept(message.message), TextStyle::Bold);
  } else {
    out += place;
    out += ' ';
    out += label;
    out += ' ';
    out += kept(message.message);
  }
  out += '\n';
  if (withLine) writeSourceLine(message, colour, out);
}

// "   12 |         BRN     LOPP" and under it "      |                 ^~~~".
void StandardErrorDiagnostics::writeSourceLine(const Message& message, bool colour,
                                               std::string& out) const {
  std::vector<int> starts;
  const std::string shown = shownLine(kept(message.text), starts);
  const std::string number = std::to_string(message.line);
  const std::size_t width = std::max<std::size_t>(kLineNumberWidth, number.size());
  out.append(width - number.size(), ' ');
  out += number;
  out += " |";
  if (!shown.empty()) {
    out += ' ';
    out += shown;
  }
  out += '\n';
  // The field's first and last byte, and where they are on the screen; a field
  // past the line's end (its appended blank) stands after the last character.
  const auto size = static_cast<int>(message.text.length);
  const auto screenColumn = [&](int byte) {
    return byte <= size ? starts[static_cast<std::size_t>(byte)] : starts.back() + (byte - size);
  };
  const int first = message.column - 1;
  const int caret = screenColumn(first);
  const int end = std::max(caret + 1, screenColumn(first + std::max(message.length, 1)));
  std::string marks(static_cast<std::size_t>(end - caret), '~');
  marks[0] = '^';
  out.append(width, ' ');
  out += " | ";
  out.append(static_cast<std::size_t>(caret), ' ');
  if (colour)
    appendStyled(out, marks, TextStyle::BoldGreen);
  else
    out += marks;
  out += '\n';
}

}  // namespace quambo
