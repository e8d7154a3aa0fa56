// The system profile values and the error report text.
#include "platform/SystemProfile.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace edi::platform {
namespace {

// Pins the exact strings SystemProfile yields: version and build cut from a kernel release, names
// matched against what the system calls report, and the error text with its title. The cases share
// nothing and run in any order.
TEST(SystemProfile, VersionAndBuildInPlainDecimal) {
  const struct {
    const char* release;
    const char* ver;
    const char* build;
  } cases[] = {
      {"4.10", "4.10", ""},
      {"5.0", "5.0", ""},
      {"6.1.0-18-amd64", "6.1", "0"},
      {"5.15.153.1-microsoft-standard-WSL2", "5.15", "153"},
      {"05.04.007", "5.4", "7"},
      {"6", "6.0", ""},
      {"", "", ""},
      {"unknown", "", ""},
  };
  // Parts are read as numbers, so "05.04.007" gives 5.4 and 7; a lone "6" gains minor 0 but no
  // build, and "unknown" gives two empty texts.
  for (const auto& c : cases) {
    EXPECT_EQ(SystemProfile::VersionOf(c.release), c.ver) << c.release;
    EXPECT_EQ(SystemProfile::BuildOf(c.release), c.build) << c.release;
  }
}

TEST(SystemProfile, FillsTheComputerAndUserNames) {
  SystemProfile p;
  char host[256] = {};
  // One byte is held back so that the zeroed last byte still ends a name that was cut to fit.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(p.machine(), host);
  EXPECT_EQ(p.machine().find('\0'), std::string::npos);
  // An effective user without a passwd entry gives null here, and the user name is then not
  // compared.
  if (const passwd* pw = getpwuid(geteuid())) {
    EXPECT_EQ(p.User(), pw->pw_name);
  }
  EXPECT_FALSE(p.OS().empty());
  EXPECT_FALSE(p.Ver().empty());
  EXPECT_NE(p.Domain(), "(none)");
}

TEST(SystemProfile, ReportErrorComposesTitleAndMessage) {
  std::string title;
  // A non-negative number has a blank where the minus would stand: two spaces before 5, one before
  // -2147217843.
  EXPECT_EQ(SystemProfile::ReportError("EdiSend", 5, "Invalid procedure call", title),
            "Error Code  5\r\nInvalid procedure call");
  EXPECT_EQ(title, "System Error Reported By EdiSend");

  // A title that already holds text is kept; only an empty one is filled in.
  std::string kept = "取込";
  EXPECT_EQ(SystemProfile::ReportError("EdiSend", -2147217843, "ログイン失敗", kept),
            "Error Code -2147217843\r\nログイン失敗");
  EXPECT_EQ(kept, "取込");

  std::string zero;
  EXPECT_EQ(SystemProfile::ReportError("", 0, "", zero), "Error Code  0\r\n");
  EXPECT_EQ(zero, "System Error Reported By ");
}

}  // namespace
}  // namespace edi::platform
