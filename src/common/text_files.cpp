#include "common/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "common/pending_signal.h"
#include "common/program_exit.h"

namespace quambo {

OutputFile::~OutputFile() {
  if (!open_) return;
  if (fd_ >= 0) {
    // Unwinding after another failure: keep what was written, report nothing more.
    std::size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd_);
  }
}

namespace {

// Replaces an existing file of ours by a new one of the same name and mode:
// the old one is removed first and a fresh one made in its place. To anyone
// looking, this is the same as cutting the old file to nothing (the name
// leads to an empty file that grows), but it is quicker: on ext4, cutting a
// listing of a few kilobytes written moments before (a script assembling in a
// loop) costs about three times as much as removing it and making a new one,
// and for a short program that is more than the whole assembly. (Once the old
// blocks are on disk, both ways cost about the same.) Only a plain file with
// one name, owned by us and writable by us, with nothing attached to it
// (access lists, labels), is replaced this way; a link, a device, a file of
// another user, one we may not write or one with extended attributes is
// opened as it is and cut.
// Returns the new descriptor, or -1 to open the file in the ordinary way.
int replaceOwnFile(const std::string& name) {
  struct stat old {};
  if (::lstat(name.c_str(), &old) != 0) return -1;  // nothing to replace
  // For its owner a file is writable when its owner-write bit is set.
  if (!S_ISREG(old.st_mode) || old.st_nlink != 1 || old.st_uid != ::geteuid() ||
      (old.st_mode & S_IWUSR) == 0 || old.st_size == 0)
    return -1;
  // Attributes a new file would lack; a file system without them says so by failing.
  if (::llistxattr(name.c_str(), nullptr, 0) != 0) return -1;
  if (::unlink(name.c_str()) != 0) return -1;  // a folder we may not change
  const mode_t mode = old.st_mode & 0777;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return -1;  // made again by someone else meanwhile: open theirs
  // The old mode, not the one the mask gives; should this fail, the new file
  // is still ours and writable, which is all the caller needs.
  (void)::fchmod(fd, mode);
  return fd;
}

}  // namespace

bool OutputFile::create(const std::string& name) {
  // An existing file is replaced by an empty one before anything is written,
  // never written over in place: a program killed outright (SIGKILL, a power
  // cut) part-way leaves a short file, not the new lines followed by the old
  // file's end, which would read as whole and is not.
  int fd = replaceOwnFile(name);
  if (fd < 0) fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EINTR) throwIfSignalled();  // a signal ended the wait for a pipe's reader
    return false;
  }
  name_ = name;
  fd_ = fd;
  open_ = true;
  inMemory_ = false;
  buffer_.clear();
  return true;
}

void OutputFile::createInMemory(const std::string& name) {
  name_ = name;
  fd_ = -1;
  open_ = true;
  inMemory_ = true;
  buffer_.clear();
}

void OutputFile::attach(int descriptor, const std::string& name) {
  name_ = name;
  fd_ = descriptor;
  open_ = true;
  inMemory_ = false;
  buffer_.clear();
}

void OutputFile::write(std::string_view text) {
  buffer_.append(text);
  flushWhenFull();
}

void OutputFile::flushBuffer() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) {
      throwIfSignalled();
      continue;
    }
    if (n < 0) {
      const int error = errno;
      buffer_.clear();
      failInputOutput(name_, "write", error);
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
}

void OutputFile::flush() {
  if (open_ && !inMemory_) flushBuffer();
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
  open_ = false;
  if (::close(fd) != 0 && errno != EINTR) failInputOutput(name_, "close", errno);
}

InputFile::~InputFile() {
  if (open_ && fd_ >= 0) ::close(fd_);
}

bool InputFile::open(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EINTR) throwIfSignalled();  // a signal ended the wait for a pipe's writer
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  name_ = name;
  fd_ = fd;
  open_ = true;
  if (capacity_ < kReadSize) {
    buffer_ = std::make_unique_for_overwrite<char[]>(kReadSize);
    capacity_ = kReadSize;
  }
  position_ = 0;
  length_ = 0;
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
  buffer_ = std::make_unique_for_overwrite<char[]>(bytes.size() + 1);
  capacity_ = bytes.size() + 1;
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
