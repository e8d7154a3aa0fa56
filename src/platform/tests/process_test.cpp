// Word splitting, starting, waiting and exit status of outside programs.
#include "platform/Process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "testsupport/TempDir.h"

namespace edi::platform {
namespace {

using Words = std::vector<std::string>;

TEST(SplitCommandLine, SplitsLikeAShellWithoutExpanding) {
  struct Case {
    const char* line;
    Words words;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"/opt/x/extract  -v\targ", {"/opt/x/extract", "-v", "arg"}},
      {"\"a b\" c", {"a b", "c"}},
      {"'a \"b\" \\n'", {"a \"b\" \\n"}},
      {"a\\ b", {"a b"}},
      {"\"a\\\"b\\\\c\\$d\\ne\"", {"a\"b\\c$d\\ne"}},
      {"'a'\"b\"c", {"abc"}},
      {"a\"\"b", {"ab"}},
      {"'' \"\"", {"", ""}},
      {"$HOME ~/x *.LOC `id`", {"$HOME", "~/x", "*.LOC", "`id`"}},
      {"a|b>c;d&e", {"a|b>c;d&e"}},
      {"a\\\nb", {"ab"}},
      {"prog @/work/ED I.ini", {"prog", "@/work/ED", "I.ini"}},
      {"prog '@/work/ED I.ini'", {"prog", "@/work/ED I.ini"}},
      {"x\\", {"x\\"}},
      {"日本語 'ｶﾅ 名'", {"日本語", "ｶﾅ 名"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitCommandLine(c.line), c.words) << c.line;
  }
  for (const char* bad : {"\"abc", "'abc", "a 'b\" c", "\"a\\\""}) {
    EXPECT_THROW(SplitCommandLine(bad), CommandLineError) << bad;
  }
}

TEST(RunAndWait, ProgramsThatCannotStartAreNotRun) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("plain.txt"), "not a program\n");  // not executable
  const std::pair<Words, std::optional<std::string>> cases[] = {
      {{"edi-no-such-program-anywhere"}, std::nullopt},
      {{dir.File("missing")}, std::nullopt},
      {{dir.File("plain.txt")}, std::nullopt},
      {{"/bin/sh", "-c", "exit 0"}, dir.File("no-such-folder")},
      {{}, std::nullopt},
      {{""}, std::nullopt},
  };
  for (const auto& [argv, folder] : cases) {
    ProcessOutcome out = RunAndWait(argv, folder);
    EXPECT_FALSE(out.started) << (argv.empty() ? "(none)" : argv[0]);
    EXPECT_FALSE(out.Ran());
    EXPECT_FALSE(out.error.empty());
  }
}

TEST(RunAndWait, WaitsForTheEndAndReportsHowItEnded) {
  test::TempDir dir;
  ProcessOutcome ok =
      RunAndWait({"sh", "-c", "sleep 0.2; printf %s \"$1\" > \"$2\"", "sh", "a  b 日本", dir.File("arg.txt")});
  EXPECT_TRUE(ok.Ran()) << ok.error;
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.File("arg.txt")), "a  b 日本");  // written before the return

  ProcessOutcome three = RunAndWait({"/bin/sh", "-c", "exit 3"});
  EXPECT_TRUE(three.Ran());
  EXPECT_EQ(three.exitCode, 3);

  ProcessOutcome killed = RunAndWait({"/bin/sh", "-c", "kill -TERM $$"});
  EXPECT_TRUE(killed.Ran());
  EXPECT_EQ(killed.exitCode, -1);
  EXPECT_EQ(killed.signal, SIGTERM);
}

TEST(RunAndWait, RunsInTheWorkingFolderWithoutMovingTheCaller) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("here.sh"), "#!/bin/sh\npwd > where.txt\n");
  chmod(dir.File("here.sh").c_str(), 0755);
  auto before = std::filesystem::current_path();

  ProcessOutcome out = RunAndWait({"./here.sh"}, dir.path().string());  // relative to the folder
  EXPECT_TRUE(out.Ran()) << out.error;
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_EQ(test::ReadFileBytes(dir.File("where.txt")), std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(RunAndWait, ChildSeesOnlyStandardDescriptorsAndDefaultSignals) {
  test::TempDir dir;
  int leaked = open(dir.File("open.txt").c_str(), O_CREAT | O_WRONLY, 0600);  // no O_CLOEXEC
  ASSERT_GE(leaked, 3);
  std::string fdPath = "/proc/self/fd/" + std::to_string(leaked);
  ProcessOutcome out = RunAndWait({"/bin/sh", "-c", "test ! -e " + fdPath});
  close(leaked);
  EXPECT_TRUE(out.Ran());
  EXPECT_EQ(out.exitCode, 0) << "descriptor " << leaked << " reached the child";

  // An ignored SIGTERM in the caller must not make the child immune to it.
  auto old = std::signal(SIGTERM, SIG_IGN);
  ProcessOutcome killed = RunAndWait({"/bin/sh", "-c", "kill -TERM $$; exit 7"});
  std::signal(SIGTERM, old);
  EXPECT_EQ(killed.signal, SIGTERM);

  // Nor a signal the caller blocks (every signal is blocked only while the child starts).
  sigset_t usr1, before;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &before);
  ProcessOutcome mask = RunAndWait({"/bin/sh", "-c", "grep -q '^SigBlk:[[:space:]]*0*$' /proc/self/status"});
  sigset_t after;
  pthread_sigmask(SIG_SETMASK, &before, &after);
  EXPECT_EQ(mask.exitCode, 0) << "the child started with signals blocked";
  EXPECT_EQ(sigismember(&after, SIGUSR1), 1) << "the caller's own mask changed";
  EXPECT_EQ(sigismember(&after, SIGTERM), 0) << "the caller kept signals blocked after the start";
}

TEST(RunAndWait, HooksRunWhileWaitingAndAStopEndsTheWholeGroup) {
  test::TempDir dir;
  // Keep-alive calls while a short program runs; no stop asked: it ends by itself.
  int calls = 0;
  WaitHooks keepAlive;
  keepAlive.whileWaiting = [&] { ++calls; };
  keepAlive.interval = std::chrono::milliseconds(10);
  ProcessOutcome ok = RunAndWait({"/bin/sh", "-c", "sleep 0.2"}, std::nullopt, keepAlive);
  EXPECT_TRUE(ok.Ran());
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_FALSE(ok.stopped);
  EXPECT_GE(calls, 5);

  // A stop ends the program and the child it started (same group); one that ignores SIGTERM is
  // killed after the grace time.
  const std::string pidFile = dir.File("grandchild.pid");
  int asks = 0;
  WaitHooks stop;
  stop.stopRequested = [&] { return ++asks >= 3; };
  stop.interval = std::chrono::milliseconds(10);
  stop.grace = std::chrono::milliseconds(300);
  ProcessOutcome stopped =
      RunAndWait({"/bin/sh", "-c", "trap '' TERM; sleep 60 & echo $! > \"$0\"; wait", pidFile}, std::nullopt, stop);
  EXPECT_TRUE(stopped.Ran());
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.signal, SIGKILL);
  // Gone, or a zombie waiting for whoever adopted it: not running.
  const std::string stat = "/proc/" + std::to_string(std::stoi(test::ReadFileBytes(pidFile))) + "/stat";
  auto running = [&] {
    const std::string text = std::filesystem::exists(stat) ? test::ReadFileBytes(stat) : "";
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  };
  for (int i = 0; i < 100 && running(); ++i) usleep(10000);
  EXPECT_FALSE(running()) << "the program's own child outlived the stop";
}

TEST(RunAndWait, TheProgramsEndEndsTheWaitNotTheNextStep) {
  // With steps of a minute between the keep-alive calls, a program that ends at once is seen to
  // end at once: its end wakes the wait.
  WaitHooks hooks;
  hooks.whileWaiting = [] {};
  hooks.stopRequested = [] { return false; };
  hooks.interval = std::chrono::minutes(1);
  const auto start = std::chrono::steady_clock::now();
  for (const char* exitCode : {"0", "3"}) {
    ProcessOutcome ended = RunAndWait({"/bin/sh", "-c", std::string("exit ") + exitCode}, std::nullopt, hooks);
    EXPECT_TRUE(ended.Ran());
    EXPECT_EQ(ended.exitCode, std::atoi(exitCode));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// A caller killed outright (SIGKILL, nothing of it runs any more) takes the program with it, and
// also when the program ignores SIGTERM and waits forever.
TEST(RunAndWait, TheProgramEndsWhenItsCallerIsKilled) {
  test::TempDir dir;
  const std::string pidFile = dir.File("program.pid");
  const pid_t caller = fork();
  if (caller == 0) {
    RunAndWait({"/bin/sh", "-c", "trap '' TERM HUP; echo $$ > \"$0\"; exec sleep 60", pidFile});
    _exit(0);
  }
  pid_t program = 0;
  for (int i = 0; i < 500 && program == 0; ++i) {
    const std::string text = test::ReadFileBytes(pidFile);
    if (!text.empty() && text.back() == '\n') program = std::stoi(text);
    if (program == 0) usleep(10000);
  }
  ASSERT_GT(program, 0) << "the program did not start";
  kill(caller, SIGKILL);
  int status = 0;
  waitpid(caller, &status, 0);
  const std::string stat = "/proc/" + std::to_string(program) + "/stat";
  auto running = [&] {
    const std::string text = std::filesystem::exists(stat) ? test::ReadFileBytes(stat) : "";
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
  };
  for (int i = 0; i < 300 && running(); ++i) usleep(10000);
  EXPECT_FALSE(running()) << "the program outlived its caller";
}

}  // namespace
}  // namespace edi::platform
