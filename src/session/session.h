#pragma once
// A debugging session: an assembled program run a step at a time, forward
// and back, for the page's workbench. Every step is the emulator's own
// (executeInstruction, with the program's input and output of program_io),
// so a session's steps are a batch run's: the same registers, flags, memory
// and results, report and trace lines included.
//
// Every step taken is kept in the history (history.h), so the session can go
// back to any step still reachable and forward again by replaying the
// records; only a step past the newest runs an instruction. Going back and
// forward never changes what the steps did: the input is only ever added to.
//
// A run stops at a break point: before an instruction whose statement is on
// a break point line, when control enters that line (an instruction reached
// by falling through from the one before it on the same line does not stop
// the run again), and before every NOP, as show mode stops at one. The first
// instruction of a run never stops it, so a run started on a break point
// steps off it first.
//
// When the program needs a byte of typed input and none is queued, the
// session stops before the instruction with the status Waiting, having
// changed nothing; input() queues more.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_table.h"
#include "common/machine_memory.h"
#include "common/text_files.h"
#include "console/file_prompts.h"
#include "console/plain_console.h"
#include "emulator/machine.h"
#include "emulator/program_io.h"
#include "emulator/run_options.h"
#include "session/history.h"

namespace quambo {

// Why the session stands where it is.
enum class SessionStatus : std::uint8_t {
  Ready,       // at the start, or stopped by its caller's count or a move in the history
  Running,     // a run left at its deadline, to go on
  Halted,      // the program ended without a report (HLT, Escape as its input)
  Stopped,     // the program ended with a report (report())
  BreakPoint,  // a run reached a break point line or a NOP
  Waiting,     // the instruction at PC needs typed input and none is queued
};

// The output a session keeps; the step that passes it ends the program.
inline constexpr std::size_t kOutputLimit = std::size_t{64} << 20;

struct SessionSetup {
  bool runTrace = false;   // "/T": the output holds a trace line before every instruction
  bool typedInput = true;  // input is typed as the program goes; otherwise `data` and its end
  std::string data;        // the data file's bytes
  std::size_t historyBudget = kDefaultHistoryBudget;  // bytes the history may hold
  std::size_t outputLimit = kOutputLimit;             // bytes of output the program may write
};

using SessionClock = std::chrono::steady_clock;

class Session {
 public:
  Session(const Memory& image, const LineTable& places, const SessionSetup& setup);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Each returns with status() saying why it stopped there.
  void step(std::uint64_t count);     // count instructions, unless the program ends or waits first
  void back(std::uint64_t count);     // count steps back, not past oldest()
  void gotoStep(std::uint64_t step);  // that step, held to oldest() to newest()
  // Until the program ends, waits or reaches a break point, after maxSteps
  // steps (0: no limit) or once the deadline has passed.
  void run(std::uint64_t maxSteps, SessionClock::time_point deadline);

  void setBreakPoints(const std::vector<std::int64_t>& lines);  // source lines
  void input(std::string_view bytes);  // typed input, queued; a data file's session ignores it

  const MachineState& machine() const { return machine_; }  // registers and flags
  const Memory& memory() const { return memory_; }
  std::uint64_t step() const { return step_; }  // instructions performed to get here
  std::uint64_t oldest() const { return history_.oldest(); }
  std::uint64_t newest() const { return history_.newest(); }
  SessionStatus status() const;
  const std::string& report() const { return endReport_; }  // Stopped: "No more data at 53"
  std::string_view output() const {                         // as a results file holds it
    return {output_.data(), static_cast<std::size_t>(outputLength_)};
  }
  std::uint64_t inputTaken() const { return input_.position; }  // bytes of the input consumed
  std::string dump() const;  // the memory dump (what a batch run's --dump file holds)
  const BytePlace& placeOf(std::uint8_t address) const { return places_[address]; }
  const LineTable& places() const { return places_; }
  const History& history() const { return history_; }

  // The cell the step that led here read, or wrote; -1 for none.
  struct CellUse {
    int read = -1;     // the address read
    int written = -1;  // the address written
  };
  CellUse lastCellUse() const;

  // The trace lines (79 characters, no line end) of the steps from `from`,
  // `count` of them at most, within oldest() to newest() - 1.
  std::vector<std::string> traceLines(std::uint64_t from, std::uint64_t count) const;
  // The first step from `from` on (or back from it) whose trace line holds
  // `text`; -1 for none.
  std::int64_t findInTrace(std::string_view text, std::uint64_t from, bool forward) const;

 private:
  // The program's input, reached through the keyboard's seam of program_io:
  // one byte per readKey, and at the end of a data file the end of the
  // input, which delivers Ctrl-Z as a data file's end does. A typed key's
  // echo is no part of the results, so everything written here is dropped.
  class Input final : public PlainConsole {
   public:
    using Console::write;
    void write(std::string_view) override {}
    int readKey() override;

    std::string bytes;           // the data file, or everything typed so far
    std::uint64_t position = 0;  // bytes taken
    bool typed = true;           // typed: the end of the bytes is a wait, not the end of data
    bool starved = false;        // a step asked for a typed byte that is not there yet
  };

  // What an instruction reaches outside the machine: the program's input and
  // output, and the cell it used.
  class Ports final : public MachinePorts {
   public:
    explicit Ports(ProgramIo& io) : io_(io) {}
    void inputOutput(MachineState& state) override { performInputOutput(io_, state); }
    void breakPoint() override {}  // a run stops before a NOP (Session::run)
    void cellAccessed(std::uint8_t address) override;
    void cellWritten(std::uint8_t address, std::uint8_t before) override;

    std::uint8_t use = 0;     // StepRecord::kCellRead or kCellWritten, 0 for none
    std::uint8_t cell = 0;    // the cell used
    std::uint8_t before = 0;  // a written cell's value before

   private:
    ProgramIo& io_;  // the program's input and output
  };

  enum class End : std::uint8_t { None, Halted, Report };  // how the newest step left the program

  MachinePoint point() const;
  void setPoint(const MachinePoint& point);
  bool advance();
  bool performStep();
  void redo();
  void undo();
  void moveTo(std::uint64_t target);
  void leaveNewest();
  bool breaksBefore(std::uint8_t pc, std::uint8_t lastPc, int lastLength) const;
  void fillTraceLineOf(const StepRecord& record, char* line) const;

  Memory memory_{};              // the machine's memory at step_
  LineTable places_{};           // where each byte of the image came from
  DisplayMnemonics names_{};     // the trace line's opcode names
  MachineState machine_;         // the registers and flags at step_
  Input input_;                  // the program's input
  FilePrompts prompts_{input_};  // input from the "keyboard", that is from input_
  InputFile noDataFile_;         // program_io's data file, never opened
  OutputFile stepOutput_;        // what the step being performed writes (in memory)
  OutputChannel channel_{input_, stepOutput_};
  std::size_t stepOutputTaken_ = 0;  // bytes of stepOutput_ already moved to output_
  RunOptions runOptions_;            // run mode, traced or not
  ProgramIo io_{input_, prompts_, noDataFile_, channel_, runOptions_};
  Ports ports_{io_};
  History history_;
  std::string output_;              // the output up to newest()
  std::uint64_t outputLength_ = 0;  // of which so much at step_
  std::uint64_t step_ = 0;          // where the session stands
  MachinePoint head_;               // the state at newest(), kept while the session is elsewhere
  RunStatus headStatus_ = RunStatus::Running;          // and the machine's status there
  End end_ = End::None;                                // whether the program ended at newest()
  std::string endReport_;                              // and its report
  SessionStatus stop_ = SessionStatus::Ready;          // why the last call stopped
  std::array<std::uint8_t, kMemorySize> breakKind_{};  // per address: see setBreakPoints
  std::size_t outputLimit_;                            // the output that ends the program
};

}  // namespace quambo
