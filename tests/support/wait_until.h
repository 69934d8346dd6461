#pragma once
// The one way a test waits for something it cannot be told of (a file, a
// process state, a screen): it looks again and again until the condition
// holds, and gives up after a bound long enough for a loaded machine.

#include <functional>

namespace quambo::testing {

// Waits until `done()` holds, looking every 2 ms; false when it has not held
// within `milliseconds`.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 15000);

}  // namespace quambo::testing
