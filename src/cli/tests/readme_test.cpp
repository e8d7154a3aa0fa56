// The README's tables of result codes and exit statuses are the program's own.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "testsupport/Program.h"
#include "testsupport/TempDir.h"

namespace edi::test {
namespace {

// Compares the README in the source tree with what the built program prints, so a changed code or
// status fails here until the README follows.
std::string Readme() { return ReadFileBytes(std::string(EDI_SOURCE_DIR) + "/README.md"); }

TEST(Readme, HoldsTheTableOfEveryResultCode) {
  ProgramRun codes = Program::Edi().Run({"codes", "--markdown"});
  ASSERT_EQ(codes.exitCode, 0) << codes.err;
  EXPECT_NE(Readme().find(codes.out), std::string::npos)
      << "the README's table of result codes differs from `edi codes --markdown`:\n"
      << codes.out;
}

TEST(Readme, ListsEveryExitStatusOfTheHelp) {
  ProgramRun help = Program::Edi().Run({"--help"});
  const std::string readme = Readme();
  // Starts at the heading so that earlier help lines cannot match; without the heading, substr
  // throws and the test fails.
  std::istringstream lines(help.out.substr(help.out.find("exit status:")));
  std::smatch m;
  int listed = 0;
  for (std::string line; std::getline(lines, line);) {
    // A line "  2  text" must appear in the README as the table row "| 2 | text |".
    if (!std::regex_match(line, m, std::regex("  (\\d)  (.*)"))) continue;
    ++listed;
    EXPECT_NE(readme.find("| " + m[1].str() + " | " + m[2].str() + " |"), std::string::npos) << line;
  }
  // Keeps the loop from passing when no line matched.
  EXPECT_EQ(listed, 4);
}

}  // namespace
}  // namespace edi::test
