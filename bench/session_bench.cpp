// The debugging session's figures on one memory image: steps a second with
// the history kept, the history's bytes a step, and the time of a jump across
// ten million steps. Prints one JSON line for bench.py.
//   bench_session IMAGE [STEPS]   IMAGE: 256 raw bytes; STEPS: 12,000,000 unless given
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "session/session.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_session IMAGE [STEPS]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  if (!file.is_open() || bytes.size() != quambo::kMemorySize) {
    std::fprintf(stderr, "bench_session: %s is not 256 bytes\n", argv[1]);
    return 1;
  }
  const std::uint64_t steps = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 12'000'000;
  quambo::Memory image{};
  std::copy(bytes.begin(), bytes.end(), image.begin());

  quambo::Session session(image, quambo::LineTable{}, quambo::SessionSetup{});
  const Clock::time_point start = Clock::now();
  session.run(steps, Clock::time_point::max());
  const double runSeconds = secondsSince(start);
  if (session.step() != steps) {
    std::fprintf(stderr, "bench_session: the program stopped after %llu steps\n",
                 static_cast<unsigned long long>(session.step()));
    return 1;
  }
  const std::uint64_t kept = session.newest() - session.oldest();
  const std::uint64_t across = std::min<std::uint64_t>(10'000'000, kept);

  // A jump back across `across` steps and forward again, the slowest of 21 each way.
  double slowestJump = 0;
  for (int round = 0; round < 21; ++round) {
    for (const std::uint64_t target : {session.newest() - across + 517, session.newest() - 3}) {
      const Clock::time_point jump = Clock::now();
      session.gotoStep(target);
      slowestJump = std::max(slowestJump, secondsSince(jump));
    }
  }
  std::printf("{\"steps\": %llu, \"stepsPerSecond\": %.0f, \"bytesPerStep\": %.2f, "
              "\"stepsKept\": %llu, \"jumpAcross\": %llu, \"jumpMilliseconds\": %.4f}\n",
              static_cast<unsigned long long>(steps), static_cast<double>(steps) / runSeconds,
              static_cast<double>(session.history().bytesUsed()) / static_cast<double>(kept),
              static_cast<unsigned long long>(kept), static_cast<unsigned long long>(across),
              slowestJump * 1000);
  return 0;
}
