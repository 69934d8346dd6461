/*
 * Turns the outcome of checking sources against an exercise's tests into one string, as plain
 * text, TAP, JUnit XML, JSON or CSV. checkReport picks the form and walks the checks in their
 * order, and the builders append to one output string. checkAsJson goes the whole way from texts
 * to JSON, reading the exercise and checking the source itself. Test i of the exercise belongs to
 * outcome i of the check, and a check's tests are indexed only once its state is known to be
 * Checked. JSON, TAP, XML and CSV each have an escaping helper of their own.
 */
#include "exercise/report.h"

#include <cstdint>

#include "common/utf8.h"

namespace quambo {
namespace {

// Indexed with the high and then the low half of a byte, so 0x1B comes out as 1b in the escapes
// below.
constexpr char kHex[] = "0123456789abcdef";

// ---- JSON ----

// A JSON string: a UTF-8 character as it is, a control character escaped, and
// a byte that is no part of a character as the code point of its value.
void addJson(std::string& out, std::string_view text) {
  out += '"';
  // The first callback copies without escaping, so the quoting relies on quotes, backslashes and
  // control characters reaching the second one.
  forEachCharacter(
      text, [&](std::string_view character) { out += character; },
      [&](unsigned char c) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c == '\n') {
          out += "\\n";
        } else if (c == '\r') {
          out += "\\r";
        } else if (c == '\t') {
          out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
      });
  out += '"';
}

// Decides on the comma from the last character written: none right after '{', one otherwise. The
// object must therefore be opened before its first key, and `out` must not be empty. A brace
// inside a text value does no harm, since the value ends in its closing quote.
void addKey(std::string& out, std::string_view key) {
  if (out.back() != '{') out += ',';
  addJson(out, key);
  out += ':';
}

void addTextField(std::string& out, std::string_view key, std::string_view value) {
  addKey(out, key);
  addJson(out, value);
}

void addNumberField(std::string& out, std::string_view key, std::size_t value) {
  addKey(out, key);
  out += std::to_string(value);
}

// No line end follows the last line: "a" and "b" give "a\nb", and an empty list gives an empty
// string.
std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

// Why no test of a source ran, in one line.
std::string notRunReason(const SourceCheck& check) {
  // Meant for a check whose state is not Checked: anything but NotRead is reported as a failed
  // assembly. The text is not escaped here, so callers pass it through the escaping of their form.
  return check.state == SourceState::NotRead ? "the source cannot be read: " + check.problem
                                             : std::string("the source did not assemble");
}

// ---- one-line names ----

// A source's name on one line of a report: control characters escaped.
std::string oneLine(std::string_view text) {
  std::string line;
  for (const char c : text) {
    // Without the cast, where char is signed, the bytes of a UTF-8 character would be negative and
    // pass for control characters. As it is, bytes from 0x80 up are copied and a line end becomes
    // \x0a.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      line += "\\x";
      line += kHex[byte >> 4];
      line += kHex[byte & 15];
    } else {
      line += c;
    }
  }
  return line;
}

// ---- text ----

void addTextReport(std::string& out, const Exercise& exercise, const SourceCheck& check) {
  const std::string source = oneLine(check.sourceName);
  if (check.state != SourceState::Checked) {
    // One line stands for the whole source here, and its tests are not listed.
    out += source + ": " +
           (check.state == SourceState::NotRead ? "cannot be read: " + check.problem
                                                : std::string("did not assemble")) +
           "; no test run\n";
    return;
  }
  for (std::size_t i = 0; i < check.tests.size(); ++i) {
    const ExerciseTest& test = exercise.tests[i];
    const TestOutcome& outcome = check.tests[i];
    out += source + (outcome.passed ? ": passed: " : ": failed: ") + test.name;
    if (test.hidden) out += " (hidden)";
    out += '\n';
    // The differences would give away a hidden test's data, so such a test keeps to its passed or
    // failed line.
    if (outcome.passed || test.hidden) continue;
    for (const std::string& line : outcome.differences) out += "    " + line + "\n";
  }
  // Hidden tests count in both numbers.
  out += source + ": " + std::to_string(check.passedCount()) + " of " +
         std::to_string(check.tests.size()) + " tests passed\n";
}

// ---- TAP ----

// A TAP description: '#' would start a directive and '\' an escape.
std::string tapDescription(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '#' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// Walks the exercise's tests rather than the check's, so a source that did not run still gets one
// line per test, as the plan line requires. `number` is shared by all sources: with 3 tests, the
// second source's lines are numbered 4 to 6.
void addTapReport(std::string& out, const Exercise& exercise, const SourceCheck& check,
                  std::size_t& number) {
  for (std::size_t i = 0; i < exercise.tests.size(); ++i) {
    const ExerciseTest& test = exercise.tests[i];
    const bool ran = check.state == SourceState::Checked;
    const bool passed = ran && check.tests[i].passed;
    out += passed ? "ok " : "not ok ";
    // oneLine has to run first: the backslash it writes is then escaped in turn, so a tab in the
    // source name becomes \\x09, which a TAP reader shows as \x09.
    out += std::to_string(++number) + " - " +
           tapDescription(oneLine(check.sourceName) + ": " + test.name) + "\n";
    // A hidden test that ran gets no block. One that did not run does, because the reason speaks
    // of the source and not of the test.
    if (passed || (ran && test.hidden)) continue;
    // The YAML block of a failure; its strings are JSON's, which YAML reads.
    out += "  ---\n  message: ";
    if (!ran) {
      addJson(out, notRunReason(check));
    } else {
      const TestOutcome& outcome = check.tests[i];
      addJson(out, joinedLines(outcome.differences));
      // The two results are shown only when they differ. test.results is dereferenced without a
      // test, which relies on resultsDiffer being set only for a test that has expected results.
      if (outcome.resultsDiffer) {
        out += "\n  expected: ";
        addJson(out, *test.results);
        out += "\n  got: ";
        addJson(out, outcome.output);
      }
    }
    // The JSON strings above end without a line end, so it is written first, to put the closing
    // mark on a line of its own.
    out += "\n  ...\n";
  }
}

// ---- JUnit XML ----

// Text for XML: the five special characters as entities, and (in an
// attribute) line ends and tabs as character references. A character XML
// cannot hold, a control character or a byte that is no part of a UTF-8
// character, is written as \xNN.
std::string xml(std::string_view text, bool attribute) {
  std::string out;
  forEachCharacter(
      text, [&](std::string_view character) { out += character; },
      [&](unsigned char c) {
        switch (c) {
          case '&':
            out += "&amp;";
            break;
          case '<':
            out += "&lt;";
            break;
          case '>':
            out += "&gt;";
            break;
          case '"':
            out += "&quot;";
            break;
          case '\'':
            out += "&apos;";
            break;
          case '\n':
            // An XML parser turns a raw line end or tab in an attribute into a blank; a character
            // reference survives. In element text both can stay as they are.
            out += attribute ? "&#10;" : "\n";
            break;
          case '\t':
            out += attribute ? "&#9;" : "\t";
            break;
          default:
            // A carriage return has no case above and lands here, so it is written as \x0d in
            // attributes and text alike.
            if (c < 0x20 || c >= 0x7F) {
              out += "\\x";
              out += kHex[c >> 4];
              out += kHex[c & 15];
            } else {
              out += static_cast<char>(c);
            }
        }
      });
  return out;
}

// name="value", the value escaped, with a blank before it.
std::string attribute(std::string_view name, std::string_view value) {
  // The name is not escaped and must already be a valid XML name. The leading blank lets calls be
  // chained directly after an element's name.
  std::string text = " ";
  text += name;
  text += '=';
  text += '"';
  text += xml(value, true);
  text += '"';
  return text;
}

// Failures are tests that ran and did not pass; errors are tests that could not run.
std::string counts(std::size_t tests, std::size_t failures, std::size_t errors) {
  return attribute("tests", std::to_string(tests)) +
         attribute("failures", std::to_string(failures)) +
         attribute("errors", std::to_string(errors));
}

void addJunitSuite(std::string& out, const Exercise& exercise, const SourceCheck& check) {
  const bool ran = check.state == SourceState::Checked;
  const std::size_t tests = exercise.tests.size();
  // A source has failures or errors, not both: of 5 tests with 3 passed, 2 are failures and 0
  // errors; if the source did not assemble, 0 are failures and 5 errors.
  out += "  <testsuite" + attribute("name", check.sourceName) +
         counts(tests, ran ? tests - check.passedCount() : 0, ran ? 0 : tests) + ">\n";
  for (std::size_t i = 0; i < tests; ++i) {
    const ExerciseTest& test = exercise.tests[i];
    out +=
        "    <testcase" + attribute("classname", check.sourceName) + attribute("name", test.name);
    if (ran && check.tests[i].passed) {
      out += "/>\n";
      continue;
    }
    out += ">\n";
    if (!ran) {
      // The short reason goes into the attribute and the full diagnostics into the element's text,
      // where their line ends are kept.
      out += "      <error" +
             attribute("type", check.state == SourceState::NotRead ? "read" : "assembly") +
             attribute("message", notRunReason(check)) + ">" + xml(check.diagnostics, false) +
             "</error>\n";
    } else if (test.hidden) {
      // A fixed message and no body, so nothing of the hidden test gets out.
      out += "      <failure" + attribute("type", "failed") +
             attribute("message", "a hidden test failed") + "/>\n";
    } else {
      const std::vector<std::string>& lines = check.tests[i].differences;
      // The message is the second line of the differences, or empty when there are fewer than two;
      // the body holds them all.
      out += "      <failure" + attribute("type", "failed") +
             attribute("message", lines.size() > 1 ? lines[1] : "") + ">" +
             xml(joinedLines(lines), false) + "</failure>\n";
    }
    out += "    </testcase>\n";
  }
  out += "  </testsuite>\n";
}

// ---- CSV ----

// A CSV field, quoted (its quotes doubled) when it holds a comma, a quote or a line end.
std::string csvField(std::string_view text) {
  if (text.find_first_of(",\r\n") == std::string_view::npos &&
      text.find('"') == std::string_view::npos)
    return std::string(text);
  // The parentheses matter: braces would make a string of two characters, the first with the value
  // 1. As an example of the quoting, a,"b" becomes "a,""b""".
  std::string field(1, '"');
  for (const char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

}  // namespace

std::string jsonReport(const Exercise& exercise, const SourceCheck& check) {
  const bool ran = check.state == SourceState::Checked;
  std::string out = "{";
  addKey(out, "tests");
  out += '[';
  for (std::size_t i = 0; i < exercise.tests.size(); ++i) {
    const ExerciseTest& test = exercise.tests[i];
    const bool passed = ran && check.tests[i].passed;
    // addKey sets the commas between fields only; those between array elements are set here.
    if (i > 0) out += ',';
    out += '{';
    addTextField(out, "name", test.name);
    // Each test is worth one point, so the report's total score further down is simply the number
    // of passed tests.
    addNumberField(out, "score", passed ? 1 : 0);
    addNumberField(out, "max_score", 1);
    addTextField(out, "status", passed ? "passed" : "failed");
    addTextField(out, "output",
                 !ran                    ? notRunReason(check)
                 : passed || test.hidden ? std::string()
                                         : joinedLines(check.tests[i].differences));
    addKey(out, "extra_data");
    out += '{';
    addKey(out, "hidden");
    out += test.hidden ? "true" : "false";
    // Only a visible test that ran has its data and results shown; otherwise `hidden` is the one
    // key in this object.
    if (ran && !test.hidden) {
      const TestOutcome& outcome = check.tests[i];
      addTextField(out, "data", test.data);
      // null tells a test without expected results from one that expects empty output, which is
      // written as "".
      addKey(out, "expected");
      if (test.results)
        addJson(out, *test.results);
      else
        out += "null";
      addTextField(out, "actual", outcome.output);
      // An empty stop report is written as "halt", so the field is not blank.
      addTextField(out, "stop", outcome.stopReport.empty() ? "halt" : outcome.stopReport);
    }
    out += "}}";
  }
  out += ']';
  addNumberField(out, "score", check.passedCount());
  // The reason and the diagnostics are joined by a line end only when both are there, so neither
  // alone gets a stray one. A source that ran can still have diagnostics here.
  std::string output = ran ? std::string() : notRunReason(check);
  if (!output.empty() && !check.diagnostics.empty()) output += '\n';
  addTextField(out, "output", output + check.diagnostics);
  addKey(out, "extra_data");
  out += '{';
  addTextField(out, "source", check.sourceName);
  addTextField(out, "exercise", exercise.title);
  addKey(out, "assembled");
  out += ran ? "true" : "false";
  addNumberField(out, "tests_passed", check.passedCount());
  addNumberField(out, "tests_run", ran ? check.tests.size() : 0);
  // The only raw line end of the report: those inside strings are escaped, which keeps each source
  // on one line.
  out += "}}\n";
  return out;
}

std::string checkReport(ReportForm form, const Exercise& exercise,
                        const std::vector<SourceCheck>& checks) {
  std::string out;
  switch (form) {
    case ReportForm::Text:
      for (const SourceCheck& check : checks) addTextReport(out, exercise, check);
      break;
    case ReportForm::Tap: {
      // The plan counts every test of every source, run or not: 3 tests and 2 sources give 1..6.
      out = "TAP version 14\n1.." + std::to_string(exercise.tests.size() * checks.size()) + "\n";
      std::size_t number = 0;
      for (const SourceCheck& check : checks) addTapReport(out, exercise, check, number);
      break;
    }
    case ReportForm::Junit: {
      // The totals stand in the opening tag, so they are summed before any suite is written, by
      // the same rule addJunitSuite uses for its own counts.
      std::size_t failures = 0;
      std::size_t errors = 0;
      for (const SourceCheck& check : checks) {
        if (check.state == SourceState::Checked)
          failures += check.tests.size() - check.passedCount();
        else
          errors += exercise.tests.size();
      }
      out = R"(<?xml version="1.0" encoding="UTF-8"?>)"
            "\n<testsuites" +
            attribute("name", exercise.title) +
            counts(exercise.tests.size() * checks.size(), failures, errors) + ">\n";
      for (const SourceCheck& check : checks) addJunitSuite(out, exercise, check);
      out += "</testsuites>\n";
      break;
    }
    case ReportForm::Json:
      for (const SourceCheck& check : checks) out += jsonReport(exercise, check);
      break;
    case ReportForm::Csv:
      out = "name,passed,run,assembled\n";
      for (const SourceCheck& check : checks) {
        const bool ran = check.state == SourceState::Checked;
        // Only the name can hold a comma or quote, so it alone goes through csvField.
        out += csvField(check.sourceName) + "," + std::to_string(check.passedCount()) + "," +
               std::to_string(ran ? check.tests.size() : 0) + "," + (ran ? "yes" : "no") + "\n";
      }
      break;
  }
  return out;
}

std::string checkAsJson(std::string_view exerciseText, std::string_view exerciseName,
                        std::string_view sourceName, std::string_view sourceText) {
  const ExerciseReading reading = readExercise(exerciseText, exerciseName);
  // A non-empty error means there is no exercise to check, so the source is not looked at.
  if (!reading.error.empty()) {
    std::string out = "{";
    addTextField(out, "error", reading.error);
    return out + "}\n";
  }
  return jsonReport(reading.exercise, checkSource(reading.exercise, sourceName, sourceText));
}

std::string exerciseFieldsAsJson(std::string_view exerciseText, std::string_view exerciseName) {
  const ExerciseReading reading = readExercise(exerciseText, exerciseName);
  // The same four keys are written either way. After a failed reading the texts are blanked,
  // whatever the reading left in them.
  const bool read = reading.error.empty();
  std::string out = "{";
  addTextField(out, "title", read ? reading.exercise.title : "");
  addTextField(out, "statement", read ? reading.exercise.statement : "");
  addTextField(out, "starter", read ? reading.exercise.starter : "");
  addTextField(out, "error", reading.error);
  return out + "}\n";
}

}  // namespace quambo
