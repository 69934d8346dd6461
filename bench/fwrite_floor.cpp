// bench_fwrite_floor: the floor of the traced run. Writes LINES lines of the
// trace line's length (79 characters and CR LF) to FILE with one fwrite each,
// closes it, and prints the median time of RUNS such writes. The file is
// removed before every run, as the traced run's results file is.
//
//   bench_fwrite_floor FILE LINES RUNS

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

namespace {

// A trace line as the emulator writes it, 79 characters and the line end.
constexpr std::string_view kLine =
    " OPCODE = 21  (STA)  PC = 0B  A = 2F  X = 00  SP = 00   Z = 0 N = 0 C = 1 V = 0\r\n";
static_assert(kLine.size() == 81);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: bench_fwrite_floor FILE LINES RUNS\n";
    return 2;
  }
  const char* name = argv[1];
  const long long lines = std::atoll(argv[2]);
  const int runs = std::max(1, std::atoi(argv[3]));

  std::vector<double> seconds;
  for (int run = 0; run < runs; ++run) {
    std::remove(name);
    const auto start = std::chrono::steady_clock::now();
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) {
      std::perror(name);
      return 1;
    }
    for (long long i = 0; i < lines; ++i) {
      if (std::fwrite(kLine.data(), 1, kLine.size(), file) != kLine.size()) {
        std::perror(name);
        return 1;
      }
    }
    if (std::fclose(file) != 0) {
      std::perror(name);
      return 1;
    }
    const auto stop = std::chrono::steady_clock::now();
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("lines %lld\n", lines);
  std::printf("seconds %.9f\n", seconds[seconds.size() / 2]);
  return 0;
}
