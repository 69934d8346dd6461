#pragma once
// The console of a batch run: every message goes to standard error, so that
// standard output carries the results only; there is no keyboard, so nothing
// is ever taken from standard input (which may be the program's data).

#include <memory>

#include "console/console.h"

namespace quambo {

std::unique_ptr<Console> makeBatchConsole();

}  // namespace quambo
