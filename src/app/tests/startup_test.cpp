// Start-up's configuration on the real database: the order of reading, connecting and failing.
#include "app/Startup.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>
#include <regex>

#include "app/Settings.h"
#include "platform/Cp932.h"
#include "platform/SystemProfile.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"

namespace edi::app {
namespace {

std::string FixtureBytes() {
  const char* data = std::getenv("EDI_TEST_DATA");
  std::string bytes = test::ReadFileBytes(std::string(data ? data : "tests/data") + "/settings/EDI.ini");
  EXPECT_FALSE(bytes.empty()) << "tests/data/settings/EDI.ini not found (EDI_TEST_DATA)";
  return bytes;
}

// The settings file of one test, in a base folder named by EDI_BASE while the test runs.
class StartupBase {
 protected:
  StartupBase() {
    if (const char* old = std::getenv("EDI_BASE")) oldBase_ = old;
    setenv("EDI_BASE", dir_.path().c_str(), 1);
  }
  ~StartupBase() {
    if (oldBase_) {
      setenv("EDI_BASE", oldBase_->c_str(), 1);
    } else {
      unsetenv("EDI_BASE");
    }
  }
  std::string IniPath() const { return dir_.File("EDI.ini"); }

  test::TempDir dir_;
  std::optional<std::string> oldBase_;
};

class StartupOrder : public StartupBase, public testing::TestWithParam<test::Backend> {
 protected:
  void SetUp() override { db_ = test::TestDatabase::Create(GetParam()); }
  std::unique_ptr<test::TestDatabase> db_;
};

TEST(StartupWithoutSettings, MissingFileEndsWithTheConnectionError) {
  struct Folder : StartupBase {
    using StartupBase::IniPath;
  } folder;
  AppState state;
  std::string detail;
  EXPECT_EQ(ConfigureAndConnect(state, &detail), std::optional<std::string>("接続エラー"));
  EXPECT_FALSE(detail.empty());
  EXPECT_EQ(state.Db, nullptr);
  EXPECT_EQ(state.Config.Login.value.DataSource, "");  // the values used are written back trimmed
  EXPECT_EQ(state.MachineName, platform::SystemProfile().machine());
}

TEST_P(StartupOrder, CompleteSettingsConnectAndFillTheState) {
  test::WriteFileBytes(IniPath(), FixtureBytes());
  db_->WriteLoginSection(IniPath());
  AppState state;
  std::string detail;
  ASSERT_EQ(ConfigureAndConnect(state, &detail), std::nullopt) << detail;
  ASSERT_NE(state.Db, nullptr);
  EXPECT_EQ(state.Config.Login.value.DataSource, db_->Login().dataSource);
  EXPECT_EQ(state.Config.Login.value.UserId, db_->Login().userId);
  EXPECT_EQ(state.Config.Login.value.Password, db_->Login().password);
  EXPECT_FALSE(state.MachineName.empty());
  EXPECT_EQ(state.Where.ExeFolder, ExecutableFolder());
  EXPECT_EQ(state.Where.BaseFolder, dir_.path().string());
  EXPECT_EQ(state.Config.MinimizeMode, 1);
  EXPECT_EQ(state.Config.Paths.OutFolder, "/srv/edi/OUT/");
  EXPECT_EQ(state.Config.Colors.ErrorColor, 255);
  EXPECT_EQ(state.Db->OpenReadOnly("SELECT 1 AS one").Get("one"), "1");
}

TEST_P(StartupOrder, BlanksAroundLogInValuesAreNotUsed) {
  const auto login = db_->Login();
  test::WriteFileBytes(
      IniPath(), FixtureBytes() + ToSjis("[動作環境]\r\nUSERID=  " + login.userId + "  \r\nPASSWD=\"" + login.password +
                                         "  \"\r\nDBSTRING= " + login.dataSource + "\r\n")
                                      .bytes);
  AppState state;
  std::string detail;
  ASSERT_EQ(ConfigureAndConnect(state, &detail), std::nullopt) << detail;
  EXPECT_EQ(state.Config.Login.value.UserId, login.userId);
  EXPECT_EQ(state.Config.Login.value.Password, login.password);
  EXPECT_EQ(state.Config.Login.value.DataSource, login.dataSource);
}

TEST_P(StartupOrder, DisplaySettingsAreReadOnlyAfterTheConnection) {
  const std::string ok = FixtureBytes();
  std::string emptySetting0 = ok;
  auto from = ok.find("[Setting0]"), to = ok.find("[K407365]");
  emptySetting0.replace(from, to - from, "[Setting0]\r\n");

  // A working database with an empty [Setting0] stops at the first colour to convert.
  test::WriteFileBytes(IniPath(), emptySetting0);
  db_->WriteLoginSection(IniPath());
  AppState state;
  std::string detail;
  EXPECT_EQ(ConfigureAndConnect(state, &detail), std::optional<std::string>("INIﾌｧｲﾙ読込エラー"));
  EXPECT_NE(detail.find("LabelBackColor"), std::string::npos) << detail;
  EXPECT_NE(state.Db, nullptr);

  // The same settings with a data source that does not exist fail at the connection first, and
  // the reason given never holds the password.
  test::WriteFileBytes(IniPath(), emptySetting0 + ToSjis("[動作環境]\r\nUSERID=u\r\n"
                                                         "PASSWD=pw-Secret-4711\r\n"
                                                         "DBSTRING=edi_no_such_source\r\n")
                                                      .bytes);
  AppState other;
  EXPECT_EQ(ConfigureAndConnect(other, &detail), std::optional<std::string>("接続エラー"));
  EXPECT_EQ(detail.find("pw-Secret-4711"), std::string::npos) << detail;
  EXPECT_EQ(other.Config.Display.FormBackColor, "");
  EXPECT_EQ(other.Db, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Db, StartupOrder, testing::ValuesIn(test::AvailableBackends()), test::BackendParamName());

TEST(StartupDate, TodayTextIsYearMonthDay) {
  EXPECT_TRUE(std::regex_match(TodayText(), std::regex(R"(\d{4}/\d{2}/\d{2})"))) << TodayText();
}

}  // namespace
}  // namespace edi::app
