// The sign-in throttle: a count of failures in a row behind one lock.
#include "app/sign_in_throttle.h"

#include <algorithm>
#include <limits>
#include <thread>

namespace zelvane::app {
namespace {

// Failures in a row that cost no wait: a chef who mistypes is not held up.
constexpr int kFreeFailures = 4;
constexpr std::chrono::seconds kMaxDelay{30};

}  // namespace

std::chrono::seconds sign_in_delay(int failures_in_a_row) {
  const int over = std::max(failures_in_a_row - kFreeFailures, 0);
  return std::min(std::chrono::seconds(over), kMaxDelay);
}

SignInThrottle::SignInThrottle()
    : SignInThrottle([](std::chrono::seconds delay) { std::this_thread::sleep_for(delay); }) {}

SignInThrottle::SignInThrottle(Sleep sleep) : sleep_(std::move(sleep)) {}

bool SignInThrottle::attempt(const std::function<bool()>& test, const FailureReport& report) {
  std::lock_guard lock(mutex_);
  if (test()) {
    failures_in_a_row_ = 0;
    return true;
  }
  if (failures_in_a_row_ < std::numeric_limits<int>::max()) ++failures_in_a_row_;
  const std::chrono::seconds delay = sign_in_delay(failures_in_a_row_);
  report(failures_in_a_row_, delay);
  if (delay > std::chrono::seconds::zero()) sleep_(delay);
  return false;
}

}  // namespace zelvane::app
