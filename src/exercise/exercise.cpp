// The exercise file: TOML read with toml++, then every key taken by a table of
// the keys each level allows, each with its type and range checked. The
// first error found ends the reading; its place is the key's (an unknown or
// misplaced key), the value's (a wrong type or range) or the table's (a key
// that is missing).

#include "exercise/exercise.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/edit_distance.h"
#include "common/text_files.h"
#include "driver/command_line.h"

// Only the parser is needed: no TOML is written. A build without toml++
// (the program alone, on a machine that lacks it) reads no exercise.
#if QUAMBO_WITH_TOML
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>
#endif

namespace quambo {
namespace {

// The ways a run may end, in the order of ExpectedStop.
struct StopNames {
  ExpectedStop stop;
  std::string_view name;  // as the file writes it
  std::string_view text;  // as a report says it, after "expected"
};
// expectedStopName and expectedStopText index this table by the enumerator's value, so a new
// ExpectedStop needs its row here at the same position.
constexpr StopNames kStops[] = {
    {ExpectedStop::Halt, "halt", "a halt"},
    {ExpectedStop::NoMoreData, "no-more-data", "No more data"},
    {ExpectedStop::InvalidData, "invalid-data", "Invalid data"},
    {ExpectedStop::IllegalOpcode, "illegal-opcode", "Illegal opcode"},
    {ExpectedStop::StepLimit, "step-limit", "Step limit reached"},
};
// Runs at compile time for the assertion below, so swapping two rows stops the build instead of
// giving a stop another one's name. It looks at the rows present: an enumerator added at the end
// of ExpectedStop has to be given its row by hand.
constexpr bool stopsInOrder() {
  for (std::size_t i = 0; i < std::size(kStops); ++i)
    if (static_cast<std::size_t>(kStops[i].stop) != i) return false;
  return true;
}
static_assert(stopsInOrder(), "row i of kStops is ExpectedStop i");

#if QUAMBO_WITH_TOML
// Fits in a signed 64-bit integer. Reader::number compares its upper limit with this value to
// print "10^18" in place of nineteen digits.
constexpr std::int64_t kMostSteps = 1'000'000'000'000'000'000;  // 10^18, as --max-steps

// The error's message, with the place, once found.
struct Fault {
  toml::source_position where;  // line and column, 1-based
  std::string message;          // what is wrong
};

// The keys a level allows, for the unknown-key check and its "did you mean".
constexpr std::string_view kTopKeys[] = {"title",    "statement", "starter",
                                         "switches", "max_steps", "test"};
// A key has to be both listed here and read in takeTest: one that is listed but not read would be
// accepted without effect, and one that is read but not listed would be refused as unknown first.
constexpr std::string_view kTestKeys[] = {"name", "data", "data_file", "results", "status", "a",
                                          "x",    "sp",   "memory",    "compare", "hidden"};

std::string inQuotes(std::string_view text) {
  return "'" + std::string(text) + "'";
}

// "a string", "an integer": what a value is, for the type errors.
std::string_view kindOf(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "a table";
    case toml::node_type::array:
      return "an array";
    case toml::node_type::string:
      return "a string";
    case toml::node_type::integer:
      return "an integer";
    case toml::node_type::floating_point:
      return "a number with a fraction";
    case toml::node_type::boolean:
      return "true or false";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time:
      return "a date or time";
    case toml::node_type::none:
      break;
  }
  // Reached for a node of type none, which the switch leaves with a break.
  return "nothing";
}

// Reads one level's keys; the first fault is kept and the rest is skipped.
class Reader {
 public:
  // Keeps a view of the name, so the characters must outlive the reader; in readExercise they
  // belong to the caller.
  explicit Reader(std::string_view fileName) : fileName_(fileName) {}

  bool failed() const { return fault_.has_value(); }
  // Dereferences the optional without a check: call it after failed() has returned true.
  const Fault& fault() const { return *fault_; }

  // Later calls do nothing once a fault is held. That lets callers read several keys in a row and
  // test failed() once afterwards, and the error reported is still the first one met. Of the
  // region, just the beginning is kept.
  void fail(const toml::source_region& at, std::string message) {
    if (!fault_) fault_ = Fault{at.begin, std::move(message)};
  }

  // Every key of the table must be one of `allowed`.
  template <std::size_t N>
  void refuseUnknownKeys(const toml::table& table, const std::string_view (&allowed)[N],
                         std::string_view where) {
    // toml++ keeps a table's keys sorted, so of two unknown keys the one reported is the first in
    // key order, which need not be the first in the file.
    for (auto&& [key, node] : table) {
      (void)node;
      const std::string_view name = key.str();
      bool known = false;
      std::string_view nearest;
      // One more than the largest distance worth suggesting, so a candidate is taken at distance 2
      // or less. The strict comparison below keeps the earlier candidate on a tie: in a test, "y"
      // is one edit from both "a" and "x", and "a" is suggested because it is listed first.
      std::size_t nearestDistance = 3;
      for (const std::string_view candidate : allowed) {
        if (candidate == name) known = true;
        const std::size_t distance = editDistance(name, candidate, 2);
        if (distance < nearestDistance) {
          nearest = candidate;
          nearestDistance = distance;
        }
      }
      if (known) continue;
      std::string message = "unknown key " + inQuotes(name) + std::string(where);
      if (!nearest.empty()) message += "; did you mean " + inQuotes(nearest) + "?";
      fail(key.source(), std::move(message));
      return;
    }
  }

  // An empty result means either that the key is absent or that its value has the wrong type. The
  // second case also records a fault, so a caller tells them apart with failed().
  std::optional<std::string> text(const toml::table& table, std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* value = node->as_string()) return value->get();
    wrongKind(*node, key, "a string");
    return std::nullopt;
  }

  std::optional<bool> flag(const toml::table& table, std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    if (const auto* value = node->as_boolean()) return value->get();
    wrongKind(*node, key, "true or false");
    return std::nullopt;
  }

  // An integer from `least` to `most`; "10^18" is written so in the message.
  std::optional<std::int64_t> number(const toml::node& node, std::string_view what,
                                     std::int64_t least, std::int64_t most) {
    // No conversion takes place: 5.0 is a floating-point node and is refused as "a number with a
    // fraction", although its value is whole.
    const auto* value = node.as_integer();
    if (value == nullptr) {
      wrongKind(node, what, "an integer");
      return std::nullopt;
    }
    const std::int64_t n = value->get();
    // Both limits are themselves allowed.
    if (n < least || n > most) {
      const std::string top = most == kMostSteps ? "10^18" : std::to_string(most);
      fail(node.source(), inQuotes(what) + " must be from " + std::to_string(least) + " to " + top +
                              ", not " + std::to_string(n));
      return std::nullopt;
    }
    return n;
  }

  std::optional<std::uint8_t> byte(const toml::table& table, std::string_view key) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return std::nullopt;
    // The range is checked before the narrowing cast, so 256 is reported as an error and does not
    // turn into 0.
    const std::optional<std::int64_t> n = number(*node, key, 0, 255);
    if (!n) return std::nullopt;
    return static_cast<std::uint8_t>(*n);
  }

  void wrongKind(const toml::node& node, std::string_view key, std::string_view wanted) {
    fail(node.source(),
         inQuotes(key) + " must be " + std::string(wanted) + ", not " + std::string(kindOf(node)));
  }

  std::string_view fileName() const { return fileName_; }

 private:
  std::string_view fileName_;  // the exercise file, as typed
  std::optional<Fault> fault_;
};

// A name or title for a report's line: no line end, tab or other control character.
bool isOneLine(std::string_view text) {
  // The cast matters where char is signed: the bytes of a UTF-8 character such as "é" are 0x80 and
  // above, would be negative there, and would count as control characters. Empty text passes, so
  // the callers test for that themselves.
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// The folder a name is in, with its separator ("dir/"), or "" for none.
std::string folderOf(std::string_view name) {
  // The slash stays on the folder so that a file name can be appended directly: "set/sum.toml"
  // gives "set/", and "sum.toml" gives "".
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
}

// switches = "/Q /R": the switches of the assembly; only those that make sense
// for a check's batch runs.
void takeSwitches(Reader& reader, const toml::node& node, Exercise& exercise) {
  // A view into exercise.switches, so the caller must have stored the string there first, and it
  // must not change while the loop runs.
  std::string_view rest = exercise.switches;
  while (!rest.empty() && !reader.failed()) {
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // For the last word find_first_of returns npos, and min turns that into the remaining length.
    // With "/Q /R" the first word ends at 2; then " /R" loses its blank and the end is min(npos,
    // 2) = 2, which leaves rest empty and ends the loop.
    const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(end);
    const char letter = switchLetter(word);
    // The call both tests the letter and records it in the options; the letters it does not take
    // go on to the switch below, which picks the message.
    if (setAssemblySwitch(letter, exercise.options)) continue;
    // The faults below point at the whole string value, as the words inside it have no node of
    // their own, so the message quotes the word at fault.
    const std::string what = "switches: " + inQuotes(word);
    switch (letter) {
      case 'A':
        reader.fail(node.source(), what + " cannot be used: every test runs the program");
        break;
      case 'T':
        reader.fail(node.source(),
                    what + " cannot be used: trace lines are not the program's output");
        break;
      case 'U':
        reader.fail(node.source(), what + " cannot be used: a check waits for no key");
        break;
      case 0:
        reader.fail(node.source(), what + " is not a switch; write them as \"/Q /R\"");
        break;
      default:
        reader.fail(node.source(), what + " is not a switch of an exercise (/Q, /R, /W, /C)");
        break;
    }
  }
}

// The match is exact, including case: "Halt" gives an empty result, which takeTest reports as a
// wrong status.
std::optional<ExpectedStop> stopNamed(std::string_view name) {
  for (const StopNames& row : kStops)
    if (row.name == name) return row.stop;
  return std::nullopt;
}

// memory = { 32 = 7, 33 = 0 }: addresses in decimal, values 0 to 255.
void takeCells(Reader& reader, const toml::node& node, ExerciseTest& test) {
  const toml::table* cells = node.as_table();
  if (cells == nullptr) {
    reader.wrongKind(node, "memory", "a table of cells, such as { 32 = 7 }");
    return;
  }
  // TOML keys are text even when they look like numbers, so each address is converted by hand
  // here.
  for (auto&& [key, value] : *cells) {
    const std::string_view address = key.str();
    int cell = 0;
    // An empty key has to be refused here, because the loop below would not run for it and the
    // cell would stay 0.
    bool decimal = !address.empty() && address.size() <= 3;
    for (const char c : address) {
      decimal = decimal && c >= '0' && c <= '9';
      cell = cell * 10 + (c - '0');
    }
    // The digits "256" build up as 2, 25, 256 and are refused by the range; "-1" is refused
    // because the minus sign is not a digit.
    if (!decimal || cell > 255) {
      reader.fail(key.source(), "memory: " + inQuotes(address) +
                                    " is not an address; write a cell from 0 to 255 in decimal");
      return;
    }
    // The address goes into the name so that the message shows which cell is wrong, as in
    // "'memory.32' must be from 0 to 255, not 300".
    const std::optional<std::int64_t> n =
        reader.number(value, "memory." + std::string(address), 0, 255);
    if (!n) return;
    test.cells.push_back(CellCheck{static_cast<std::uint8_t>(cell), static_cast<std::uint8_t>(*n)});
  }
  // The keys came in text order, where "100" stands before "32"; this puts the cells in numeric
  // order.
  std::sort(test.cells.begin(), test.cells.end(),
            [](const CellCheck& a, const CellCheck& b) { return a.address < b.address; });
}

void takeTest(Reader& reader, const toml::table& table, Exercise& exercise,
              std::vector<std::int64_t>& nameLines) {
  // The test is built in a local and appended at the very end, so a faulty one leaves both
  // exercise.tests and nameLines as they were.
  reader.refuseUnknownKeys(table, kTestKeys, " in a [[test]]");
  if (reader.failed()) return;
  ExerciseTest test;
  const std::optional<std::string> name = reader.text(table, "name");
  if (reader.failed()) return;
  if (!name || name->empty()) {
    reader.fail(table.source(), "a test needs a name: name = \"...\"");
    return;
  }
  if (!isOneLine(*name)) {
    reader.fail(table.get("name")->source(),
                "a test's name is one line, with no control character");
    return;
  }
  // nameLines[i] is the line of the name of exercise.tests[i], which lets the message point back
  // to the earlier test.
  for (std::size_t i = 0; i < exercise.tests.size(); ++i) {
    if (exercise.tests[i].name == *name) {
      reader.fail(table.get("name")->source(), "the test name " + inQuotes(*name) +
                                                   " is taken already, on line " +
                                                   std::to_string(nameLines[i]));
      return;
    }
  }
  test.name = *name;
  if (std::optional<std::string> data = reader.text(table, "data")) test.data = std::move(*data);
  if (std::optional<std::string> file = reader.text(table, "data_file")) {
    const toml::node& node = *table.get("data_file");
    // Asks whether the key is there, not whether test.data has content, so data = "" beside a
    // data_file is refused too.
    if (table.contains("data")) {
      reader.fail(node.source(), "a test takes 'data' or 'data_file', not both");
      return;
    }
    // An absolute name is used as written; another is taken from the exercise's folder, so
    // "in.txt" in "set/sum.toml" is read as "set/in.txt" wherever the program was started.
    const std::string path =
        !file->empty() && file->front() == '/' ? *file : folderOf(reader.fileName()) + *file;
    // An empty name would leave just the folder as the path, so it is refused without an attempt
    // to read. In the other case errno has to be used straight after the failed read, before
    // another call can change it.
    if (file->empty() || !readWholeFile(path, test.data)) {
      const char* reason = file->empty() ? "the name is empty" : std::strerror(errno);
      reader.fail(node.source(), "cannot read the data file " + inQuotes(path) + ": " + reason);
      return;
    }
    test.dataName = *file;
  }
  // Stays an optional because results = "" expects a program that writes nothing, which differs
  // from giving no results.
  test.results = reader.text(table, "results");
  if (std::optional<std::string> status = reader.text(table, "status")) {
    const std::optional<ExpectedStop> stop = stopNamed(*status);
    if (!stop) {
      reader.fail(table.get("status")->source(),
                  "'status' must be halt, no-more-data, invalid-data, illegal-opcode or "
                  "step-limit, not " +
                      inQuotes(*status));
      return;
    }
    test.stop = *stop;
  }
  // For the registers a missing key leaves the optional empty, which is distinct from an expected
  // value of 0.
  test.accumulator = reader.byte(table, "a");
  test.indexRegister = reader.byte(table, "x");
  test.stackPointer = reader.byte(table, "sp");
  if (const toml::node* cells = table.get("memory")) takeCells(reader, *cells, test);
  if (std::optional<std::string> compare = reader.text(table, "compare")) {
    // "lines" is the default already in the test, so that branch has nothing to set.
    if (*compare == "exact") {
      test.comparison = Comparison::Exact;
    } else if (*compare != "lines") {
      reader.fail(table.get("compare")->source(),
                  "'compare' must be lines or exact, not " + inQuotes(*compare));
      return;
    }
  }
  test.hidden = reader.flag(table, "hidden").value_or(false);
  // Catches the faults of the readings above that went on without testing, such as a wrong type
  // for "data", "a" or "hidden".
  if (reader.failed()) return;
  // Appended together with the test, to keep the two lists in step.
  nameLines.push_back(table.get("name")->source().begin.line);
  exercise.tests.push_back(std::move(test));
}

void takeExercise(Reader& reader, const toml::table& root, Exercise& exercise) {
  reader.refuseUnknownKeys(root, kTopKeys, "");
  if (reader.failed()) return;
  const std::optional<std::string> title = reader.text(root, "title");
  if (!reader.failed() && (!title || title->empty()))
    reader.fail(toml::source_region{{1, 1}, {1, 1}, {}},
                "the exercise needs a title: title = \"...\"");
  // Dereferencing title relies on the check above: a missing title has already set the fault, so
  // this condition stops at failed().
  if (!reader.failed() && !isOneLine(*title))
    reader.fail(root.get("title")->source(), "the title is one line, with no control character");
  if (title) exercise.title = *title;
  exercise.statement = reader.text(root, "statement").value_or("");
  exercise.starter = reader.text(root, "starter").value_or("");
  if (std::optional<std::string> switches = reader.text(root, "switches")) {
    // Must be stored before takeSwitches is called, which reads the string from the exercise.
    exercise.switches = std::move(*switches);
    takeSwitches(reader, *root.get("switches"), exercise);
  }
  if (const toml::node* steps = root.get("max_steps")) {
    // At least 1, so a limit of 0 is an error; the range also makes the cast to unsigned keep the
    // value.
    if (const std::optional<std::int64_t> n = reader.number(*steps, "max_steps", 1, kMostSteps))
      exercise.maxSteps = static_cast<std::uint64_t>(*n);
  }
  // Collects the faults of every key read above before the tests are looked at.
  if (reader.failed()) return;
  const toml::node* tests = root.get("test");
  // A single [test] is a table and not an array, so list is null and the next check explains the
  // double brackets.
  const toml::array* list = tests != nullptr ? tests->as_array() : nullptr;
  if (tests != nullptr && (list == nullptr || !list->is_array_of_tables())) {
    reader.fail(tests->source(), "'test' must be tables, each written [[test]]");
    return;
  }
  if (list == nullptr || list->empty()) {
    // There is no node to point at for something absent, so the error is placed at the start of
    // the file.
    reader.fail(toml::source_region{{1, 1}, {1, 1}, {}},
                "the exercise has no test; add one with [[test]]");
    return;
  }
  std::vector<std::int64_t> nameLines;  // where each test's name is, for a name used twice
  for (const toml::node& element : *list) {
    // as_table cannot return null here, since is_array_of_tables was checked above.
    takeTest(reader, *element.as_table(), exercise, nameLines);
    if (reader.failed()) return;
  }
}

std::string errorLine(std::string_view fileName, const toml::source_position& where,
                      std::string_view message) {
  // Gives, for example, "sum.toml:4:1: error: unknown key 'titl'; did you mean 'title'?".
  return std::string(fileName) + ":" + std::to_string(where.line) + ":" +
         std::to_string(where.column) + ": error: " + std::string(message);
}

#endif

}  // namespace

std::string_view expectedStopName(ExpectedStop stop) {
  // Relies on the order asserted beside kStops; there is no range check, so the value must be one
  // of the enumerators.
  return kStops[static_cast<std::size_t>(stop)].name;
}

std::string_view expectedStopText(ExpectedStop stop) {
  return kStops[static_cast<std::size_t>(stop)].text;
}

ExerciseReading readExercise(std::string_view text, std::string_view name) {
  ExerciseReading reading;
#if QUAMBO_WITH_TOML
  toml::table root;
  // Syntax errors end here, and so does a key given twice in one table, which TOML forbids; the
  // code after this can assume that keys are unique.
  try {
    root = toml::parse(text, name);
  } catch (const toml::parse_error& error) {
    reading.error = errorLine(name, error.source().begin, error.description());
    return reading;
  }
  Reader reader(name);
  // Fills the exercise in place, so after a fault it holds whatever had been taken up to that
  // point.
  takeExercise(reader, root, reading.exercise);
  if (reader.failed())
    reading.error = errorLine(name, reader.fault().where, reader.fault().message);
#else
  // Marks the parameter as used in a build without the parser; the caller gets the explanation
  // through the same error field as for a faulty file.
  static_cast<void>(text);
  reading.error = std::string(name) +
                  ": error: this quambo was built without toml++ and reads no exercise; "
                  "install toml++ (Debian's libtomlplusplus-dev) and build it again";
#endif
  return reading;
}

}  // namespace quambo
