#pragma once
// The messages of an assembly on standard error, in the form compilers use:
//
//   prog.asm:12:13: error: LOPP not defined
//      12 |         BRN     LOPP
//         |                 ^~~~
//
// each with the source line and a caret under the field it concerns, the
// notes after it and the warnings among them, in source order (line, then
// column; a name never defined at its first use), and a last line with their
// number and the listing's name. Coloured as compilers colour theirs when
// asked; the escape sequences come from the console module.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/diagnostics.h"
#include "common/command_options.h"

namespace quambo {

class Console;

// Whether the diagnostics are coloured: as chosen, and for Auto when standard
// error is a terminal, NO_COLOR is unset (or empty) and TERM is not "dumb".
bool diagnosticsInColour(ColourChoice choice);

class StandardErrorDiagnostics final : public DiagnosticSink {
 public:
  // `colour`: with escape sequences; `descriptor`: where they go, standard
  // error but for the fuzzer.
  StandardErrorDiagnostics(std::string_view sourceName, Console& console, bool colour,
                           int descriptor = 2)
      : sourceName_(sourceName), console_(console), colour_(colour), descriptor_(descriptor) {}

  void report(const Diagnostic& diagnostic) override;
  // Writes every message, in source order, and "quambo: N errors, M warnings;
  // see LISTING"; nothing when there was none.
  void finish(std::string_view listingName);
  // The same lines as text, coloured or not; with no listing name the last
  // line names none ("quambo: 2 errors").
  std::string text(std::string_view listingName, bool colour);

 private:
  // Characters kept in strings_: where they start, and how many.
  struct Kept {
    std::size_t offset = 0;
    std::uint32_t length = 0;
  };
  // A message as reported, its strings kept.
  struct Message {
    Severity severity = Severity::Error;  // what kind
    std::int64_t line = 0;                // its place: the line,
    int column = 1;                       // the column
    int length = 0;                       // and the field's characters
    Kept text;                            // the line's text; empty when it is not shown
    Kept message;                         // the message
  };
  // An error or a warning and the notes after it, which keep together.
  struct Group {
    std::size_t first = 0;  // its first message in messages_
    std::size_t end = 0;    // one past its last
  };

  Kept keep(std::string_view text);
  // The lines, sorted; written to `descriptor` as they grow and "" returned,
  // or returned whole when it is -1.
  std::string render(std::string_view listingName, bool colour, int descriptor);
  std::string_view kept(Kept where) const { return {strings_.data() + where.offset, where.length}; }
  void writeMessage(const Message& message, bool withLine, bool colour, std::string& out) const;
  void writeSourceLine(const Message& message, bool colour, std::string& out) const;

  std::string sourceName_;         // the source name as typed, first on every line
  Console& console_;               // flushed before the first line, so the screen keeps its order
  bool colour_;                    // escape sequences for the colours
  int descriptor_;                 // where the lines are written
  std::vector<Message> messages_;  // in the order reported
  std::string strings_;            // the lines' texts and the messages, one after another
  std::vector<Group> groups_;      // in the order reported
  std::int64_t errors_ = 0;        // errors reported
  std::int64_t warningCount_ = 0;  // warnings reported
};

}  // namespace quambo
