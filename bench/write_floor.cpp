// bench_write_floor: the output floors. Both format nothing and write in blocks
// of 64 KiB, the least a program that writes these bytes at all must do.
//
//   bench_write_floor trace FILE LINES RUNS
//       writes LINES trace lines (79 characters and CR LF, the trace line's
//       layout) to FILE, removed before every run (outside the time, as the
//       driver removes the traced run's file), and prints the median time of
//       RUNS runs: the floor of the traced run.
//   bench_write_floor assembly SOURCE LISTING CODE RUNS
//       the work of an assembly with listing, done by plain copies: reads
//       SOURCE, then replaces LISTING and CODE with the bytes they hold now
//       (loaded before the clock starts), the way QUAMBO replaces them.
//       Prints the median time of RUNS runs within the process: the floor of
//       the assembly, to which the driver adds a process start (bench_hello).

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kBlock = 1 << 16;

// A trace line as the emulator writes it, 79 characters and the line end.
constexpr std::string_view kLine =
    " OPCODE = 21  (STA)  PC = 0B  A = 2F  X = 00  SP = 00   Z = 0 N = 0 C = 1 V = 0\r\n";
static_assert(kLine.size() == 81);

[[noreturn]] void fail(const std::string& name) {
  std::cerr << "bench_write_floor: " << name << ": " << std::strerror(errno) << "\n";
  std::exit(1);
}

void writeAll(int fd, const char* data, std::size_t size, const std::string& name) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, std::min(size, kBlock));
    if (done < 0) fail(name);
    data += done;
    size -= static_cast<std::size_t>(done);
  }
}

std::string load(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY);
  if (fd < 0) fail(name);
  std::string bytes;
  char block[kBlock];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) fail(name);
    if (got == 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// Replaces NAME with BYTES as QUAMBO replaces a file of the user's own: a new
// file beside it, written in 64 KiB blocks, swapped with the old one and the
// old one removed.
void replace(const std::string& name, const std::string& bytes) {
  const std::string part = name + ".floor.part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) fail(part);
  writeAll(fd, bytes.data(), bytes.size(), part);
  if (::close(fd) != 0) fail(part);
  if (::renameat2(AT_FDCWD, part.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE) == 0) {
    if (::unlink(part.c_str()) != 0) fail(part);
  } else if (::rename(part.c_str(), name.c_str()) != 0) {
    fail(name);
  }
}

void trace(const std::string& name, long long lines) {
  // One block's worth of whole lines, and the lines' bytes cut into 64 KiB blocks.
  std::string block;
  while (block.size() < 2 * kBlock) block += kLine;
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) fail(name);
  auto left = static_cast<unsigned long long>(lines) * kLine.size();
  std::size_t offset = 0;  // where the next block starts within a line
  while (left > 0) {
    const std::size_t size = static_cast<std::size_t>(std::min<unsigned long long>(left, kBlock));
    writeAll(fd, block.data() + offset, size, name);
    offset = (offset + size) % kLine.size();
    left -= size;
  }
  if (::close(fd) != 0) fail(name);
}

void assembly(const std::string& source, const std::string& listing, const std::string& listed,
              const std::string& code, const std::string& coded) {
  const int fd = ::open(source.c_str(), O_RDONLY);
  if (fd < 0) fail(source);
  char block[kBlock];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0) fail(source);
    if (got == 0) break;
  }
  ::close(fd);
  replace(listing, listed);
  replace(code, coded);
}

}  // namespace

int main(int argc, char** argv) {
  const bool isTrace = argc == 5 && std::strcmp(argv[1], "trace") == 0;
  const bool isAssembly = argc == 6 && std::strcmp(argv[1], "assembly") == 0;
  if (!isTrace && !isAssembly) {
    std::cerr << "usage: bench_write_floor trace FILE LINES RUNS\n"
                 "       bench_write_floor assembly SOURCE LISTING CODE RUNS\n";
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[argc - 1]));
  std::string listed, coded;
  if (isAssembly) {
    listed = load(argv[3]);
    coded = load(argv[4]);
  }
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    // The traced run's results file is removed before it starts, as here.
    if (isTrace && ::unlink(argv[2]) != 0 && errno != ENOENT) fail(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    if (isTrace) {
      trace(argv[2], std::atoll(argv[3]));
    } else {
      assembly(argv[2], argv[3], listed, argv[4], coded);
    }
    const auto stop = std::chrono::steady_clock::now();
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("seconds %.9f\n", seconds[seconds.size() / 2]);
  return 0;
}
