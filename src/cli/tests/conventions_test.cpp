// The command-line conventions of both programs: help and version on standard output with exit
// 0, wrong usage on standard error with exit 2, and no window for edi-send's --help and --version.
#include <gtest/gtest.h>

#include "testsupport/Program.h"

namespace edi::test {
namespace {

const char* const kCommands[] = {"check-config", "cii2xml", "codes",  "create-db", "dump",
                                 "encode",       "history", "resend", "run",       "xml2cii"};

TEST(Conventions, HelpAndVersionGoToStandardOutput) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"help"}}) {
    ProgramRun r = Program::Edi().Run(args);
    EXPECT_EQ(r.exitCode, 0) << args[0];
    EXPECT_EQ(r.err, "") << args[0];
    EXPECT_EQ(r.out.rfind("usage: edi COMMAND", 0), 0u) << r.out;
    for (const char* c : kCommands) EXPECT_NE(r.out.find(std::string("\n  ") + c + " "), std::string::npos) << c;
    for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  ", "\n  3  "}) {
      EXPECT_NE(r.out.find(status), std::string::npos) << status << r.out;
    }
  }
  for (const char* c : kCommands) {
    SCOPED_TRACE(c);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"help", c}, {c, "--help"}}) {
      ProgramRun r = Program::Edi().Run(args);
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind(std::string("usage: edi ") + c, 0), 0u) << r.out;
    }
  }
  ProgramRun version = Program::Edi().Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("edi ") + EDI_VERSION + "\n");
}

TEST(Conventions, WrongUsageGoesToStandardErrorWithExitTwo) {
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
    ProgramRun r = Program::Edi().Run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: edi"), std::string::npos) << r.err;
  }
}

TEST(Conventions, DesktopProgramAnswersHelpAndVersionWithoutAWindow) {
  const Program ediSend = Program::EdiSend();
  if (!ediSend.Available()) GTEST_SKIP() << "built without the desktop program";
  // No display of any kind: a window could not be opened.
  const ProgramEnvironment noDisplay = {
      {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
  ProgramRun version = ediSend.Run({"--version"}, noDisplay);
  EXPECT_EQ(version.exitCode, 0) << version.err;
  EXPECT_EQ(version.out, std::string("edi-send ") + EDI_VERSION + "\n");
  ProgramRun help = ediSend.Run({"--help"}, noDisplay);
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_EQ(help.out.rfind("usage: edi-send [OPERATOR CODE]", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("exit status:"), std::string::npos);
  EXPECT_EQ(help.err, "");
}

// Without a display the desktop program says so in its own words and exits 1, instead of the
// toolkit's abort with its advice to reinstall: with no display named, and with one that does not
// answer.
TEST(Conventions, DesktopProgramWithoutADisplayExitsOne) {
  const Program ediSend = Program::EdiSend();
  if (!ediSend.Available()) GTEST_SKIP() << "built without the desktop program";
  for (const std::optional<std::string>& display : {std::optional<std::string>(), std::optional<std::string>(":97")}) {
    SCOPED_TRACE(display.value_or("unset"));
    ProgramRun ran = ediSend.Run(
        {"0000001"}, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}});
    EXPECT_EQ(ran.exitCode, 1) << ran.err;
    EXPECT_EQ(ran.err.rfind("edi-send: no display to open the window on ($DISPLAY is ", 0), 0u) << ran.err;
    EXPECT_EQ(ran.err.find("Reinstalling"), std::string::npos) << ran.err;
    EXPECT_EQ(ran.out, "");
  }
}

}  // namespace
}  // namespace edi::test
