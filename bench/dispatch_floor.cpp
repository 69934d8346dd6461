// bench_dispatch_floor: runs a code file (16 lines of 16 decimal bytes, as the
// assembler writes it) with the switch or the computed-goto interpreter and
// prints the instruction count, the median time of several runs and the state
// at the end, so the driver can check the counts and the show-mode picture.
//
//   bench_dispatch_floor switch|goto CODEFILE RUNS

#include "dispatch_floor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <vector>

namespace bench {

void runSwitch(FloorMachine& machine) {
  auto& memory = machine.memory;
  Byte a = 0, x = 0, sp = 0, pc = 0;
  bool zero = false, negative = false, carry = false, overflow = false;
  std::uint64_t count = 0;
  for (;;) {
    const Byte operand = memory[wrap(pc + 1)];
    ++count;
    switch (memory[pc]) {
#define FLOOR_CASE(name, code, effect) \
  case code: {                         \
    effect;                            \
    break;                             \
  }
      FLOOR_INSTRUCTIONS(FLOOR_CASE)
#undef FLOOR_CASE
      default:  // HLT, or a byte the floor does not decode
        machine.accumulator = a;
        machine.indexRegister = x;
        machine.stackPointer = sp;
        machine.programCounter = wrap(pc + 1);
        machine.zeroFlag = zero;
        machine.negativeFlag = negative;
        machine.carryFlag = carry;
        machine.overflowFlag = overflow;
        machine.instructions = count;
        return;
    }
  }
}

}  // namespace bench

namespace {

bool readCodeFile(const char* name, std::array<std::uint8_t, 256>& image) {
  std::ifstream in(name);
  for (auto& byte : image) {
    int value = 0;
    if (!(in >> value) || value < 0 || value > 255) return false;
    byte = static_cast<std::uint8_t>(value);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "switch") != 0 && std::strcmp(argv[1], "goto") != 0)) {
    std::cerr << "usage: bench_dispatch_floor switch|goto CODEFILE RUNS\n";
    return 2;
  }
  const bool useSwitch = std::strcmp(argv[1], "switch") == 0;
  std::array<std::uint8_t, 256> image{};
  if (!readCodeFile(argv[2], image)) {
    std::cerr << "bench_dispatch_floor: cannot read the code file " << argv[2] << "\n";
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[3]));

  std::vector<double> seconds;
  bench::FloorMachine last;
  for (int run = 0; run < runs; ++run) {
    bench::FloorMachine machine;
    machine.memory = image;
    const auto start = std::chrono::steady_clock::now();
    if (useSwitch) {
      bench::runSwitch(machine);
    } else {
      bench::runComputedGoto(machine);
    }
    const auto stop = std::chrono::steady_clock::now();
    seconds.push_back(std::chrono::duration<double>(stop - start).count());
    last = machine;
  }
  std::sort(seconds.begin(), seconds.end());

  std::printf("instructions %llu\n", static_cast<unsigned long long>(last.instructions));
  std::printf("seconds %.9f\n", seconds[seconds.size() / 2]);
  std::printf("state A=%u X=%u SP=%u PC=%u Z=%d N=%d C=%d V=%d\n", last.accumulator,
              last.indexRegister, last.stackPointer, last.programCounter, last.zeroFlag,
              last.negativeFlag, last.carryFlag, last.overflowFlag);
  std::printf("memory");
  for (const auto byte : last.memory) std::printf(" %u", byte);
  std::printf("\n");
  return 0;
}
