// The batch run driver with scripted stages: order, states, history rows, archives.
#include "run/BatchRun.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "run/tests/RunTestFixture.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Stages that record their calls and answer with the codes given per center and stage.
struct ScriptedStages {
  std::vector<std::string> calls;  // "E:C01", "C:C01", "S:C01"
  std::map<std::string, ResultCode> answers;  // by call; "throw" throws
  std::vector<bool> busyDuringCalls;

  explicit ScriptedStages(const CenterRows& rows) : rows(rows) {}

  Outcome Answer(const std::string& call) {
    calls.push_back(call);
    busyDuringCalls.push_back(rows.RunBusy);
    auto it = answers.find(call);
    if (it == answers.end()) return Outcome::Success();
    if (it->second == "throw") throw std::runtime_error("stage broke");
    return Outcome::Failure(it->second, "scripted");
  }

  Stages Make() {
    Stages s;
    s.Extraction = [this](const app::RunContext& run, RunServices&) { return Answer("E:" + run.centerCode); };
    s.Conversion = [this](const app::RunContext& run, RunServices&) { return Answer("C:" + run.centerCode); };
    s.Send = [this](const app::RunContext& run, RunServices&) {
      EXPECT_EQ(run.programId, "K406375");
      return Answer("S:" + run.centerCode);
    };
    return s;
  }

  const CenterRows& rows;
};

class BatchRunTest : public test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    for (const char* code : {"C01", "C02", "C03", "C04"}) {
      CenterEntry e;
      e.CenterCode = code;
      rows_.Entries.push_back(e);
    }
  }
  void Tick(std::initializer_list<int> rows) {
    for (int r : rows) rows_.Entries[r].Selected = -1;
  }
  const CenterEntry& Row(int i) const { return rows_.Entries[i]; }

  ScriptedStages stages_{rows_};
};

TEST_P(BatchRunTest, NothingTickedDoesNothing) {
  rows_.Entries[1].RowState = 2;  // already run, still ticked
  rows_.Entries[1].Selected = -1;
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_TRUE(stages_.calls.empty());
  EXPECT_TRUE(ui_.events.empty());
  EXPECT_TRUE(ui_.changedRows.empty());
  EXPECT_TRUE(History(1).empty());
  EXPECT_FALSE(rows_.RunBusy);
}

TEST_P(BatchRunTest, TickedRowsRunInListOrderOnce) {
  Tick({3});
  Tick({1});
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_EQ(stages_.calls, (std::vector<std::string>{"E:C02", "C:C02", "S:C02", "E:C04", "C:C04", "S:C04"}));
  EXPECT_EQ(std::vector<bool>(6, true), stages_.busyDuringCalls);
  EXPECT_FALSE(rows_.RunBusy);
  for (int r : {1, 3}) {
    EXPECT_EQ(Row(r).ExtractState, "OK");
    EXPECT_EQ(Row(r).ConvertState, "OK");
    EXPECT_EQ(Row(r).SendState, "OK");
    EXPECT_EQ(Row(r).RowState, 2);
    EXPECT_EQ(RowStateColor(state_.Config.Colors, Row(r).RowState), state_.Config.Colors.DoneColor);
  }
  EXPECT_EQ(Row(0).RowState, 0);
  auto first = History(1), second = History(2);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]["センターコード"], "C02");
  EXPECT_EQ(first[0]["処理種別"], "02");
  EXPECT_EQ(first[0]["終了コード"], "0000");
  EXPECT_EQ(first[0]["ファイル名"], " ");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]["センターコード"], "C04");
  EXPECT_EQ(ui_.events.front(), "ShowProgress");

  // A second press: the rows already run stay as they are.
  stages_.calls.clear();
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_TRUE(stages_.calls.empty());
  EXPECT_TRUE(History(3).empty());
}

TEST_P(BatchRunTest, ExtractionFailureEndsTheRowAndArchivesBothFolders) {
  std::int32_t previous = OpenRun123("X");  // serial 123 taken; this run gets 124
  ASSERT_EQ(previous, 123);
  for (const char* folder : {"in/", "out/"}) {
    WriteFileBytes(tmp_.File(folder) + "00000124_SND_C01_________.CII", folder);
    WriteFileBytes(tmp_.File(folder) + "00000124.TXT", "x");
    WriteFileBytes(tmp_.File(folder) + "00000125_SND_C01_________.CII", "next run");
    WriteFileBytes(tmp_.File(folder) + "X00000124.CII", "not at the start");
  }
  WriteFileBytes(tmp_.File("out/00000124_SND_C01_________.CII"), "from out");
  stages_.answers["E:C01"] = "4100";
  Tick({0});
  BatchRun(state_, rows_, stages_.Make());

  EXPECT_EQ(stages_.calls, std::vector<std::string>{"E:C01"});
  EXPECT_EQ(Row(0).ExtractState, "抽出ｴﾗｰ");
  EXPECT_EQ(Row(0).ConvertState, "");
  EXPECT_EQ(Row(0).SendState, "");
  EXPECT_EQ(Row(0).RowState, 9);
  EXPECT_EQ(RowStateColor(state_.Config.Colors, 9), state_.Config.Colors.ErrorColor);
  auto rows = History(124);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["終了コード"], "4100");
  EXPECT_EQ(rows[0]["詳細コード"], " ");

  // The InFolder copy comes last, so its file of the same name wins.
  EXPECT_EQ(ReadFileBytes(tmp_.File("old/00000124_SND_C01_________.CII")), "in/");
  EXPECT_TRUE(fs::exists(tmp_.File("old/00000124.TXT")));
  EXPECT_FALSE(fs::exists(tmp_.File("old/00000125_SND_C01_________.CII")));
  EXPECT_FALSE(fs::exists(tmp_.File("old/X00000124.CII")));
  EXPECT_TRUE(fs::exists(tmp_.File("out/00000124_SND_C01_________.CII")));  // copied, not moved
}

TEST_P(BatchRunTest, StateTextsOfEachFailingStage) {
  struct Case {
    const char* failingCall;
    ResultCode code;
    const char* extract;
    const char* convert;
    const char* send;
  };
  for (const Case& c : {Case{"C:C01", "7200", "OK", "変換ｴﾗｰ", ""}, Case{"S:C01", "5002", "OK", "OK", "送信ｴﾗｰ"},
                        Case{"S:C01", "throw", "OK", "OK", "送信ｴﾗｰ"}}) {
    SCOPED_TRACE(c.failingCall);
    rows_.Entries[0] = {};
    rows_.Entries[0].CenterCode = "C01";
    Tick({0});
    stages_.answers = {{c.failingCall, c.code}};
    BatchRun(state_, rows_, stages_.Make());
    EXPECT_EQ(Row(0).ExtractState, c.extract);
    EXPECT_EQ(Row(0).ConvertState, c.convert);
    EXPECT_EQ(Row(0).SendState, c.send);
    EXPECT_EQ(Row(0).RowState, 9);
  }
  EXPECT_EQ(History(1)[0]["終了コード"], "7200");
  EXPECT_EQ(History(2)[0]["終了コード"], "5002");
  EXPECT_EQ(History(3)[0]["終了コード"], "9999");
}

TEST_P(BatchRunTest, ThrowingStageDoesNotStopTheNextRow) {
  stages_.answers["C:C01"] = "throw";
  Tick({0, 1});
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_EQ(Row(0).ConvertState, "変換ｴﾗｰ");
  EXPECT_EQ(Row(0).RowState, 9);
  EXPECT_EQ(History(1)[0]["終了コード"], "9999");
  EXPECT_EQ(Row(1).RowState, 2);
  EXPECT_EQ(History(2)[0]["終了コード"], "0000");
  EXPECT_FALSE(rows_.RunBusy);
}

TEST_P(BatchRunTest, NoSerialGivesSerialError) {
  database_->Exec("DROP TABLE FL1102処理履歴ファイル");
  Tick({0});
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_TRUE(stages_.calls.empty());
  EXPECT_EQ(Row(0).ExtractState, "通番ｴﾗｰ");
  EXPECT_EQ(Row(0).RowState, 9);
}

TEST_P(BatchRunTest, FailedArchiveCopyIsLoggedAndShownAndTheRunGoesOn) {
  // A folder in the archive where the copy would go.
  fs::create_directories(tmp_.File("old/00000001_SND_C01_________.CII"));
  WriteFileBytes(tmp_.File("out/00000001_SND_C01_________.CII"), "data");
  Tick({0, 1});
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_EQ(Row(0).RowState, 2);
  EXPECT_EQ(Row(1).RowState, 2);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(ui_.messages[0].find("00000001_SND_C01_________.CII"), std::string::npos);
  std::string log = ReadFileBytes(state_.Where.ErrorLogPath());
  EXPECT_EQ(log.rfind("9999", 0), 0u) << log;
  EXPECT_NE(log.find("00000001_SND_C01_________.CII"), std::string::npos);
}

EDI_RUN_TEST_BACKENDS(BatchRunTest);

}  // namespace
}  // namespace edi::run
