// The wait after wrong passwords in a row: when it begins, how it grows, per code, on a clock the
// test moves.
#include "signon/SignOnThrottle.h"

#include <gtest/gtest.h>

namespace edi::signon {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class SignOnThrottleTest : public testing::Test {
 protected:
  SignOnThrottle throttle{5, [this] { return now; }};
  SignOnThrottle::Clock::time_point now{};
};

TEST_F(SignOnThrottleTest, DelayBeginsAfterTheAllowedFailuresAndDoubles) {
  const std::pair<int, milliseconds> delays[] = {
      {0, seconds(0)}, {4, seconds(0)},    {5, seconds(2)},    {6, seconds(4)},
      {7, seconds(8)}, {12, seconds(256)}, {13, seconds(300)}, {1000, seconds(300)},
  };
  for (const auto& [failures, delay] : delays) EXPECT_EQ(throttle.DelayAfter(failures), delay) << failures;

  SignOnThrottle three(3);
  EXPECT_EQ(three.DelayAfter(2), seconds(0));
  EXPECT_EQ(three.DelayAfter(3), seconds(2));
  SignOnThrottle none(0);  // no count given: the default
  EXPECT_EQ(none.DelayAfter(4), seconds(0));
  EXPECT_EQ(none.DelayAfter(5), seconds(2));
}

TEST_F(SignOnThrottleTest, CodeWaitsUntilTheDelayHasPassedAndARightPasswordEndsTheCount) {
  for (int i = 0; i < 4; ++i) throttle.Failed("0000001");
  EXPECT_EQ(throttle.TimeLeft("0000001"), seconds(0));
  throttle.Failed("0000001");  // the fifth in a row
  EXPECT_EQ(throttle.TimeLeft("0000001"), seconds(2));
  EXPECT_EQ(throttle.TimeLeft("0000002"), seconds(0));  // another code is not held up
  now += milliseconds(1500);
  EXPECT_EQ(throttle.TimeLeft("0000001"), milliseconds(500));
  now += milliseconds(500);
  EXPECT_EQ(throttle.TimeLeft("0000001"), seconds(0));
  throttle.Failed("0000001");
  EXPECT_EQ(throttle.TimeLeft("0000001"), seconds(4));

  now += seconds(4);
  throttle.Succeeded("0000001");
  throttle.Failed("0000001");  // counting starts again
  EXPECT_EQ(throttle.TimeLeft("0000001"), seconds(0));
}

}  // namespace
}  // namespace edi::signon
