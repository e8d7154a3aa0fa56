// The command-line conventions of both programs: help and version on standard output with exit
// 0, wrong usage on standard error with exit 2, and no window for edi-send's --help and --version.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli/tests/CliTest.h"

namespace edi::test {
namespace {

// Runs both programs with the arguments a user would type and checks exit status, standard output
// and standard error separately, as a Ran holds them. RunEdi starts the command-line program,
// while RunCaught takes the desktop program's path as its first argument. The command names below
// drive two checks: that the general help lists each one, and that each one's own help opens with
// its usage line. A command added here is covered by both.
const char* const kCommands[] = {"check-config", "cii2xml", "codes",  "create-db", "dump",
                                 "encode",       "history", "resend", "run",       "xml2cii"};

TEST(Conventions, HelpAndVersionGoToStandardOutput) {
  TempDir dir;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
    Ran r = RunEdi(args, dir);
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
    // Searching backwards from position 0 can match only at the start, so nothing may be printed
    // ahead of the usage line.
    EXPECT_EQ(r.out.rfind("usage: edi COMMAND", 0), 0u) << r.out;
    // The line break, indent and trailing space tie the match to an entry of the command list;
    // "run" elsewhere in the prose does not count.
    for (const char* c : kCommands) EXPECT_NE(r.out.find(std::string("\n  ") + c + " "), std::string::npos) << c;
    for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "}) {
      EXPECT_NE(r.out.find(status), std::string::npos) << status << r.out;
    }
  }
  for (const char* c : kCommands) {
    SCOPED_TRACE(c);
    // Both spellings must answer alike: "help run" and "run --help" each begin with "usage: edi
    // run".
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"help", c}, {c, "--help"}}) {
      Ran r = RunEdi(args, dir);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind(std::string("usage: edi ") + c, 0), 0u) << r.out;
    }
  }
  Ran version = RunEdi({"--version"}, dir);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("edi ") + EDI_VERSION + "\n");
}

TEST(Conventions, WrongUsageGoesToStandardErrorWithExitTwo) {
  TempDir dir;
  // Each entry is one argument list; the empty one is the program called with no command. Values
  // are tested for range as well as form: "2024-01-01" has the wrong separators, whereas
  // "2024/13/01" is well formed but has no such month.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"no-such-command"},
      {"help", "no-such-command"},
      {"run"},
      {"run", "--all", "C01"},
      {"run", "--operator"},
      {"run", "--bogus", "--all"},
      {"history", "--last", "x"},
      {"history", "--last", "0"},
      {"history", "--since", "2024-01-01"},
      {"history", "--since", "2024/13/01"},
      {"history", "12", "--failed"},
      {"history", "1", "2"},
      {"resend"},
      {"resend", "0"},
      {"resend", "x"},
      {"resend", "1", "2"},
      {"resend", "1", "--operator"},
      {"resend", "--all"},
      {"encode", "only-one"},
      {"encode", "--serial", "-1", "a", "b"},
      {"cii2xml", "a"},
      {"xml2cii", "a", "b", "c"},
      {"dump"},
      {"create-db", "--bogus"},
      {"codes", "extra"},
      {"check-config", "extra"},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    Ran r = RunEdi(args, dir);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // Looked for anywhere in the text, so a message about the particular mistake may precede the
    // usage.
    EXPECT_NE(r.err.find("usage: edi"), std::string::npos) << r.err;
  }
}

TEST(Conventions, DesktopProgramAnswersHelpAndVersionWithoutAWindow) {
  struct stat st {};
  // A build may leave the desktop program out, so a missing executable skips the test instead of
  // failing it.
  if (stat(EdiSendProgram().c_str(), &st) != 0) GTEST_SKIP() << "built without the desktop program";
  TempDir dir;
  // No display of any kind: a window could not be opened.
  ScopedEnv noDisplay("DISPLAY", std::nullopt), noWayland("WAYLAND_DISPLAY", std::nullopt),
      noPlatform("QT_QPA_PLATFORM", std::nullopt);
  Ran version = RunCaught({EdiSendProgram(), "--version"}, dir);
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, std::string("edi-send ") + EDI_VERSION + "\n");
  Ran help = RunCaught({EdiSendProgram(), "--help"}, dir);
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out.rfind("usage: edi-send [OPERATOR CODE]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("exit status:"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

// Without a display the desktop program says so in its own words and exits 1, instead of the
// toolkit's abort with its advice to reinstall: with no display named, and with one that does not
// answer.
TEST(Conventions, DesktopProgramWithoutADisplayExitsOne) {
  struct stat st {};
  if (stat(EdiSendProgram().c_str(), &st) != 0) GTEST_SKIP() << "built without the desktop program";
  TempDir dir;
  // Wayland or a platform such as offscreen would let the window open without DISPLAY, so both
  // variables are removed.
  ScopedEnv noWayland("WAYLAND_DISPLAY", std::nullopt), noPlatform("QT_QPA_PLATFORM", std::nullopt);
  // The empty optional unsets DISPLAY; ":97" names a display, and the case relies on no server
  // answering there.
  for (const std::optional<std::string>& display : {std::optional<std::string>(), std::optional<std::string>(":97")}) {
    SCOPED_TRACE(display.value_or("unset"));
    ScopedEnv named("DISPLAY", display);
    Ran ran = RunCaught({EdiSendProgram(), "0000001"}, dir);
    EXPECT_EQ(ran.status, 1) << ran.err;
    EXPECT_EQ(ran.err.rfind("edi-send: no display to open the window on ($DISPLAY is ", 0), 0u) << ran.err;
    EXPECT_EQ(ran.err.find("Reinstalling"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out, "");
  }
}

}  // namespace
}  // namespace edi::test
