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
#include "db/History.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"
#include "transport/tests/RecordingOperator.h"
#include "transport/tests/RunTestFiles.h"

namespace edi::test {

using HistoryRow = std::map<std::string, std::string>;

class RunTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    database_ = TestDatabase::Create(GetParam());
    for (const char* f : {"in", "out", "old", "pr", "mgst", "bin", "qtx", "pkg", "exe"}) {
      std::filesystem::create_directories(tmp_.File(f));
    }
    state_.Db = database_->OpenConnection();
    state_.BaseFolder = tmp_.path().string();
    state_.ExeFolder = tmp_.File("exe");
    state_.InFolder = tmp_.File("in") + "/";
    state_.OutFolder = tmp_.File("out") + "/";
    state_.OldFileFolder = tmp_.File("old") + "/";
    state_.MgstPath = tmp_.File("mgst");
    state_.QtxPath = tmp_.File("qtx") + "/";
    state_.QtxPackagePath = tmp_.File("pkg") + "/";
    state_.Colors = {1, 9, 2, 3};  // normal, error, done, busy
    state_.Ui = &ui_;
  }

  // The history rows of a serial, by branch, each column as text ("" for null).
  std::vector<HistoryRow> History(std::int32_t serial) {
    std::vector<HistoryRow> rows;
    db::ResultSet rs = database_->Db().OpenReadOnly(
        "SELECT * FROM FL1102処理履歴ファイル WHERE 通番 = ? ORDER BY 枝番", {std::int64_t{serial}});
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
    db::RunRequest run{"S", "1", "02", center, 0, {}};
    db::History(*state_.Db).OpenRun(run);
    return run.serial;
  }

  void WriteIni(const std::string& text) { WriteSjisFile(state_.SettingsPath(), text); }

  TempDir tmp_;
  std::unique_ptr<TestDatabase> database_;
  RecordingOperator ui_;
  app::AppState state_;
};

#define EDI_RUN_TEST_BACKENDS(Suite) \
  INSTANTIATE_TEST_SUITE_P(Db, Suite, testing::ValuesIn(edi::test::AvailableBackends()), edi::test::BackendParamName())

}  // namespace edi::test
