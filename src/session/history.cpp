/*
 * Keeps the recorded steps of a session in a queue of chunks that is filled at the back and
 * trimmed at the front. start comes first, as it makes the chunk and snapshot that append writes
 * beside. A step's chunk is found by arithmetic alone, so chunks stay contiguous and oldest_ a
 * multiple of kChunkSteps. The lookups check no range: callers keep to the steps still held.
 */
#include "session/history.h"

#include <algorithm>

namespace quambo {

MachinePoint pointBefore(const StepRecord& record, std::uint64_t inputPosition,
                         std::uint64_t outputLength) {
  MachinePoint point;
  point.programCounter = record.programCounter;
  point.accumulator = record.accumulator;
  point.indexRegister = record.indexRegister;
  point.stackPointer = record.stackPointer;
  point.zeroFlag = (record.bits & StepRecord::kZero) != 0;
  point.negativeFlag = (record.bits & StepRecord::kNegative) != 0;
  point.carryFlag = (record.bits & StepRecord::kCarry) != 0;
  point.overflowFlag = (record.bits & StepRecord::kOverflow) != 0;
  point.endOfData = (record.bits & StepRecord::kEndOfData) != 0;
  point.inaCharacter = record.inaBefore;
  // The record holds only byte counts, so the caller supplies the absolute places.
  point.inputPosition = inputPosition;
  point.outputLength = outputLength;
  return point;
}

History::History(std::size_t budget) : budget_(budget) {}

void History::start(const Memory& memory, const MachinePoint& point) {
  chunks_.clear();
  oldest_ = 0;
  newest_ = 0;
  // Step 0 opens the first chunk; oldest_ must be reset by now, since chunkOf counts from it.
  keepSnapshot(0, memory, point);
}

// With oldest_ at 65536, step 200000 is in chunk 134464 / 65536 = 2.
History::Chunk& History::chunkOf(std::uint64_t step) {
  return *chunks_[static_cast<std::size_t>((step - oldest_) / kChunkSteps)];
}

const History::Chunk& History::chunkOf(std::uint64_t step) const {
  return *chunks_[static_cast<std::size_t>((step - oldest_) / kChunkSteps)];
}

void History::keepSnapshot(std::uint64_t step, const Memory& memory, const MachinePoint& point) {
  if (step % kChunkSteps == 0) {
    chunks_.push_back(std::make_unique<Chunk>());
    keepWithinBudget();
  }
  // Looked up after the trimming, which may have moved oldest_. Step 67584 is 2048 into its chunk
  // and takes slot 2.
  Snapshot& snapshot = chunkOf(step).snapshots[(step % kChunkSteps) / kCheckpointInterval];
  snapshot.memory = memory;
  snapshot.point = point;
}

void History::append(const StepRecord& record, std::uint64_t inputTaken,
                     std::uint64_t outputWritten, const Memory& memory, const MachinePoint& after) {
  Chunk& chunk = chunkOf(newest_);
  StepRecord& kept = chunk.records[newest_ % kChunkSteps];
  kept = record;
  // 255 is itself the mark, so it counts as long. One entry holds both counts: 3 and 300 mark both
  // bytes.
  if (inputTaken >= StepRecord::kLongCount || outputWritten >= StepRecord::kLongCount) {
    kept.inputTaken = StepRecord::kLongCount;
    kept.outputWritten = StepRecord::kLongCount;
    // Steps arrive in rising order, which longCountOf's binary search needs.
    chunk.longCounts.push_back(LongCount{newest_, inputTaken, outputWritten});
    keepWithinBudget();
  } else {
    kept.inputTaken = static_cast<std::uint8_t>(inputTaken);
    kept.outputWritten = static_cast<std::uint8_t>(outputWritten);
  }
  ++newest_;
  // newest_ has moved on already, because `memory` and `after` belong to the step after the
  // record.
  if (newest_ % kCheckpointInterval == 0) keepSnapshot(newest_, memory, after);
}

const StepRecord& History::at(std::uint64_t step) const {
  return chunkOf(step).records[step % kChunkSteps];
}

const History::LongCount& History::longCountOf(std::uint64_t step) const {
  const std::vector<LongCount>& counts = chunkOf(step).longCounts;
  return *std::lower_bound(counts.begin(), counts.end(), step,
                           [](const LongCount& count, std::uint64_t s) { return count.step < s; });
}

std::uint64_t History::inputTaken(std::uint64_t step) const {
  const std::uint8_t taken = at(step).inputTaken;
  return taken == StepRecord::kLongCount ? longCountOf(step).input : taken;
}

std::uint64_t History::outputWritten(std::uint64_t step) const {
  const std::uint8_t written = at(step).outputWritten;
  return written == StepRecord::kLongCount ? longCountOf(step).output : written;
}

// Step 5000 gives 5000 - 904 = 4096. The result is not below oldest_, which is itself a multiple
// of the interval.
std::uint64_t History::snapshotStepAtOrBefore(std::uint64_t step) const {
  return step - step % kCheckpointInterval;
}

const History::Snapshot& History::snapshotAt(std::uint64_t step) const {
  return chunkOf(step).snapshots[(step % kChunkSteps) / kCheckpointInterval];
}

std::size_t History::bytesUsed() const {
  std::size_t bytes = 0;
  // Capacity, not size, is what the vector really occupies.
  for (const auto& chunk : chunks_)
    bytes += sizeof(Chunk) + chunk->longCounts.capacity() * sizeof(LongCount);
  return bytes;
}

// Drops the oldest chunks while the chunks pass the budget; the newest stays.
void History::keepWithinBudget() {
  while (chunks_.size() > 1 && bytesUsed() > budget_) {
    chunks_.pop_front();
    oldest_ += kChunkSteps;
  }
}

}  // namespace quambo
