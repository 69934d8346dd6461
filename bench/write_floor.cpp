// bench_write_floor: the floor of the traced run. It formats nothing and writes
// in blocks of 64 KiB, the least a program that writes these bytes at all must
// do.
//
//   bench_write_floor trace FILE LINES RUNS
//       writes LINES trace lines (79 characters and CR LF, the trace line's
//       layout) to FILE, removed before every run (outside the time, as the
//       driver removes the traced run's file), and prints the median time of
//       RUNS runs.

#include <fcntl.h>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || std::strcmp(argv[1], "trace") != 0) {
    std::cerr << "usage: bench_write_floor trace FILE LINES RUNS\n";
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[4]));
  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    // The traced run's results file is removed before it starts, as here.
    if (::unlink(argv[2]) != 0 && errno != ENOENT) fail(argv[2]);
    const auto start = std::chrono::steady_clock::now();
    trace(argv[2], std::atoll(argv[3]));
    const auto stop = std::chrono::steady_clock::now();
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("seconds %.9f\n", seconds[seconds.size() / 2]);
  return 0;
}
