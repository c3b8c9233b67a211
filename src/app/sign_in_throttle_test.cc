// The delay schedule of failed sign-ins and the count that drives it.
#include "app/sign_in_throttle.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace zelvane::app {
namespace {

using std::chrono::seconds;

// The cases cross each edge of the schedule: 4 failures still cost nothing, 5 costs 1 s and 10
// costs 6 s (10 − 4), 34 first reaches 30 s, and anything above stays at 30 s, the largest int
// included.
TEST(SignInDelay, FreeUntilTheFifthFailureThenOneSecondMoreEachUpToThirty) {
  const std::pair<int, int> cases[] = {
      {0, 0},  {1, 0},   {2, 0},   {4, 0},   {5, 1},     {6, 2},
      {10, 6}, {33, 29}, {34, 30}, {35, 30}, {1000, 30}, {std::numeric_limits<int>::max(), 30}};
  for (const auto& [failures, delay] : cases) {
    EXPECT_EQ(sign_in_delay(failures), seconds(delay)) << failures;
  }
}

TEST(SignInThrottle, CountsFailuresInARowAndACorrectPinStartsAgain) {
  std::vector<seconds> waits;
  // The wait is recorded rather than slept, so the test runs at once and can check which delays
  // were asked for.
  SignInThrottle throttle([&](seconds delay) { waits.push_back(delay); });
  std::vector<std::pair<int, seconds>> reports;
  const auto report = [&](int failures, seconds delay) { reports.emplace_back(failures, delay); };

  // Six failures, a correct PIN, then one more failure.
  const bool outcomes[] = {false, false, false, false, false, false, true, false};
  for (const bool correct : outcomes) {
    EXPECT_EQ(throttle.attempt([&] { return correct; }, report), correct);
  }
  // The correct PIN gives no report, and the failure after it counts from 1 again with no delay.
  const std::vector<std::pair<int, seconds>> expected = {
      {1, seconds(0)}, {2, seconds(0)}, {3, seconds(0)}, {4, seconds(0)},
      {5, seconds(1)}, {6, seconds(2)}, {1, seconds(0)}};
  EXPECT_EQ(reports, expected);
  // Only the nonzero delays reach the sleep, so the four free failures and the last one add
  // nothing here.
  EXPECT_EQ(waits, (std::vector<seconds>{seconds(1), seconds(2)}));
}

}  // namespace
}  // namespace zelvane::app
