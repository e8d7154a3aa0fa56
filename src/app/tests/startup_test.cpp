// Start-up's configuration on the real database: the order of reading, connecting and failing.
#include "app/Startup.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <optional>
#include <regex>

#include "app/Settings.h"
#include "platform/Cp932.h"
#include "platform/SystemProfile.h"
#include "testsupport/Program.h"
#include "testsupport/Site.h"

namespace edi::app {
namespace {

// The folder comes from EDI_TEST_DATA, or is tests/data under the working directory when the
// variable is not set. The check is an EXPECT because a function that returns a value cannot use
// ASSERT: after a missing file the caller goes on with an empty text, and this message is the one
// that names the cause.
std::string FixtureBytes() {
  const char* data = std::getenv("EDI_TEST_DATA");
  std::string bytes = test::ReadFileBytes(std::string(data ? data : "tests/data") + "/settings/EDI.ini");
  EXPECT_FALSE(bytes.empty()) << "tests/data/settings/EDI.ini not found (EDI_TEST_DATA)";
  return bytes;
}

// A site with empty tables whose base folder EDI_BASE names while the test runs; the settings
// file is the test's own.
class StartupOrder : public testing::TestWithParam<test::Backend> {
 protected:
  std::string IniPath() const { return site_.SettingsPath(); }

  test::Site site_{GetParam(), test::SiteData::kEmpty};
  // Declared after site_ because its initializer calls site_.Base(); members are built in
  // declaration order and destroyed in reverse, so the variable goes before the site whose folder
  // it names.
  test::ScopedVariable base_{"EDI_BASE", site_.Base()};
  test::TestDatabase& db_ = site_.Database();
};

// No settings file is written here, and the result is still the connection error: an absent file
// does not stop the start by itself, it only leaves the log-in values empty, and the connection
// then fails on them.
TEST(StartupWithoutSettings, MissingFileEndsWithTheConnectionError) {
  const test::Site site;
  const test::ScopedVariable base("EDI_BASE", site.Base());
  AppState state;
  const std::optional<StartupFailure> failure = ConfigureAndConnect(state);
  // An ASSERT, since the lines after it dereference the optional.
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "接続エラー");
  EXPECT_FALSE(failure->reason.empty());
  EXPECT_EQ(state.db, nullptr);
  EXPECT_EQ(state.config.login.value.dataSource, "");  // the values used are written back trimmed
  EXPECT_EQ(state.machineName, platform::SystemProfile().machine());
}

TEST_P(StartupOrder, CompleteSettingsConnectAndFillTheState) {
  test::WriteFileBytes(IniPath(), FixtureBytes());
  // Written after the fixture, into the same file, so that the log-in values are those of the
  // backend under test while the other settings stay the fixture's.
  db_.WriteLoginSection(IniPath());
  AppState state;
  {
    const std::optional<StartupFailure> failure = ConfigureAndConnect(state);
    ASSERT_FALSE(failure) << failure->Text();
  }
  ASSERT_NE(state.db, nullptr);
  EXPECT_EQ(state.config.login.value.dataSource, db_.Login().dataSource);
  EXPECT_EQ(state.config.login.value.userId, db_.Login().userId);
  EXPECT_EQ(state.config.login.value.password, db_.Login().password);
  EXPECT_FALSE(state.machineName.empty());
  EXPECT_EQ(state.where.exeFolder, ExecutableFolder());
  EXPECT_EQ(state.where.baseFolder, site_.Base());
  EXPECT_EQ(state.config.minimizeMode, 1);
  EXPECT_EQ(state.config.paths.outFolder, "/srv/edi/OUT/");
  EXPECT_EQ(state.config.colors.errorColor, 255);
  // A pointer that is not null does not prove a usable connection; a query that brings back its
  // value as text does.
  EXPECT_EQ(state.db->OpenReadOnly("SELECT 1 AS one").Get("one"), "1");
}

// Each value carries its blanks differently: the user ID on both sides, the data source in front,
// the password behind but inside the quotes. Taking the quotes off is therefore not enough for the
// password; what is left has to be trimmed too.
TEST_P(StartupOrder, BlanksAroundLogInValuesAreNotUsed) {
  const auto login = db_.Login();
  test::WriteFileBytes(
      IniPath(), FixtureBytes() + ToSjis("[動作環境]\r\nUSERID=  " + login.userId + "  \r\nPASSWD=\"" + login.password +
                                         "  \"\r\nDBSTRING= " + login.dataSource + "\r\n")
                                      .bytes);
  AppState state;
  {
    const std::optional<StartupFailure> failure = ConfigureAndConnect(state);
    ASSERT_FALSE(failure) << failure->Text();
  }
  EXPECT_EQ(state.config.login.value.userId, login.userId);
  EXPECT_EQ(state.config.login.value.password, login.password);
  EXPECT_EQ(state.config.login.value.dataSource, login.dataSource);
}

// The order is shown by two runs with the same emptied [Setting0] that differ in the log-in. If
// the display settings were read first, both would end with the settings error; instead the second
// ends with the connection error.
TEST_P(StartupOrder, DisplaySettingsAreReadOnlyAfterTheConnection) {
  const std::string ok = FixtureBytes();
  std::string emptySetting0 = ok;
  // The fixture must hold both headers, [Setting0] before [K407365]: everything from the first up
  // to the second is replaced by a bare [Setting0] header, and [K407365] itself stays.
  auto from = ok.find("[Setting0]"), to = ok.find("[K407365]");
  emptySetting0.replace(from, to - from, "[Setting0]\r\n");

  // A working database with an empty [Setting0] stops at the first colour to convert.
  test::WriteFileBytes(IniPath(), emptySetting0);
  db_.WriteLoginSection(IniPath());
  AppState state;
  std::optional<StartupFailure> failure = ConfigureAndConnect(state);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "INIﾌｧｲﾙ読込エラー");
  EXPECT_NE(failure->reason.find("LabelBackColor"), std::string::npos) << failure->reason;
  // The connection made before the failure stays in the state, so a db that is set does not mean
  // that start-up succeeded; only the returned optional tells that.
  EXPECT_NE(state.db, nullptr);

  // The same settings with a data source that does not exist fail at the connection first, and
  // the reason given never holds the password.
  test::WriteFileBytes(IniPath(), emptySetting0 + ToSjis("[動作環境]\r\nUSERID=u\r\n"
                                                         "PASSWD=pw-Secret-4711\r\n"
                                                         "DBSTRING=edi_no_such_source\r\n")
                                                      .bytes);
  // A fresh state, so that the empty colour and the null db checked below cannot be left over from
  // the first run.
  AppState other;
  failure = ConfigureAndConnect(other);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "接続エラー");
  EXPECT_EQ(failure->reason.find("pw-Secret-4711"), std::string::npos) << failure->reason;
  EXPECT_EQ(other.config.display.formBackColor, "");
  EXPECT_EQ(other.db, nullptr);
}

// The TEST_P cases run once for each backend in the list; the plain TEST cases of this file are
// not repeated.
INSTANTIATE_TEST_SUITE_P(Db, StartupOrder, testing::ValuesIn(test::AvailableBackends()), test::BackendParamName());

TEST(StartupDate, TodayTextIsYearMonthDay) {
  // regex_match needs the whole text to fit: 2024/01/05 passes, 2024/1/5 or a text with a time
  // after the date does not. Only the digits' layout is checked, not that month and day are in
  // range.
  EXPECT_TRUE(std::regex_match(TodayText(), std::regex(R"(\d{4}/\d{2}/\d{2})"))) << TodayText();
}

}  // namespace
}  // namespace edi::app
