/*
 * Polls a condition against a steady-clock deadline; the condition comes before the clock, so even
 * a zero bound looks once.
 */
#include "support/wait_until.h"

#include <chrono>
#include <thread>

namespace quambo::testing {

bool waitUntil(const std::function<bool()>& done, int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace quambo::testing
