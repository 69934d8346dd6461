#pragma once
// The history of a debugging session: a record of every step taken, and a
// full snapshot of the machine every kCheckpointInterval steps.
//
// A step changes the registers and flags, at most one memory cell, the
// program's place in its input and the length of its output, so its record is
// twelve bytes: the state before it and the cell's value before and after.
// With the records the session steps back (the values before) and forward
// again (the values after, and the next record's state) without running
// anything; with the snapshots a jump to any step is one snapshot and fewer
// than kCheckpointInterval records away.
//
// Records and snapshots are kept in chunks of kChunkSteps steps, each chunk
// starting with a snapshot. The chunks stay within a byte budget: when a new
// chunk would pass it, the oldest chunks are dropped, and their steps can no
// longer be reached.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "common/machine_memory.h"

namespace quambo {

inline constexpr std::size_t kDefaultHistoryBudget = std::size_t{128} << 20;  // 128 MiB
inline constexpr std::uint64_t kCheckpointInterval = 1024;  // steps from one snapshot to the next
inline constexpr std::uint64_t kChunkSteps = 65536;         // steps of one chunk

// Everything but memory that a step may change.
struct MachinePoint {
  std::uint8_t programCounter = 0;  // PC
  std::uint8_t accumulator = 0;     // A
  std::uint8_t indexRegister = 0;   // X
  std::uint8_t stackPointer = 0;    // SP
  bool zeroFlag = false;            // Z
  bool negativeFlag = false;        // N
  bool carryFlag = false;           // C
  bool overflowFlag = false;        // V
  std::uint8_t inaCharacter = 0;    // the character INA delivered last
  bool endOfData = false;           // the input has delivered its Ctrl-Z
  std::uint64_t inputPosition = 0;  // bytes of the input taken
  std::uint64_t outputLength = 0;   // bytes of output written
};

// One step. Counts that do not fit a byte are kept beside the records.
struct StepRecord {
  static constexpr std::uint8_t kZero = 1, kNegative = 2, kCarry = 4, kOverflow = 8;
  static constexpr std::uint8_t kEndOfData = 16;    // endOfData before the step
  static constexpr std::uint8_t kCellRead = 32;     // the step read `cell`
  static constexpr std::uint8_t kCellWritten = 64;  // the step wrote `cell`
  static constexpr std::uint8_t kLongCount = 255;   // inputTaken, outputWritten: see longCount

  std::uint8_t programCounter = 0;  // the state before the step: PC (where its opcode is)
  std::uint8_t accumulator = 0;     // A
  std::uint8_t indexRegister = 0;   // X
  std::uint8_t stackPointer = 0;    // SP
  std::uint8_t bits = 0;            // the flags and endOfData before; which cell use
  std::uint8_t opcode = 0;          // the byte the step fetched at PC
  std::uint8_t cell = 0;            // the cell read or written
  std::uint8_t cellBefore = 0;      // a written cell's value before the step
  std::uint8_t cellAfter = 0;       // and after it
  std::uint8_t inaBefore = 0;       // the INA character before
  std::uint8_t inputTaken = 0;      // bytes of input the step took, or kLongCount
  std::uint8_t outputWritten = 0;   // bytes it added to the output, or kLongCount
};
static_assert(sizeof(StepRecord) == 12);

// The state before the record's step, with the places in input and output given.
MachinePoint pointBefore(const StepRecord& record, std::uint64_t inputPosition,
                         std::uint64_t outputLength);

class History {
 public:
  explicit History(std::size_t budget);

  // Forgets every step; `memory` and `point` are the state at step 0.
  void start(const Memory& memory, const MachinePoint& point);

  std::uint64_t oldest() const { return oldest_; }  // the first step still reachable
  std::uint64_t newest() const { return newest_; }  // steps recorded: the state after the last

  // Records step newest() and moves newest() on. `memory` and `after` are
  // the state after it, kept as a snapshot when the new newest() is a
  // multiple of kCheckpointInterval.
  void append(const StepRecord& record, std::uint64_t inputTaken, std::uint64_t outputWritten,
              const Memory& memory, const MachinePoint& after);

  // The record of a step from oldest() to newest() - 1, and its counts.
  const StepRecord& at(std::uint64_t step) const;
  std::uint64_t inputTaken(std::uint64_t step) const;
  std::uint64_t outputWritten(std::uint64_t step) const;

  // The state at a step that is a multiple of kCheckpointInterval.
  struct Snapshot {
    Memory memory{};     // all 256 cells
    MachinePoint point;  // the rest
  };
  // The step of the snapshot nearest at or before `step` (oldest() to newest()).
  std::uint64_t snapshotStepAtOrBefore(std::uint64_t step) const;
  const Snapshot& snapshotAt(std::uint64_t step) const;

  // What the chunks hold: within the budget, unless the budget is below one chunk.
  std::size_t bytesUsed() const;
  std::size_t budget() const { return budget_; }

 private:
  struct LongCount {
    std::uint64_t step;    // the step
    std::uint64_t input;   // bytes of input it took
    std::uint64_t output;  // bytes of output it wrote
  };
  struct Chunk {
    std::array<StepRecord, kChunkSteps> records;                        // its steps
    std::array<Snapshot, kChunkSteps / kCheckpointInterval> snapshots;  // every interval's first
    std::vector<LongCount> longCounts;  // the steps with a count of 255 or more, in order
  };

  Chunk& chunkOf(std::uint64_t step);
  const Chunk& chunkOf(std::uint64_t step) const;
  const LongCount& longCountOf(std::uint64_t step) const;
  void keepSnapshot(std::uint64_t step, const Memory& memory, const MachinePoint& point);
  void keepWithinBudget();

  std::size_t budget_;                         // bytes the chunks may hold
  std::deque<std::unique_ptr<Chunk>> chunks_;  // from the one holding oldest_
  std::uint64_t oldest_ = 0;                   // the first step of the first chunk
  std::uint64_t newest_ = 0;                   // the step after the last recorded
};

}  // namespace quambo
