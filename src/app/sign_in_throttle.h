// Slows down PIN guessing: failed sign-ins in a row are counted for every
// browser together, PINs are tested one at a time, and from the fifth
// failure in a row each answer waits one second longer than the last, at
// most 30 s, holding back the sign-ins behind it. A correct PIN starts the
// count again. Safe to share between request threads.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>

namespace zelvane::app {

// The wait after the `failures_in_a_row`-th failure in a row.
std::chrono::seconds sign_in_delay(int failures_in_a_row);

class SignInThrottle {
 public:
  using Sleep = std::function<void(std::chrono::seconds)>;
  using FailureReport = std::function<void(int failures_in_a_row, std::chrono::seconds delay)>;

  SignInThrottle();
  // With another way of waiting (for tests).
  explicit SignInThrottle(Sleep sleep);

  // Runs `test` while no other sign-in is being tested and answers its
  // result. A failure is counted, given to `report` with its delay, and
  // then waited out before the next sign-in may be tested.
  bool attempt(const std::function<bool()>& test, const FailureReport& report);

 private:
  const Sleep sleep_;
  std::mutex mutex_;  // held for a test and the wait that follows it
  int failures_in_a_row_ = 0;
};

}  // namespace zelvane::app
