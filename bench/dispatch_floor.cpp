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

namespace {

// ADD's arithmetic with every flag: carry out, zero, negative, signed overflow.
inline std::uint8_t addWithFlags(std::uint8_t a, std::uint8_t b, bool& zero, bool& negative,
                                 bool& carry, bool& overflow) {
  const unsigned sum = unsigned{a} + unsigned{b};
  const auto result = static_cast<std::uint8_t>(sum);
  carry = sum > 255;
  zero = result == 0;
  negative = result > 127;
  overflow = ((a ^ result) & (b ^ result) & 0x80) != 0;
  return result;
}

}  // namespace

void runSwitch(FloorMachine& machine) {
  auto& memory = machine.memory;
  std::uint8_t a = 0;
  std::uint8_t pc = 0;
  bool zero = false, negative = false, carry = false, overflow = false;
  std::uint64_t count = 0;
  for (;;) {
    const std::uint8_t opcode = memory[pc];
    const std::uint8_t operand = memory[static_cast<std::uint8_t>(pc + 1)];
    ++count;
    switch (opcode) {
      case kLdi:
        a = operand;
        overflow = false;
        zero = a == 0;
        negative = a > 127;
        pc = static_cast<std::uint8_t>(pc + 2);
        break;
      case kLda:
        a = memory[operand];
        overflow = false;
        zero = a == 0;
        negative = a > 127;
        pc = static_cast<std::uint8_t>(pc + 2);
        break;
      case kSta:
        memory[operand] = a;
        pc = static_cast<std::uint8_t>(pc + 2);
        break;
      case kAdd:
        a = addWithFlags(a, memory[operand], zero, negative, carry, overflow);
        pc = static_cast<std::uint8_t>(pc + 2);
        break;
      case kDec:
        a = static_cast<std::uint8_t>(a - 1);
        zero = a == 0;
        negative = a > 127;
        pc = static_cast<std::uint8_t>(pc + 1);
        break;
      case kBnz:
        pc = zero ? static_cast<std::uint8_t>(pc + 2) : operand;
        break;
      case kHlt:
      default:
        machine.accumulator = a;
        machine.programCounter = static_cast<std::uint8_t>(pc + 1);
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
  std::printf("state A=%u PC=%u Z=%d N=%d C=%d V=%d\n", last.accumulator, last.programCounter,
              last.zeroFlag, last.negativeFlag, last.carryFlag, last.overflowFlag);
  std::printf("memory");
  for (const auto byte : last.memory) std::printf(" %u", byte);
  std::printf("\n");
  return 0;
}
