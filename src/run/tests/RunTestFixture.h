#pragma once
// A run's surroundings for the tests: a fresh database (SQLite, and PostgreSQL when available),
// work folders, EDI.ini and the history rows read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/RunContext.h"
#include "db/History.h"
#include "run/CenterList.h"
#include "run/Stage.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"
#include "transport/tests/RecordingOperator.h"
#include "transport/tests/RunTestFiles.h"

namespace edi::test {

using HistoryRow = std::map<std::string, std::string>;

// From now on the database refuses every new history row of that 処理種別, with the words
// "refused by the test".
inline void RefuseHistoryRows(TestDatabase& database, const std::string& processKind) {
  if (database.backend() == Backend::Sqlite) {
    database.Db().ExecuteSql("CREATE TRIGGER refuse_" + processKind +
                             " BEFORE INSERT ON FL1102処理履歴ファイル WHEN NEW.処理種別 = '" + processKind +
                             "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  } else {
    database.Db().ExecuteSql(
        "CREATE OR REPLACE FUNCTION refuse_row() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused by the test'; "
        "END $$ LANGUAGE plpgsql");
    database.Db().ExecuteSql("CREATE TRIGGER refuse_" + processKind +
                             " BEFORE INSERT ON FL1102処理履歴ファイル FOR EACH ROW WHEN (NEW.処理種別 = '" +
                             processKind + "') EXECUTE FUNCTION refuse_row()");
  }
}

class RunTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    database_ = TestDatabase::Create(GetParam());
    for (const char* f : {"in", "out", "old", "pr", "mgst", "bin", "qtx", "pkg", "exe"}) {
      std::filesystem::create_directories(tmp_.File(f));
    }
    state_.Db = database_->OpenConnection();
    state_.Where.BaseFolder = tmp_.path().string();
    state_.Where.ExeFolder = tmp_.File("exe");
    state_.Config.Paths.InFolder = tmp_.File("in") + "/";
    state_.Config.Paths.OutFolder = tmp_.File("out") + "/";
    state_.Config.Paths.OldFileFolder = tmp_.File("old") + "/";
    state_.Config.Paths.MgstPath = tmp_.File("mgst");
    state_.Config.Paths.QtxPath = tmp_.File("qtx") + "/";
    state_.Config.Paths.QtxPackagePath = tmp_.File("pkg") + "/";
    state_.Config.Extraction.value.PrPath = tmp_.File("pr");
    state_.Config.Colors = {1, 9, 2, 3};  // normal, error, done, busy
    state_.Ui = &ui_;
  }

  // The history rows of a serial, by branch, each column as text ("" for null).
  std::vector<HistoryRow> History(std::int32_t serial) {
    std::vector<HistoryRow> rows;
    db::ResultSet rs = database_->Db().OpenReadOnly("SELECT * FROM FL1102処理履歴ファイル WHERE 通番 = ? ORDER BY 枝番",
                                                    {std::int64_t{serial}});
    for (; !rs.AtEnd(); rs.MoveNext()) {
      HistoryRow row;
      for (const std::string& c : rs.Columns()) row[c] = rs.Get(c).value_or("");
      rows.push_back(row);
    }
    return rows;
  }

  // Opens the run with serial 123 (a row of serial 122 already there).
  std::int32_t OpenRun123(const std::string& center) {
    database_->Exec("INSERT INTO FL1102処理履歴ファイル (通番, 枝番, 送受信種別) VALUES (122, 0, 'S')");
    db::RunRequest run;
    run.centerCode = center;
    Result<std::int32_t> serial = db::History(*state_.Db).OpenRun(run);
    return serial ? *serial : 0;
  }

  // Writes EDI.ini and reads it again as a run would; the folders and colours stay the test's.
  void WriteIni(const std::string& text) {
    WriteSjisFile(state_.Where.SettingsPath(), text);
    const app::PathSettings folders = state_.Config.Paths;
    const app::StateColors colors = state_.Config.Colors;
    state_.Config = app::ReadSettings(state_.Where.SettingsPath(), state_.Where.BaseFolder);
    state_.Config.Paths = folders;
    state_.Config.Colors = colors;
  }

  // The run value of a serial and center, as the batch run builds it when the run opens.
  app::RunContext MakeRun(std::int32_t serial, const std::string& center) {
    return app::MakeRunContext(serial, center, state_.Config.Paths, app::LoadControlRow(*state_.Db, center),
                               state_.OperatorCode, state_.ProgramId);
  }
  run::RunServices Services() { return {*state_.Db, ui_, state_.Config, state_.Where.ErrorLogPath()}; }
  // Runs one stage for the serial and center; the outcome's code.
  template <typename Stage>
  ResultCode RunStage(Stage&& stage, std::int32_t serial, const std::string& center) {
    run::RunServices services = Services();
    return stage(MakeRun(serial, center), services).code;
  }

  TempDir tmp_;
  std::unique_ptr<TestDatabase> database_;
  RecordingOperator ui_;
  app::AppState state_;
  run::CenterRows rows_;
};

#define EDI_RUN_TEST_BACKENDS(Suite) \
  INSTANTIATE_TEST_SUITE_P(Db, Suite, testing::ValuesIn(edi::test::AvailableBackends()), edi::test::BackendParamName())

}  // namespace edi::test
