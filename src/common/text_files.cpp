#include "common/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/pending_signal.h"
#include "common/program_exit.h"

namespace quambo {

namespace {

int openRetrying(const std::string& name, int flags, mode_t mode) {
  for (;;) {
    throwIfSignalled();  // the open of a pipe waits for its other end
    const int fd = ::open(name.c_str(), flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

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

}  // namespace

bool OutputFile::create(const std::string& name) {
  std::string partName;
  int fd = startReplacement(name, partName);
  if (fd == kCannot) return false;
  const bool inPlace = fd == kInPlace;
  if (inPlace) fd = openRetrying(name, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  name_ = name;
  partName_ = std::move(partName);
  fd_ = fd;
  open_ = true;
  inMemory_ = false;
  writeFailed_ = false;
  waitsForReader_ = mayWaitForReader(fd);
  // In place, a plain file is cut just before the first write (or at the
  // close): so that a run killed part-way leaves a short file, not new lines
  // followed by the old file's end, and so that a data file that is this file
  // under another name can still be read whole before that (the run's files
  // are all opened first).
  struct stat info {};
  cutPending_ = inPlace && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  startBuffer();
  return true;
}

bool mayWaitForReader(int descriptor) {
  struct stat info {};
  return ::fstat(descriptor, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISBLK(info.st_mode));
}

OutputFile::OutputFile() = default;

OutputFile::~OutputFile() {
  if (!open_) return;
  if (fd_ >= 0) {
    if (cutPending_ && ::ftruncate(fd_, 0) != 0) writeFailed_ = true;
    // Unwinding after another failure: keep what was written, report nothing
    // more. A terminating signal ends the program at once, as the signal says:
    // a pipe or terminal is then not waited for.
    std::size_t done = 0;
    while (!writeFailed_ && done < size_ && !(pendingSignal != 0 && waitsForReader_)) {
      const ssize_t n = ::write(fd_, buffer_.get() + done, size_ - done);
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
  startBuffer();
}

void OutputFile::attach(int descriptor, const std::string& name) {
  name_ = name;
  partName_.clear();  // written in place: there is nothing to move into place
  fd_ = descriptor;
  open_ = true;
  inMemory_ = false;
  writeFailed_ = false;
  cutPending_ = false;
  waitsForReader_ = mayWaitForReader(descriptor);
  startBuffer();
}

void OutputFile::startBuffer() {
  capacity_ = inMemory_ ? 4096 : 2 * kBlockSize;
  // Left uninitialised: only the pages written are touched.
  buffer_ = std::make_unique_for_overwrite<char[]>(capacity_);
  size_ = 0;
}

void OutputFile::flushBuffer() {
  writeOut({buffer_.get(), size_});
  size_ = 0;
}

// Writes whole blocks only and keeps the rest for the next: writes that start
// and end on page boundaries cost the system about a third less than ragged ones.
void OutputFile::writeWholeBlocks() {
  const std::size_t whole = size_ / kBlockSize * kBlockSize;
  writeOut({buffer_.get(), whole});
  std::memmove(buffer_.get(), buffer_.get() + whole, size_ - whole);
  size_ -= whole;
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
  if (!inMemory_) {
    // A block of its own goes out as it is, without a copy (the traced run
    // writes its lines so).
    flushBuffer();
    if (text.size() >= kBlockSize) {
      writeOut(text);
      return;
    }
  }
  makeRoom(text.size());
  write(text);  // fits now
}

void OutputFile::writeOut(std::string_view bytes) {
  if (cutPending_) cutInPlace();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A terminating signal is acted on before every write: a write to a pipe
    // or terminal nobody reads waits until a signal cuts it short (or, when
    // nothing went yet, interrupts it), and the next one would wait again.
    if (pendingSignal != 0) {
      // What went out already is not written again by the close on the way out.
      if (bytes.data() == buffer_.get()) {
        std::memmove(buffer_.get(), buffer_.get() + done, size_ - done);
        size_ -= done;
      }
      throwIfSignalled();
    }
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing would never finish: count it as failed.
      const int error = n < 0 ? errno : EIO;
      size_ = 0;
      writeFailed_ = true;
      failInputOutput(name_, "write", error);
    }
    done += static_cast<std::size_t>(n);
  }
}

void OutputFile::cutInPlace() {
  cutPending_ = false;
  while (::ftruncate(fd_, 0) != 0) {
    if (errno == EINTR) {
      throwIfSignalled();
      continue;
    }
    const int error = errno;
    size_ = 0;
    writeFailed_ = true;
    failInputOutput(name_, "create", error);
  }
}

void OutputFile::flush() {
  if (!open_ || inMemory_) return;
  flushBuffer();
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
    buffer_ = std::make_unique_for_overwrite<char[]>(kReadSize);
    capacity_ = kReadSize;
  }
  position_ = 0;
  length_ = 0;
}

void InputFile::openInMemory(const std::string& name, std::string_view bytes) {
  name_ = name;
  fd_ = -1;
  open_ = true;
  buffer_ = std::make_unique_for_overwrite<char[]>(bytes.size());
  capacity_ = bytes.size();
  bytes.copy(buffer_.get(), bytes.size());
  position_ = 0;
  length_ = bytes.size();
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
    return n > 0;
  }
}

void InputFile::readAllAhead() {
  if (!open_ || fd_ < 0) return;
  std::string bytes(buffer_.get() + position_, length_ - position_);
  while (refill()) bytes.append(buffer_.get(), length_);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) failInputOutput(name_, "close", errno);
  const std::string name = name_;
  openInMemory(name, bytes);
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

bool readWholeFile(const std::string& name, std::string& bytes) {
  InputFile file;
  if (!file.open(name)) return false;
  for (std::string_view part = file.buffered(); !part.empty(); part = file.buffered()) {
    bytes.append(part);
    file.skip(part.size());
  }
  file.close();
  return true;
}

}  // namespace quambo
