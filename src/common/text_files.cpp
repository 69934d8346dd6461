#include "common/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Set by the build where a file may be written by a second thread; the page
// and the fuzzers leave it out, and their files are written by the caller.
#ifndef QUAMBO_WRITE_BEHIND
#define QUAMBO_WRITE_BEHIND 0
#endif
#if QUAMBO_WRITE_BEHIND
#include <pthread.h>
#include <sched.h>

#include <csignal>
#endif

#include "common/pending_signal.h"
#include "common/program_exit.h"

namespace quambo {

namespace {

int openRetrying(const std::string& name, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(name.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
    throwIfSignalled();  // a signal that ends the program ended the wait (for a pipe's reader)
  }
}

// Blocks written behind go over one at a time for a file's first megabytes,
// so that the thread starts early and the close waits for little; past them
// in this many bytes at a time, so that the second thread is woken once a
// quarter megabyte, not every block.
constexpr std::size_t kHandOverSize = 4 << 16;
constexpr std::size_t kSingleBlocksUpTo = std::size_t{4} << 20;
constexpr std::size_t kBehindCapacity = kHandOverSize + (1 << 16);  // a block's room beyond it

constexpr int kInPlace = -1;
constexpr int kCannot = -2;

// Failures to make a file that making it elsewhere would meet as well.
bool leavesNoRoom(int error) {
  return error == ENOSPC || error == EDQUOT || error == EMFILE || error == ENFILE ||
         error == ENOMEM;
}

// The name of the new file that will replace `name`, in the same folder: the
// name followed by ".quambo-PID.part" (and a count after the first try), so a
// file left by a run killed outright is plainly named beside the one it was
// meant to replace. A name too long for that is cut so that the whole fits.
std::string partNameFor(const std::string& name, int attempt) {
  constexpr std::size_t kLongestName = 255;  // of one folder entry
  std::string tail = ".quambo-" + std::to_string(::getpid());
  if (attempt > 0) tail += "-" + std::to_string(attempt);
  tail += ".part";
  const std::size_t slash = name.rfind('/');
  const std::size_t baseStart = slash == std::string::npos ? 0 : slash + 1;
  std::string part = name.substr(0, baseStart);
  part += name.substr(baseStart, kLongestName - tail.size());
  return part + tail;
}

// Starts the replacement of `name` by a new file beside it, with the old
// file's permissions and group when there is one (a new name gets the mode the
// file-creation mask gives). Returns the descriptor with the new file's name in
// `partName`; kInPlace when the file is to be written in place: the name is
// not a plain file of ours with nothing attached to it (access lists, labels:
// a file system without them says so by failing), or no new file may be made
// or given the old one's permissions beside it (a folder we may not write);
// or kCannot, with errno set, when no file can be made at all (the disk or the
// quota full, no descriptors left), so that the old file is not cut either.
int startReplacement(const std::string& name, std::string& partName) {
  struct stat old {};
  bool existed = true;
  if (::lstat(name.c_str(), &old) != 0) {
    if (errno != ENOENT) return kInPlace;  // the ordinary open reports what is wrong
    existed = false;
  }
  if (name.empty() || name.back() == '/') return kInPlace;
  if (existed) {
    // For its owner a file is writable when its owner-write bit is set.
    if (!S_ISREG(old.st_mode) || old.st_nlink != 1 || old.st_uid != ::geteuid() ||
        (old.st_mode & S_IWUSR) == 0)
      return kInPlace;
    if (::llistxattr(name.c_str(), nullptr, 0) != 0) return kInPlace;
  }
  const mode_t mode = existed ? (old.st_mode & 0777) : 0666;
  constexpr int kAttempts = 100;  // names taken by files left by earlier runs of the same number
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::string part = partNameFor(name, attempt);
    const int fd = openRetrying(part, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return leavesNoRoom(errno) ? kCannot : kInPlace;
    }
    // The old file's group, then its mode exactly (the mask may have taken
    // bits away, and a change of group clears some).
    if (existed &&
        (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0 || ::fchmod(fd, mode) != 0)) {
      ::close(fd);
      ::unlink(part.c_str());
      return kInPlace;
    }
    partName = std::move(part);
    return fd;
  }
  return kInPlace;
}

// Puts the new file `part` in the place of `name`: true, or false with errno
// set. An existing file is swapped with the new one in one step and then
// removed under the new one's old name: a rename over it would do the same for
// a reader, but ext4 then writes the new file's blocks out at once (the guard
// for programs that replace files without syncing them), which costs several
// times as much as writing the whole listing. Where the swap is not supported,
// the rename over the old file.
bool moveIntoPlace(const std::string& part, const std::string& name) {
  if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE) == 0) {
    if (::unlink(part.c_str()) == 0) return true;
    // What was swapped out is no file (a folder made there meanwhile): swap it
    // back, and leave ours where it was to be removed.
    const int error = errno;
    ::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE);
    errno = error == EPERM ? EISDIR : error;
    return false;
  }
  return ::rename(part.c_str(), name.c_str()) == 0;
}

// Copies `count` bytes to `to` (16-byte aligned) with stores that go to
// memory past this processor's cache. For the blocks handed to the second
// thread: it reads them on another processor, from memory, and takes no
// cache lines from this one; and the caller's own buffer, which it fills
// again at once, stays in its cache. Handing the filled buffer itself over
// instead, the caller later filled buffers whose lines the other processor
// still held, and its own work took a fifth to a half longer.
void copyPastCache(char* to, const char* from, std::size_t count) {
  std::size_t done = 0;
#if defined(__SSE2__)
  if (reinterpret_cast<std::uintptr_t>(to) % 16 == 0) {
    for (; done + 64 <= count; done += 64) {
      const auto* in = reinterpret_cast<const __m128i*>(from + done);
      auto* out = reinterpret_cast<__m128i*>(to + done);
      const __m128i first = _mm_loadu_si128(in);
      const __m128i second = _mm_loadu_si128(in + 1);
      const __m128i third = _mm_loadu_si128(in + 2);
      const __m128i fourth = _mm_loadu_si128(in + 3);
      _mm_stream_si128(out, first);
      _mm_stream_si128(out + 1, second);
      _mm_stream_si128(out + 2, third);
      _mm_stream_si128(out + 3, fourth);
    }
    _mm_sfence();  // the stores are seen before the block is queued
  }
#endif
  std::memcpy(to + done, from + done, count - done);
}

// Whether `done` came to hold within `limit`, asking it again and again in
// the meantime. For the waits between the two threads, which are mostly
// short: a thread that sleeps instead is woken by the other, and on some
// machines a processor gone idle takes a tenth of a millisecond or more to
// take up its thread again. `done` is not asked again once it has held.
template <class Done>
bool holdsWithin(std::chrono::microseconds limit, Done done) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    for (int i = 0; i < 32; ++i) {
#if defined(__SSE2__)
      _mm_pause();  // a waiting loop that leaves the processor to other work
#endif
    }
  }
}

// How long the second thread waits for the next block by asking before it
// sleeps: single blocks come a few tens of microseconds apart on a listing.
constexpr std::chrono::microseconds kThreadAsksFor{100};

}  // namespace

// A file's full blocks, written by a second thread while the caller fills the
// next. Each block goes out with pwrite() at its own place in the file, so
// blocks may be written by either thread in any order and the file comes out
// the same. The caller fills its own buffer, copies its whole blocks into a
// free one (see copyPastCache), queues that with its place and goes on in its
// own: a free one is one the thread has written, the one freed longest ago
// first, or a new one while there are fewer than kBuffers. When none is free
// it never waits: it writes those blocks itself. So a thread slow to wake
// costs the caller no more than writing alone, and a short file's thread uses
// only the few buffers it needs (each one's first use is 80 page faults). The
// thread writes the queue in turn, keeps its first failure and drops every
// block after it; the caller learns of it at its next hand-over, flush or
// close, so the report may come a few blocks after the write that failed; the
// file is removed and the old one kept all the same. Only the caller's
// writing out of its buffer (at a flush, the close, or a room asked for that
// the buffer lacks), which ends the thread, and the destructor wait, for
// every block queued. The thread blocks every signal, so the handlers run on
// the caller's thread as they would without it, and it allocates nothing.
// Built without threads (the page, the fuzzers), start() fails and every file
// is written by its caller.
class BackgroundWriter {
 public:
  struct Buffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;  // bytes to write
    off_t offset = 0;      // their place in the file
  };

  BackgroundWriter(int descriptor, std::size_t capacity) : fd_(descriptor), capacity_(capacity) {}
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;
  ~BackgroundWriter() {
    if (running_) stop();
  }

  bool start();  // false when no thread can be made: the caller writes
  // A buffer to fill next in `next`, or false when none is free and no more
  // may be made: the caller writes its block itself.
  bool takeFree(Buffer& next);
  void queue(Buffer full);  // written by the thread at full.offset
  int failure() const { return error_.load(std::memory_order_acquire); }  // the first, or 0
  int stop();  // waits until every block queued is written, then ends the thread; the failure, or 0

  // For tests: the thread waits before its next block until the stop.
  void hold();

 private:
  // Buffers in use at most, the caller's own among them.
  static constexpr std::size_t kBuffers = 8;
  static void* run(void* self);
  void writeBlocks();
  int writeGathered(const Buffer* blocks, std::size_t count, off_t offset) const;

  int fd_;
  std::size_t capacity_;  // of each buffer made
  bool running_ = false;
  std::mutex mutex_;
  std::condition_variable work_;  // a block queued, or the end
  // Both rings are in order of arrival; at most kBuffers are ever in them.
  Buffer queued_[kBuffers];  // block n in queued_[n % kBuffers]
  // The count and the end are also read without the lock, while the thread waits by asking.
  std::atomic<std::size_t> handed_ = 0;  // blocks queued
  std::size_t written_ = 0;              // of them, written (or dropped after a failure)
  Buffer free_[kBuffers];                // buffers written, free buffer n in free_[n % kBuffers]
  std::size_t freed_ = 0;                // buffers put in free_
  std::size_t taken_ = 0;                // of them, taken again
  std::size_t made_ = 1;                 // buffers in use, the caller's own among them
  std::atomic<int> error_ = 0;
  bool held_ = false;
  std::atomic<bool> ending_ = false;
  bool sleeping_ = false;  // the thread waits for work_, so a hand-over must wake it
#if QUAMBO_WRITE_BEHIND
  pthread_t thread_{};
#endif
};

#if QUAMBO_WRITE_BEHIND
namespace {

// The thread may run on any processor the caller may use but the one the
// caller is on now. Woken by the caller, it was otherwise placed on the
// caller's own processor nearly every time on some machines, and the two
// then took turns there instead of working side by side. Nothing changes
// where the caller may use just one.
void keepOffThisProcessor(pthread_attr_t& attributes) {
#if defined(__linux__)
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int here = ::sched_getcpu();
  if (here < 0 || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  if (!CPU_ISSET(here, &allowed) || CPU_COUNT(&allowed) < 2) return;
  CPU_CLR(here, &allowed);
  ::pthread_attr_setaffinity_np(&attributes, sizeof allowed, &allowed);
#else
  (void)attributes;
#endif
}

}  // namespace
#endif

bool BackgroundWriter::start() {
#if QUAMBO_WRITE_BEHIND
  // The thread starts with every signal blocked, and keeps them so.
  sigset_t all;
  sigset_t previous;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  pthread_attr_t attributes;
  ::pthread_attr_init(&attributes);
  constexpr std::size_t kStackSize = 256 << 10;  // a loop around pwrite()
  ::pthread_attr_setstacksize(&attributes, kStackSize);
  keepOffThisProcessor(attributes);
  running_ = ::pthread_create(&thread_, &attributes, run, this) == 0;
  ::pthread_attr_destroy(&attributes);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
#endif
  return running_;
}

void* BackgroundWriter::run(void* self) {
  static_cast<BackgroundWriter*>(self)->writeBlocks();
  return nullptr;
}

void BackgroundWriter::writeBlocks() {
  Buffer batch[kBuffers];
  std::size_t lastBatch = 0;  // bytes of the blocks written last
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto ready = [this] { return (written_ < handed_ && !held_) || ending_; };
    if (!ready()) {
      // Single blocks come close together: the next one is waited for by
      // asking first. Larger hand-overs come far apart; the thread sleeps.
      if (lastBatch < kHandOverSize) {
        lock.unlock();
        holdsWithin(kThreadAsksFor, [this] { return written_ != handed_ || ending_; });
        lock.lock();
      }
      sleeping_ = true;
      work_.wait(lock, ready);
      sleeping_ = false;
    }
    if (written_ == handed_) return;
    // Every block queued that follows the one before it in the file goes out
    // in one call: large writes cost the system less a byte.
    const off_t offset = queued_[written_ % kBuffers].offset;
    std::size_t count = 0;
    lastBatch = 0;
    for (off_t end = offset; written_ + count < handed_; ++count) {
      Buffer& block = queued_[(written_ + count) % kBuffers];
      if (block.offset != end) break;
      end += static_cast<off_t>(block.size);
      lastBatch += block.size;
      batch[count] = std::move(block);
    }
    const bool failed = error_.load(std::memory_order_relaxed) != 0;
    lock.unlock();
    const int error = failed ? 0 : writeGathered(batch, count, offset);
    lock.lock();
    if (error != 0 && error_.load(std::memory_order_relaxed) == 0) {
      error_.store(error, std::memory_order_release);
    }
    for (std::size_t block = 0; block < count; ++block) {
      free_[freed_ % kBuffers] = std::move(batch[block]);
      ++freed_;
    }
    written_ += count;
  }
}

// Writes `count` blocks that follow one another in the file from `offset` on;
// 0, or the failure.
int BackgroundWriter::writeGathered(const Buffer* blocks, std::size_t count, off_t offset) const {
  iovec pieces[kBuffers];
  std::size_t first = 0;  // the first block not all written
  std::size_t done = 0;   // bytes of it written
  while (first < count) {
    for (std::size_t block = first; block < count; ++block) {
      const std::size_t skip = block == first ? done : 0;
      pieces[block - first] = {blocks[block].bytes.get() + skip, blocks[block].size - skip};
    }
    const ssize_t n = ::pwritev(fd_, pieces, static_cast<int>(count - first), offset);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing would never finish: count it as failed.
    if (n <= 0) return n < 0 ? errno : EIO;
    offset += n;
    done += static_cast<std::size_t>(n);
    while (first < count && done >= blocks[first].size) {
      done -= blocks[first].size;
      ++first;
    }
  }
  return 0;
}

bool BackgroundWriter::takeFree(Buffer& next) {
  {
    const std::lock_guard lock(mutex_);
    if (taken_ < freed_) {
      next = std::move(free_[taken_ % kBuffers]);
      ++taken_;
      return true;
    }
    if (made_ == kBuffers) return false;
    ++made_;
  }
  try {
    next = {std::make_unique_for_overwrite<char[]>(capacity_), capacity_, 0, 0};
  } catch (const std::bad_alloc&) {
    const std::lock_guard lock(mutex_);
    --made_;
    return false;  // no room for another: the caller writes this block
  }
  return true;
}

void BackgroundWriter::queue(Buffer full) {
  bool wake = false;
  {
    const std::lock_guard lock(mutex_);
    queued_[handed_ % kBuffers] = std::move(full);
    ++handed_;
    wake = sleeping_;
  }
  if (wake) work_.notify_one();
}

int BackgroundWriter::stop() {
  {
    const std::lock_guard lock(mutex_);
    held_ = false;
    ending_ = true;
  }
  work_.notify_one();
#if QUAMBO_WRITE_BEHIND
  if (running_) {
    // The thread ends as soon as the blocks queued are written: waited for
    // by asking, up to a millisecond, before the caller sleeps.
    bool joined = false;
#if defined(__GLIBC__)
    constexpr std::chrono::microseconds kCallerAsksFor{1000};
    joined =
        holdsWithin(kCallerAsksFor, [this] { return ::pthread_tryjoin_np(thread_, nullptr) == 0; });
#endif
    if (!joined) ::pthread_join(thread_, nullptr);
  }
#endif
  running_ = false;
  return failure();
}

void BackgroundWriter::hold() {
  const std::lock_guard lock(mutex_);
  held_ = true;
}

bool OutputFile::create(const std::string& name) {
  std::string partName;
  int fd = startReplacement(name, partName);
  if (fd == kCannot) return false;
  // In place: the file is cut before anything is written, so that a run killed
  // part-way leaves a short file, not new lines followed by the old file's end.
  if (fd == kInPlace) fd = openRetrying(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  name_ = name;
  partName_ = std::move(partName);
  fd_ = fd;
  open_ = true;
  inMemory_ = false;
  writeFailed_ = false;
  mayWriteBehind_ = QUAMBO_WRITE_BEHIND && !partName_.empty();
  positional_ = mayWriteBehind_;
  offset_ = 0;
  ownWritesBehind_ = 0;
  startBuffer();
  return true;
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
  if (!open_) return;
  stopWritingBehind();  // what was handed over is written first
  if (fd_ >= 0) {
    // Unwinding after another failure: keep what was written, report nothing more.
    std::size_t done = 0;
    while (!writeFailed_ && done < size_) {
      const ssize_t n = writeSome(buffer_.get() + done, size_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) writeFailed_ = true;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
    if (::close(fd_) != 0 && errno != EINTR) writeFailed_ = true;
  }
  if (partName_.empty()) return;
  if (writeFailed_ || !moveIntoPlace(partName_, name_)) {
    ::unlink(partName_.c_str());
  }
}

void OutputFile::createInMemory(const std::string& name) {
  name_ = name;
  fd_ = -1;
  open_ = true;
  inMemory_ = true;
  mayWriteBehind_ = false;
  positional_ = false;
  startBuffer();
}

void OutputFile::attach(int descriptor, const std::string& name) {
  name_ = name;
  partName_.clear();  // written in place: there is nothing to move into place
  fd_ = descriptor;
  open_ = true;
  inMemory_ = false;
  writeFailed_ = false;
  mayWriteBehind_ = false;  // written by the caller, so its failures come where they did
  positional_ = false;
  startBuffer();
}

void OutputFile::startBuffer() {
  capacity_ = inMemory_ ? 4096 : 2 * kFlushSize;
  // Left uninitialised: only the pages written are touched.
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  size_ = 0;
  flushAt_ = kFlushSize;
}

void OutputFile::flushBuffer() {
  endWritingBehind();
  writeOut({buffer_.get(), size_});
  size_ = 0;
}

// Writes whole blocks only and keeps the rest for the next: writes that start
// and end on page boundaries cost the system about a third less than ragged
// ones. Past the first megabytes of a new file, they are written behind.
void OutputFile::flushWholeBlocks() {
  if (writer_) {
    handOver();
    return;
  }
  writeWholeBlocksHere();
  startWritingBehindOnceLarge();
}

// Writes the buffer's whole blocks from this thread and keeps the rest at its start.
void OutputFile::writeWholeBlocksHere() {
  const std::size_t whole = size_ / kFlushSize * kFlushSize;
  writeOut({buffer_.get(), whole});
  std::memmove(buffer_.get(), buffer_.get() + whole, size_ - whole);
  size_ -= whole;
}

void OutputFile::startWritingBehindOnceLarge() {
  if (mayWriteBehind_ && offset_ >= kWriteBehindAfter) startWritingBehind();
}

// From here on the file's whole blocks are written by a second thread, into
// buffers that hold kHandOverSize and a block more; or, when no thread can be
// made, by the caller as before.
void OutputFile::startWritingBehind() {
  mayWriteBehind_ = false;
  std::unique_ptr<BackgroundWriter> writer;
  std::unique_ptr<char[]> larger;
  try {
    writer = std::make_unique<BackgroundWriter>(fd_, kBehindCapacity);
    larger = std::make_unique_for_overwrite<char[]>(kBehindCapacity);
  } catch (const std::bad_alloc&) {
    return;  // no room for the buffers: the caller goes on writing, as it could so far
  }
  if (!writer->start()) return;
  std::memcpy(larger.get(), buffer_.get(), size_);
  buffer_ = std::move(larger);
  capacity_ = kBehindCapacity;
  writer_ = std::move(writer);
}

// Hands a copy of the buffer's whole blocks to the second thread and keeps
// the rest at the buffer's start; with no free buffer, writes them here at
// their place. A failure of the thread's is reported here, for
// the block that failed or one written before this: possibly a few blocks late.
void OutputFile::handOver() {
  if (const int error = writer_->failure(); error != 0) failBehind(error);
  const std::size_t whole = size_ / kFlushSize * kFlushSize;
  const std::size_t rest = size_ - whole;
  BackgroundWriter::Buffer next;
  if (!writer_->takeFree(next)) {
    ++ownWritesBehind_;
    writeWholeBlocksHere();
    return;
  }
  copyPastCache(next.bytes.get(), buffer_.get(), whole);
  std::memmove(buffer_.get(), buffer_.get() + whole, rest);
  writer_->queue({std::move(next.bytes), next.capacity, whole, static_cast<off_t>(offset_)});
  offset_ += whole;
  size_ = rest;
  if (offset_ >= kSingleBlocksUpTo) flushAt_ = kHandOverSize;
}

void OutputFile::holdWritingBehind() {
  if (writer_) writer_->hold();
}

// The failure of a write behind, reported as the caller's own would be: the
// file is not whole, so the close on the way out removes it.
void OutputFile::failBehind(int error) {
  stopWritingBehind();
  writeFailed_ = true;
  size_ = 0;
  failInputOutput(name_, "write", error);
}

// Ends the second thread once the blocks behind are written, so that it ends
// with its last block rather than being woken again to end; reports their failure.
void OutputFile::endWritingBehind() {
  if (!writer_) return;
  if (const int error = stopWritingBehind(); error != 0) failBehind(error);
}

int OutputFile::stopWritingBehind() {
  if (!writer_) return 0;
  const int error = writer_->stop();
  writer_.reset();
  flushAt_ = kFlushSize;
  if (error != 0) writeFailed_ = true;
  return error;
}

// A long text, written behind: copied into the buffers handed over.
void OutputFile::writeBehindLong(std::string_view text) {
  while (!text.empty()) {
    const std::size_t count = std::min(text.size(), capacity_ - size_);  // > 0: size_ < flushAt_
    std::memcpy(buffer_.get() + size_, text.data(), count);
    size_ += count;
    text.remove_prefix(count);
    if (size_ >= flushAt_) handOver();
  }
}

void OutputFile::makeRoom(std::size_t count) {
  if (capacity_ == 0) startBuffer();  // written to before it was opened
  if (!inMemory_ && size_ > 0) flushBuffer();
  if (count <= capacity_ - size_) return;
  std::size_t capacity = capacity_;
  while (count > capacity - size_) capacity *= 2;
  auto larger = std::make_unique_for_overwrite<char[]>(capacity);
  std::memcpy(larger.get(), buffer_.get(), size_);
  buffer_ = std::move(larger);
  capacity_ = capacity;
}

void OutputFile::writeLong(std::string_view text) {
  if (writer_) {
    writeBehindLong(text);
    return;
  }
  if (!inMemory_) {
    // A block of its own goes out as it is, without a copy (the traced run
    // writes its lines so).
    flushBuffer();
    if (text.size() >= kFlushSize) {
      writeOut(text);
      startWritingBehindOnceLarge();
      return;
    }
  }
  char* end = reserve(text.size());
  std::memcpy(end, text.data(), text.size());
  commit(end + text.size());
}

// A file that may be written behind is written at each block's place, so
// that what the thread writes and what the caller writes may cross.
ssize_t OutputFile::writeSome(const char* bytes, std::size_t count) {
  if (!positional_) return ::write(fd_, bytes, count);
  const ssize_t n = ::pwrite(fd_, bytes, count, static_cast<off_t>(offset_));
  if (n > 0) offset_ += static_cast<std::size_t>(n);
  return n;
}

void OutputFile::writeOut(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = writeSome(bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      // A signal that ends the program: what went out already is not written
      // again by the close on the way out.
      if (pendingSignal != 0 && bytes.data() == buffer_.get()) {
        std::memmove(buffer_.get(), buffer_.get() + done, size_ - done);
        size_ -= done;
      }
      throwIfSignalled();
      continue;
    }
    if (n <= 0) {
      // A write that takes nothing would never finish: count it as failed.
      const int error = n < 0 ? errno : EIO;
      size_ = 0;
      writeFailed_ = true;
      failInputOutput(name_, "write", error);
    }
    done += static_cast<std::size_t>(n);
  }
  if (!positional_) offset_ += bytes.size();
}

void OutputFile::flush() {
  if (!open_ || inMemory_) return;
  flushBuffer();  // nothing more is written behind once the file is in place
  putInPlace();
}

// Renames the new file over the name; the descriptor goes on writing to it there.
void OutputFile::putInPlace() {
  if (partName_.empty()) return;
  if (!moveIntoPlace(partName_, name_)) {
    const int error = errno;
    discardPart();
    failInputOutput(name_, "create", error);
  }
  partName_.clear();
}

// Gives up a new file that cannot be put in place: closed and removed, the old one untouched.
void OutputFile::discardPart() {
  stopWritingBehind();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  open_ = false;
  if (!partName_.empty()) ::unlink(partName_.c_str());
  partName_.clear();
}

void OutputFile::close() {
  if (!open_) return;
  if (inMemory_) {
    open_ = false;
    return;
  }
  flushBuffer();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    discardPart();
    failInputOutput(name_, "close", error);
  }
  putInPlace();
  open_ = false;
}

InputFile::~InputFile() {
  if (open_ && fd_ >= 0) ::close(fd_);
}

bool InputFile::open(const std::string& name) {
  const int fd = openRetrying(name, O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  attach(fd, name);
  return true;
}

void InputFile::attach(int descriptor, const std::string& name) {
  name_ = name;
  fd_ = descriptor;
  open_ = true;
  if (capacity_ < kReadSize) {
    buffer_ = std::make_unique_for_overwrite<char[]>(kReadSize + kSpareRoom);
    capacity_ = kReadSize;
  }
  position_ = 0;
  length_ = 0;
}

void InputFile::openInMemory(const std::string& name, std::string_view bytes) {
  name_ = name;
  fd_ = -1;
  open_ = true;
  buffer_ = std::make_unique_for_overwrite<char[]>(bytes.size() + kSpareRoom);
  capacity_ = bytes.size();
  bytes.copy(buffer_.get(), bytes.size());
  clearSpareRoom(bytes.size());
  position_ = 0;
  length_ = bytes.size();
}

// The spare room's bytes are never taken as input, but a reader's wide
// loads see them: zeros, so that nothing reads an undefined byte.
void InputFile::clearSpareRoom(std::size_t from) {
  std::memset(buffer_.get() + from, 0, kSpareRoom);
}

bool InputFile::refill() {
  if (!open_ || fd_ < 0) return false;
  for (;;) {
    // A read that never waits (an endless device, a huge file) gives no EINTR
    // to act on, so a pending signal is looked at before every read.
    throwIfSignalled();
    const ssize_t n = ::read(fd_, buffer_.get(), capacity_);
    if (n < 0 && errno == EINTR) {
      throwIfSignalled();
      continue;
    }
    if (n < 0) failInputOutput(name_, "read", errno);
    position_ = 0;
    length_ = static_cast<std::size_t>(n);
    clearSpareRoom(length_);
    return n > 0;
  }
}

void InputFile::close() {
  if (!open_) return;
  open_ = false;
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) failInputOutput(name_, "close", errno);
  }
}

}  // namespace quambo
