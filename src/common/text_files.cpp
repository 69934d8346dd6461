#include "common/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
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

bool OutputFile::create(const std::string& name) {
  // An existing file is cut to nothing first. Writing over it and cutting its
  // old tail only at close is quicker on some file systems, but a program
  // killed outright (SIGKILL, a power cut) in between would leave the new lines
  // followed by the old file's end: a file that reads as whole and is not.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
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

void OutputFile::write(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= kFlushSize && !inMemory_) flushBuffer();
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
  buffer_.assign(1 << 16, '\0');
  position_ = 0;
  length_ = 0;
  return true;
}

void InputFile::openInMemory(const std::string& name, std::string_view bytes) {
  name_ = name;
  fd_ = -1;
  open_ = true;
  buffer_.assign(bytes);
  position_ = 0;
  length_ = buffer_.size();
}

bool InputFile::refill() {
  if (!open_ || fd_ < 0) return false;
  for (;;) {
    // A read that never waits (an endless device, a huge file) gives no EINTR
    // to act on, so a pending signal is looked at before every read.
    throwIfSignalled();
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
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
