// The test on a site of each backend.
#include "testsupport/SiteTest.h"

#include "db/History.h"

namespace edi::test {

// Ties a test, run once per backend, to a site and to an in-process state on the same database.
// The constructor points state_ at the site and its operator interface at ui_; writing settings
// goes through the site and then reloads state_.config from the file. Edi and StartEdi run the
// built program on the same folder and database, while MakeRun and Services supply what a stage
// run in this process takes.
SiteTest::SiteTest(SiteData data) : site_(GetParam(), data) {
  site_.Configure(state_);
  state_.config.colors = {1, 9, 2, 3};  // normal, error, done, busy
  state_.ui = &ui_;
}

ProgramRun SiteTest::Edi(const std::vector<std::string>& args, std::chrono::seconds limit) const {
  // EXPECT and not ASSERT, because ASSERT leaves the function with a bare return and this one has
  // to return a value.
  EXPECT_TRUE(edi_.Available()) << "edi is not built";
  return edi_.Run(args, site_.Environment(), limit);
}

StartedProgram SiteTest::StartEdi(const std::vector<std::string>& args) const {
  EXPECT_TRUE(edi_.Available()) << "edi is not built";
  return edi_.Start(args, site_.Environment());
}

void SiteTest::WriteSettings(const SiteSettings& settings) {
  site_.WriteSettings(settings);
  ReadSettingsAgain();
}

void SiteTest::WriteSettingsText(const std::string& utf8) {
  site_.WriteSettingsText(utf8);
  ReadSettingsAgain();
}

// Apart from folders and colours the whole config is replaced, so a test has to make its own
// changes to it after writing the settings.
void SiteTest::ReadSettingsAgain() {
  const app::PathSettings folders = state_.config.paths;
  const app::StateColors colors = state_.config.colors;
  state_.config = app::ReadSettings(state_.where.SettingsPath(), state_.where.baseFolder);
  state_.config.paths = folders;
  state_.config.colors = colors;
}

// Returns 0 when the run could not be opened.
std::int32_t SiteTest::OpenRun123(const std::string& center) {
  site_.Database().Exec("INSERT INTO FL1102処理履歴ファイル (通番, 枝番, 送受信種別) VALUES (122, 0, 'S')");
  db::RunRequest run;
  run.centerCode = center;
  Result<std::int32_t> serial = db::History(*state_.db).OpenRun(run);
  return serial ? *serial : 0;
}

app::RunContext SiteTest::MakeRun(std::int32_t serial, const std::string& center) {
  return app::MakeRunContext(serial, center, state_.config.paths, app::LoadControlRow(*state_.db, center),
                             state_.operatorCode, state_.programId);
}

run::RunServices SiteTest::Services() { return {*state_.db, ui_, state_.config, state_.where.ErrorLogPath()}; }

}  // namespace edi::test
