#pragma once
// The real console: the process's standard input and output, a terminal or not.

#include <memory>

#include "console/console.h"

namespace quambo {

std::unique_ptr<Console> makeTerminalConsole();

}  // namespace quambo
