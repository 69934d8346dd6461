#include "emulator/machine.h"

#include "common/instruction_set.h"

namespace quambo {

void buildDisplayMnemonics(DisplayMnemonics& names) {
  for (auto& entry : names) entry = {'?', '?', '?'};
  for (int code = 0; code < kOpcodeCount; ++code) {
    const auto name = kOpcodeNames[static_cast<std::size_t>(code)];
    names[static_cast<std::size_t>(code)] = {name[0], name[1], name[2]};
  }
  names[kMacroCode] = {'M', 'A', 'C'};
}

}  // namespace quambo
