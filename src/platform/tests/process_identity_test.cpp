// Process identities: a process that runs is there, and one that ended, was reaped or not, or
// whose ID now names a process started at another time or in another boot is gone.
#include "platform/ProcessIdentity.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "platform/LocalTime.h"

namespace edi::platform {
namespace {

// A child that waits until it is killed, and is reaped at the end.
struct Child {
  pid_t pid = fork();
  Child() {
    if (pid == 0) {
      pause();
      _exit(0);
    }
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

TEST(ProcessIdentity, OnlyTheProcessOfThatStartIsThere) {
  const ProcessIdentity self = ThisProcess();
  EXPECT_EQ(self.id, getpid());
  ASSERT_TRUE(std::regex_match(self.start, std::regex("[0-9a-f-]+/[0-9]+"))) << self.start;
  EXPECT_FALSE(ProcessIsGone(self));

  const std::string boot = self.start.substr(0, self.start.find('/'));
  const struct {
    const char* what;
    ProcessIdentity process;
    bool gone;
  } cases[] = {
      {"no ID: never called gone", {0, ""}, false},
      {"the ID alone", {self.id, ""}, false},
      {"the ID given again to a later process", {self.id, boot + "/1"}, true},
      {"another boot", {self.id, "00000000-0000-0000-0000-000000000000/" + self.start.substr(boot.size() + 1)}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessIsGone(c.process), c.gone) << c.what;
}

TEST(ProcessIdentity, AProcessThatEndedIsGoneReapedOrNot) {
  Child child;
  ASSERT_GT(child.pid, 0);
  const ProcessIdentity identity{child.pid, ""};
  EXPECT_FALSE(ProcessIsGone(identity));
  kill(child.pid, SIGKILL);
  for (int i = 0; i < 200 && !ProcessIsGone(identity); ++i) usleep(5000);
  EXPECT_TRUE(ProcessIsGone(identity)) << "an ended process waiting to be reaped";
  waitpid(child.pid, nullptr, 0);
  EXPECT_TRUE(ProcessIsGone(identity));
  child.pid = -1;
}

TEST(EventTime, LocalTimeWithItsOffsetFromOneReading) {
  const EventTime now = EventTimeNow();
  EXPECT_TRUE(std::regex_match(now.local, std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d"))) << now.local;
  EXPECT_TRUE(std::regex_match(now.withOffset,
                               std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d")))
      << now.withOffset;
  EXPECT_EQ(LocalTextOf(now.withOffset), now.local);
  EXPECT_EQ(LocalTextOf("2025-06-02T07:00:04.125-03:30"), "2025/06/02 07:00:04");
  EXPECT_EQ(LocalTextOf("yesterday"), "yesterday");
}

}  // namespace
}  // namespace edi::platform
