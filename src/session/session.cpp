#include "session/session.h"

#include <algorithm>
#include <string>

#include "common/instruction_set.h"
#include "emulator/run_control.h"
#include "emulator/trace.h"

namespace quambo {
namespace {

constexpr std::uint8_t kNop = opcodeOf("NOP");

// Steps a run takes between two looks at the clock: some 100 microseconds.
constexpr std::uint64_t kStepsBetweenClockLooks = 4096;

// A jump restores a snapshot rather than replay records from where the
// session stands when that saves more than this many records (a snapshot
// costs about as much as that to restore).
constexpr std::uint64_t kSnapshotCost = 32;

// How a break point line holds an address (breakKind_).
constexpr std::uint8_t kNoBreak = 0;
constexpr std::uint8_t kBreakByLine = 1;      // the statement's line is a break point line
constexpr std::uint8_t kBreakByBodyLine = 2;  // the macro body line it came from is

// A console for text made in memory: nothing to show.
class Silent final : public PlainConsole {
 public:
  using Console::write;
  void write(std::string_view) override {}
};

// The text one of run_control's writers makes, in the results' form.
template <class Write>
std::string resultsText(Write write) {
  Silent console;
  OutputFile file;
  file.createInMemory("results");
  OutputChannel channel{console, file};
  write(channel);
  return std::string(file.contents());
}

// The registers and flags of a point into a machine's state.
void putRegisters(const MachinePoint& point, MachineState& state) {
  state.programCounter = point.programCounter;
  state.accumulator = point.accumulator;
  state.indexRegister = point.indexRegister;
  state.stackPointer = point.stackPointer;
  state.zeroFlag = point.zeroFlag;
  state.negativeFlag = point.negativeFlag;
  state.carryFlag = point.carryFlag;
  state.overflowFlag = point.overflowFlag;
}

bool contains(const std::vector<std::int64_t>& lines, std::int64_t line) {
  return line != 0 && std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

int Session::Input::readKey() {
  if (position < bytes.size()) return static_cast<unsigned char>(bytes[position++]);
  if (typed) starved = true;
  return kEndOfInput;
}

void Session::Ports::cellAccessed(std::uint8_t address) {
  use = StepRecord::kCellRead;
  cell = address;
}

void Session::Ports::cellWritten(std::uint8_t address, std::uint8_t valueBefore) {
  use = StepRecord::kCellWritten;
  cell = address;
  before = valueBefore;
}

Session::Session(const Memory& image, const LineTable& places, const SessionSetup& setup)
    : memory_(image),
      places_(places),
      history_(setup.historyBudget),
      outputLimit_(setup.outputLimit) {
  buildDisplayMnemonics(names_);
  runOptions_.runTrace = setup.runTrace;
  input_.typed = setup.typedInput;
  if (!setup.typedInput) input_.bytes = setup.data;
  stepOutput_.createInMemory("results");
  history_.start(memory_, point());
}

MachinePoint Session::point() const {
  MachinePoint point;
  point.programCounter = machine_.programCounter;
  point.accumulator = machine_.accumulator;
  point.indexRegister = machine_.indexRegister;
  point.stackPointer = machine_.stackPointer;
  point.zeroFlag = machine_.zeroFlag;
  point.negativeFlag = machine_.negativeFlag;
  point.carryFlag = machine_.carryFlag;
  point.overflowFlag = machine_.overflowFlag;
  point.inaCharacter = static_cast<std::uint8_t>(io_.inaCharacter);
  point.endOfData = io_.endOfData;
  point.inputPosition = input_.position;
  point.outputLength = outputLength_;
  return point;
}

// The state but memory; the machine's status is Running, except at newest().
void Session::setPoint(const MachinePoint& point) {
  putRegisters(point, machine_);
  io_.inaCharacter = point.inaCharacter;
  io_.endOfData = point.endOfData;
  input_.position = point.inputPosition;
  outputLength_ = point.outputLength;
  machine_.status = step_ == history_.newest() ? headStatus_ : RunStatus::Running;
}

// One step forward: replayed inside the history, performed past it. False
// when the program has ended or waits for input.
bool Session::advance() {
  if (step_ < history_.newest()) {
    redo();
    return true;
  }
  return performStep();
}

// The instruction at PC, at newest(): the emulator's step, as a batch run
// takes it, with the trace line before it and the report after a stop.
bool Session::performStep() {
  if (end_ != End::None) return false;
  const MachinePoint before = point();
  fetchInstruction(machine_, memory_);
  // The results' budget, as a batch run keeps it: a trace line or an output
  // instruction's text that would not fit stops the program before the
  // instruction, with the limit's report.
  machine_.outputLeft = output_.size() < outputLimit_ ? outputLimit_ - output_.size() : 0;
  ports_.use = 0;
  input_.starved = false;
  if (runOptions_.runTrace && machine_.outputLeft < TraceBlock::kLineSize) {
    machine_.status = RunStatus::OutputLimit;
  } else {
    if (runOptions_.runTrace) {
      writeTraceLine(channel_, machine_, names_);
      machine_.outputLeft -= TraceBlock::kLineSize;
    }
    executeInstruction(machine_, memory_, ports_);
  }
  if (input_.starved) {
    // Everything as before the instruction, to be taken again with more input.
    if (ports_.use == StepRecord::kCellWritten) memory_[ports_.cell] = ports_.before;
    headStatus_ = RunStatus::Running;
    setPoint(before);
    stepOutputTaken_ = stepOutput_.contents().size();
    stop_ = SessionStatus::Waiting;
    return false;
  }
  const bool reported =
      machine_.status != RunStatus::Running && machine_.status != RunStatus::Halted;
  if (reported) {
    writeReportLine(machine_, channel_);
    // At the limit nothing ran: the trace line shows the byte at PC.
    if (machine_.status == RunStatus::OutputLimit) fetchInstruction(machine_, memory_);
    writeTraceLine(channel_, machine_, names_);
  }
  const std::string_view written = stepOutput_.contents().substr(stepOutputTaken_);
  output_.append(written);
  outputLength_ = output_.size();
  stepOutputTaken_ += written.size();
  if (stepOutputTaken_ >= (std::size_t{1} << 20)) {  // a fresh buffer once a mebibyte is moved
    stepOutput_.createInMemory("results");
    stepOutputTaken_ = 0;
  }

  StepRecord record;
  record.programCounter = before.programCounter;
  record.accumulator = before.accumulator;
  record.indexRegister = before.indexRegister;
  record.stackPointer = before.stackPointer;
  record.bits =
      static_cast<std::uint8_t>((before.zeroFlag ? StepRecord::kZero : 0) |
                                (before.negativeFlag ? StepRecord::kNegative : 0) |
                                (before.carryFlag ? StepRecord::kCarry : 0) |
                                (before.overflowFlag ? StepRecord::kOverflow : 0) |
                                (before.endOfData ? StepRecord::kEndOfData : 0) | ports_.use);
  record.opcode = machine_.currentOpcode;
  record.cell = ports_.cell;
  record.cellBefore = ports_.before;
  record.cellAfter = memory_[ports_.cell];
  record.inaBefore = before.inaCharacter;
  ++step_;
  headStatus_ = machine_.status;
  const MachinePoint after = point();
  history_.append(record, after.inputPosition - before.inputPosition,
                  after.outputLength - before.outputLength, memory_, after);

  if (machine_.status == RunStatus::Halted) {
    end_ = End::Halted;
  } else if (reported) {
    end_ = End::Report;
    endReport_ = resultsText([this](OutputChannel& out) { writeReportLine(machine_, out); });
    endReport_.resize(endReport_.size() - 2);  // the line end
  }
  return true;
}

void Session::redo() {
  const StepRecord& record = history_.at(step_);
  if ((record.bits & StepRecord::kCellWritten) != 0) memory_[record.cell] = record.cellAfter;
  const std::uint64_t input = input_.position + history_.inputTaken(step_);
  const std::uint64_t output = outputLength_ + history_.outputWritten(step_);
  ++step_;
  setPoint(step_ == history_.newest() ? head_ : pointBefore(history_.at(step_), input, output));
}

void Session::undo() {
  leaveNewest();
  --step_;
  const StepRecord& record = history_.at(step_);
  if ((record.bits & StepRecord::kCellWritten) != 0) memory_[record.cell] = record.cellBefore;
  setPoint(pointBefore(record, input_.position - history_.inputTaken(step_),
                       outputLength_ - history_.outputWritten(step_)));
}

// Keeps the state at newest(), which no record holds, before the session leaves it.
void Session::leaveNewest() {
  if (step_ != history_.newest()) return;
  head_ = point();
  headStatus_ = machine_.status;
}

void Session::moveTo(std::uint64_t target) {
  target = std::clamp(target, history_.oldest(), history_.newest());
  const std::uint64_t snapshot = history_.snapshotStepAtOrBefore(target);
  const std::uint64_t direct = target > step_ ? target - step_ : step_ - target;
  if (target - snapshot + kSnapshotCost < direct) {
    leaveNewest();
    const History::Snapshot& kept = history_.snapshotAt(snapshot);
    memory_ = kept.memory;
    step_ = snapshot;
    setPoint(kept.point);
  }
  while (step_ < target) redo();
  while (step_ > target) undo();
}

void Session::step(std::uint64_t count) {
  stop_ = SessionStatus::Ready;
  const std::uint64_t replayed = std::min(count, history_.newest() - step_);
  moveTo(step_ + replayed);
  for (std::uint64_t done = replayed; done < count; ++done)
    if (!performStep()) return;
}

void Session::back(std::uint64_t count) {
  stop_ = SessionStatus::Ready;
  moveTo(step_ - std::min(count, step_ - history_.oldest()));
}

void Session::gotoStep(std::uint64_t target) {
  stop_ = SessionStatus::Ready;
  moveTo(target);
}

void Session::run(std::uint64_t maxSteps, SessionClock::time_point deadline) {
  stop_ = SessionStatus::Ready;
  std::uint8_t lastPc = 0;  // the instruction performed last, and its length
  int lastLength = 0;
  for (std::uint64_t done = 0; maxSteps == 0 || done < maxSteps; ++done) {
    const std::uint8_t pc = machine_.programCounter;
    if (done > 0) {
      if (breaksBefore(pc, lastPc, lastLength)) {
        stop_ = SessionStatus::BreakPoint;
        return;
      }
      if (done % kStepsBetweenClockLooks == 0 && SessionClock::now() >= deadline) {
        stop_ = SessionStatus::Running;
        return;
      }
    }
    lastPc = pc;
    lastLength = isTwoByteOpcode(memory_[pc]) ? 2 : 1;
    if (!advance()) return;
  }
}

bool Session::breaksBefore(std::uint8_t pc, std::uint8_t lastPc, int lastLength) const {
  if (memory_[pc] == kNop) return true;
  const std::uint8_t kind = breakKind_[pc];
  if (kind == kNoBreak) return false;
  const BytePlace& here = places_[pc];
  const BytePlace& last = places_[lastPc];
  const bool fellThrough = pc == static_cast<std::uint8_t>(lastPc + lastLength);
  const bool sameLine =
      here.line == last.line && (kind == kBreakByLine || here.bodyLine == last.bodyLine);
  return !(fellThrough && sameLine);
}

// An address breaks by its statement's line, or else by the macro body line
// the statement came from.
void Session::setBreakPoints(const std::vector<std::int64_t>& lines) {
  for (std::size_t address = 0; address < kMemorySize; ++address) {
    const BytePlace& place = places_[address];
    breakKind_[address] = contains(lines, place.line)       ? kBreakByLine
                          : contains(lines, place.bodyLine) ? kBreakByBodyLine
                                                            : kNoBreak;
  }
}

void Session::input(std::string_view bytes) {
  if (!input_.typed) return;
  input_.bytes.append(bytes);
  if (stop_ == SessionStatus::Waiting) stop_ = SessionStatus::Ready;
}

SessionStatus Session::status() const {
  if (step_ == history_.newest() && end_ == End::Halted) return SessionStatus::Halted;
  if (step_ == history_.newest() && end_ == End::Report) return SessionStatus::Stopped;
  return stop_;
}

std::string Session::dump() const {
  return resultsText([this](OutputChannel& out) { writeDump(memory_, out); });
}

Session::CellUse Session::lastCellUse() const {
  CellUse use;
  if (step_ == history_.oldest()) return use;  // that step is no longer known
  const StepRecord& record = history_.at(step_ - 1);
  if ((record.bits & StepRecord::kCellRead) != 0) use.read = record.cell;
  if ((record.bits & StepRecord::kCellWritten) != 0) use.written = record.cell;
  return use;
}

// The trace line of a step into `line`, a copy of kTraceLineTemplate.
void Session::fillTraceLineOf(const StepRecord& record, char* line) const {
  MachineState state;
  putRegisters(pointBefore(record, 0, 0), state);
  fillTraceLine(line, record.opcode, state, names_[record.opcode]);
}

std::vector<std::string> Session::traceLines(std::uint64_t from, std::uint64_t count) const {
  std::vector<std::string> lines;
  const std::uint64_t first = std::max(from, history_.oldest());
  const std::uint64_t end =
      from < history_.newest() ? from + std::min(count, history_.newest() - from) : from;
  for (std::uint64_t s = first; s < end; ++s) {
    std::string line(kTraceLineTemplate);
    fillTraceLineOf(history_.at(s), line.data());
    lines.push_back(std::move(line));
  }
  return lines;
}

std::int64_t Session::findInTrace(std::string_view text, std::uint64_t from, bool forward) const {
  if (history_.newest() == history_.oldest()) return -1;
  std::uint64_t s = std::clamp(from, history_.oldest(), history_.newest() - 1);
  std::array<char, kTraceLineTemplate.size()> line{};
  kTraceLineTemplate.copy(line.data(), line.size());
  for (;;) {
    fillTraceLineOf(history_.at(s), line.data());
    if (std::string_view(line.data(), line.size()).find(text) != std::string_view::npos)
      return static_cast<std::int64_t>(s);
    if (forward ? s + 1 == history_.newest() : s == history_.oldest()) return -1;
    s = forward ? s + 1 : s - 1;
  }
}

}  // namespace quambo
