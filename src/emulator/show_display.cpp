// Placeholder: the show-mode display replaces this file.
#include "emulator/show_display.h"

namespace quambo {

void drawShowScreen(ShowDisplay&, MachineState&) {}
void refreshShowDisplay(ShowDisplay&, MachineState&) {}
void markAccessedCell(ShowDisplay&, MachineState&, std::uint8_t) {}

}  // namespace quambo
