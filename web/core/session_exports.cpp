// The workbench's way into the debugging session (src/session): the page
// assembles its source with quambo_debug_start and then moves the session
// with the calls below. Every call that returns text returns a NUL-terminated
// JSON text (or bytes) in a buffer of ours, valid until the next call.
//
// State: {step, oldest, newest, pc, a, x, sp, z, n, c, v, memory: [256],
// read: [..], written: [..], line, column, bodyLine, status, report,
// inputTaken}; `line` is null for a byte no statement placed, `report` null
// unless the status is "stopped". Before a session is started, or after a
// start whose assembly failed, the state is {"status": "none"}.
#include <emscripten.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/opcode_table.h"
#include "common/program_exit.h"
#include "common/text_files.h"
#include "core/page_script.h"
#include "driver/command_line.h"
#include "driver/main_sequence.h"
#include "session/session.h"

namespace quambo {
namespace {

// The page reaches the session only through the calls of this file, which
// have nothing to pass it in, so it lives here, once.
std::unique_ptr<Session> session;  // the page's one session; none before a start
std::string reply;                 // the text handed to the page last

// ---- JSON ----

void addNumber(std::string& out, std::uint64_t value) {
  out += std::to_string(value);
}

void addString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {  // the page's text is a byte string
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

void addField(std::string& out, std::string_view name) {
  if (out.back() != '{') out += ',';
  addString(out, name);
  out += ':';
}

void addPlace(std::string& out, const BytePlace& place) {
  out += "{\"line\":";
  addNumber(out, static_cast<std::uint64_t>(place.line));
  out += ",\"column\":";
  addNumber(out, static_cast<std::uint64_t>(place.column));
  out += ",\"bodyLine\":";
  addNumber(out, static_cast<std::uint64_t>(place.bodyLine));
  out += '}';
}

std::string_view statusName(SessionStatus status) {
  switch (status) {
    case SessionStatus::Ready:
      return "ready";
    case SessionStatus::Running:
      return "running";
    case SessionStatus::Halted:
      return "halted";
    case SessionStatus::Stopped:
      return "stopped";
    case SessionStatus::BreakPoint:
      return "breakpoint";
    case SessionStatus::Waiting:
      return "waiting";
  }
  return "ready";
}

const char* stateReply() {
  if (!session) {
    reply = "{\"status\":\"none\"}";
    return reply.c_str();
  }
  const Session& s = *session;
  const MachineState& m = s.machine();
  reply = "{";
  const auto number = [](std::string_view name, std::uint64_t value) {
    addField(reply, name);
    addNumber(reply, value);
  };
  number("step", s.step());
  number("oldest", s.oldest());
  number("newest", s.newest());
  number("pc", m.programCounter);
  number("a", m.accumulator);
  number("x", m.indexRegister);
  number("sp", m.stackPointer);
  number("z", m.zeroFlag);
  number("n", m.negativeFlag);
  number("c", m.carryFlag);
  number("v", m.overflowFlag);
  addField(reply, "memory");
  reply += '[';
  for (std::size_t i = 0; i < kMemorySize; ++i) {
    if (i > 0) reply += ',';
    addNumber(reply, s.memory()[i]);
  }
  reply += ']';
  const Session::CellUse use = s.lastCellUse();
  addField(reply, "read");
  reply += use.read < 0 ? "[]" : "[" + std::to_string(use.read) + "]";
  addField(reply, "written");
  reply += use.written < 0 ? "[]" : "[" + std::to_string(use.written) + "]";
  const BytePlace& place = s.placeOf(m.programCounter);
  addField(reply, "line");
  reply += place.line == 0 ? "null" : std::to_string(place.line);
  number("column", static_cast<std::uint64_t>(place.column));
  number("bodyLine", static_cast<std::uint64_t>(place.bodyLine));
  addField(reply, "status");
  addString(reply, statusName(s.status()));
  addField(reply, "report");
  if (s.status() == SessionStatus::Stopped) {
    addString(reply, s.report());
  } else {
    reply += "null";
  }
  number("inputTaken", s.inputTaken());
  reply += '}';
  return reply.c_str();
}

// Steps and counts come from the page as numbers (doubles): whole and not negative.
std::uint64_t count(double value) {
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

std::vector<std::string> splitSwitches(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// The whole data file; a file that cannot be read ends the start with its report.
std::string readDataFile(const std::string& name) {
  InputFile file;
  if (!file.open(name)) failToOpen("data", name, errno);
  std::string bytes;
  for (std::string_view part = file.buffered(); !part.empty(); part = file.buffered()) {
    bytes.append(part);
    file.skip(part.size());
  }
  file.close();
  return bytes;
}

const char* failedReply(int exitStatus, std::string_view report) {
  reply = "{\"status\":\"failed\",\"exitStatus\":" + std::to_string(exitStatus);
  if (!report.empty()) {
    reply += ",\"report\":";
    addString(reply, report);
  }
  reply += '}';
  return reply.c_str();
}

}  // namespace
}  // namespace quambo

extern "C" {

// Assembles `sourceName` as `quambo NAME SWITCHES /A` does (listing and code
// file written, the console's text kept for quambo_output) and starts a
// session on it, with its input from `dataName` in the page's folder, or
// typed when that is "".
EMSCRIPTEN_KEEPALIVE const char* quambo_debug_start(const char* sourceName, const char* switches,
                                                    const char* dataName) {
  using namespace quambo;
  session.reset();
  std::vector<std::string> arguments{sourceName};
  for (std::string& word : splitSwitches(switches)) arguments.push_back(std::move(word));
  arguments.emplace_back("/A");
  auto kept = std::make_unique<AssemblyKept>();
  SessionSetup setup;
  try {
    const int status = runScript(arguments, kept.get());
    if (status != kStatusSuccess) return failedReply(status, "");
    setup.runTrace = parseArguments(arguments).options.trace;
    setup.typedInput = dataName[0] == '\0';
    if (!setup.typedInput) setup.data = readDataFile(dataName);
  } catch (const ProgramExit& exit) {
    return failedReply(exit.status, exit.report);
  }
  session = std::make_unique<Session>(kept->memory, kept->places, setup);
  return stateReply();
}

EMSCRIPTEN_KEEPALIVE const char* quambo_debug_state() {
  return quambo::stateReply();
}

EMSCRIPTEN_KEEPALIVE const char* quambo_debug_step(double count) {
  if (quambo::session) quambo::session->step(quambo::count(count));
  return quambo::stateReply();
}

EMSCRIPTEN_KEEPALIVE const char* quambo_debug_back(double count) {
  if (quambo::session) quambo::session->back(quambo::count(count));
  return quambo::stateReply();
}

EMSCRIPTEN_KEEPALIVE const char* quambo_debug_goto(double step) {
  if (quambo::session) quambo::session->gotoStep(quambo::count(step));
  return quambo::stateReply();
}

// Runs until the program stops, or for sliceMs milliseconds (then "running");
// maxSteps 0 for no limit.
EMSCRIPTEN_KEEPALIVE const char* quambo_debug_run(double maxSteps, double sliceMs) {
  if (quambo::session) {
    const auto slice = std::chrono::duration<double, std::milli>(sliceMs > 0 ? sliceMs : 0);
    quambo::session->run(quambo::count(maxSteps),
                         quambo::SessionClock::now() +
                             std::chrono::duration_cast<quambo::SessionClock::duration>(slice));
  }
  return quambo::stateReply();
}

EMSCRIPTEN_KEEPALIVE const char* quambo_debug_set_breakpoints(const std::int32_t* lines,
                                                              int count) {
  if (quambo::session) {
    std::vector<std::int64_t> wanted;
    for (int i = 0; i < count; ++i) wanted.push_back(lines[i]);
    quambo::session->setBreakPoints(wanted);
  }
  return quambo::stateReply();
}

EMSCRIPTEN_KEEPALIVE const char* quambo_debug_input(const char* bytes, int length) {
  if (quambo::session && length > 0)
    quambo::session->input(std::string_view(bytes, static_cast<std::size_t>(length)));
  return quambo::stateReply();
}

// The output up to the current step, as a results file holds it; its length at *length.
EMSCRIPTEN_KEEPALIVE const char* quambo_debug_output(int* length) {
  const std::string_view output = quambo::session ? quambo::session->output() : "";
  *length = static_cast<int>(output.size());
  return output.data();
}

// The memory dump at the current step, as a batch run's --dump file holds it.
EMSCRIPTEN_KEEPALIVE const char* quambo_debug_dump() {
  quambo::reply = quambo::session ? quambo::session->dump() : "";
  return quambo::reply.c_str();
}

EMSCRIPTEN_KEEPALIVE int quambo_debug_line_of(int address) {
  if (!quambo::session || address < 0 || address >= quambo::kMemorySize) return 0;
  return static_cast<int>(quambo::session->placeOf(static_cast<std::uint8_t>(address)).line);
}

EMSCRIPTEN_KEEPALIVE const char* quambo_debug_places() {
  using namespace quambo;
  reply = "[";
  for (std::size_t i = 0; i < kMemorySize; ++i) {
    if (i > 0) reply += ',';
    addPlace(reply, session ? session->places()[i] : BytePlace{});
  }
  reply += ']';
  return reply.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* quambo_debug_trace(double fromStep, int count) {
  using namespace quambo;
  reply = "[";
  if (session && count > 0) {
    for (const std::string& line :
         session->traceLines(quambo::count(fromStep), static_cast<std::uint64_t>(count))) {
      if (reply.size() > 1) reply += ',';
      addString(reply, line);
    }
  }
  reply += ']';
  return reply.c_str();
}

EMSCRIPTEN_KEEPALIVE double quambo_debug_find(const char* text, double fromStep, int forward) {
  if (!quambo::session) return -1;
  return static_cast<double>(
      quambo::session->findInTrace(text, quambo::count(fromStep), forward != 0));
}

// The names the editor's language mode colours, from the assembler's own table.
EMSCRIPTEN_KEEPALIVE const char* quambo_names() {
  using namespace quambo;
  OpcodeTable table;
  buildOpcodeTable(table);
  std::string mnemonics;
  std::string directives;
  for (const OpcodeEntry& entry : table.entries) {
    if (entry.code == kUnknownMnemonic || entry.code == kNoMnemonic) continue;
    std::string& list = entry.code < kOpcodeCount ? mnemonics : directives;
    if (!list.empty()) list += ',';
    std::string_view name = nameText(entry.name);
    name.remove_suffix(name.size() - name.find_last_not_of(' ') - 1);  // the padding
    addString(list, name);
  }
  reply = "{\"mnemonics\":[" + mnemonics + "],\"directives\":[" + directives + "]}";
  return reply.c_str();
}

}  // extern "C"
