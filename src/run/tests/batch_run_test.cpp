// The batch run driver with scripted stages: order, states, history rows, archives.
#include "run/BatchRun.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include <sys/wait.h>

#include "app/RunFileNames.h"
#include "db/CenterLock.h"
#include "db/History.h"
#include "db/RunEvents.h"
#include "platform/Cp932.h"
#include "platform/RunLock.h"
#include "run/CenterHold.h"
#include "run/ExtractionStep.h"
#include "run/SendStep.h"
#include "testsupport/SiteTest.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Stages that record their calls and answer with the codes given per center and stage.
struct ScriptedStages {
  std::vector<std::string> calls;              // "E:C01", "C:C01", "S:C01"
  std::map<std::string, std::string> answers;  // the code's digits by call; "throw" throws
  std::vector<bool> busyDuringCalls;

  explicit ScriptedStages(const CenterRows& rows) : rows(rows) {}

  Outcome Answer(const std::string& call) {
    calls.push_back(call);
    busyDuringCalls.push_back(rows.runBusy);
    auto it = answers.find(call);
    if (it == answers.end()) return Outcome::Success();
    if (it->second == "throw") throw std::runtime_error("stage broke");
    return Outcome::Failure(CodeOfText(it->second, CodePlace::kRun).value(), "scripted");
  }

  Stages Make() {
    Stages s;
    s.extraction = [this](const app::RunContext& run, RunServices&) { return Answer("E:" + run.centerCode); };
    s.conversion = [this](const app::RunContext& run, RunServices&) { return Answer("C:" + run.centerCode); };
    s.send = [this](const app::RunContext& run, RunServices&) {
      EXPECT_EQ(run.programId, "K406375");
      return Answer("S:" + run.centerCode);
    };
    return s;
  }

  const CenterRows& rows;
};

class BatchRunTest : public test::SiteTest {
 protected:
  BatchRunTest() : SiteTest(test::SiteData::kEmpty) {}
  void SetUp() override {
    for (const char* code : {"C01", "C02", "C03", "C04"}) {
      CenterEntry e;
      e.centerCode = code;
      rows_.entries.push_back(e);
    }
  }
  void Tick(std::initializer_list<int> rows) {
    for (int r : rows) rows_.entries[r].selected = true;
  }
  const CenterEntry& Row(int i) const { return rows_.entries[i]; }

  ScriptedStages stages_{rows_};
};

TEST_P(BatchRunTest, NothingTickedDoesNothing) {
  rows_.entries[1].rowState = run::RowState::kDone;  // already run, still ticked
  rows_.entries[1].selected = true;
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_TRUE(stages_.calls.empty());
  EXPECT_TRUE(ui_.events.empty());
  EXPECT_TRUE(ui_.changedRows.empty());
  EXPECT_TRUE(site_.History(1).empty());
  EXPECT_FALSE(rows_.runBusy);
}

TEST_P(BatchRunTest, TickedRowsRunInListOrderOnce) {
  Tick({3});
  Tick({1});
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_EQ(stages_.calls, (std::vector<std::string>{"E:C02", "C:C02", "S:C02", "E:C04", "C:C04", "S:C04"}));
  EXPECT_EQ(std::vector<bool>(6, true), stages_.busyDuringCalls);
  EXPECT_FALSE(rows_.runBusy);
  for (int r : {1, 3}) {
    EXPECT_EQ(Row(r).StateText(run::Stage::kExtraction), "OK");
    EXPECT_EQ(Row(r).StateText(run::Stage::kConversion), "OK");
    EXPECT_EQ(Row(r).StateText(run::Stage::kSend), "OK");
    EXPECT_EQ(Row(r).rowState, run::RowState::kDone);
    EXPECT_EQ(RowStateColor(state_.config.colors, Row(r).rowState), state_.config.colors.doneColor);
  }
  EXPECT_EQ(Row(0).rowState, run::RowState::kNotRun);
  auto first = site_.History(1), second = site_.History(2);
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
  EXPECT_TRUE(site_.History(3).empty());
}

TEST_P(BatchRunTest, ExtractionFailureEndsTheRowAndArchivesBothFolders) {
  std::int32_t previous = OpenRun123("X");  // serial 123 taken; this run gets 124
  ASSERT_EQ(previous, 123);
  for (const char* folder : {"in/", "out/"}) {
    WriteFileBytes(site_.File(folder) + "00000124_SND_C01_________.CII", folder);
    WriteFileBytes(site_.File(folder) + "00000124.TXT", "x");
    WriteFileBytes(site_.File(folder) + "00000125_SND_C01_________.CII", "next run");
    WriteFileBytes(site_.File(folder) + "X00000124.CII", "not at the start");
  }
  WriteFileBytes(site_.File("out/00000124_SND_C01_________.CII"), "from out");
  stages_.answers["E:C01"] = "4100";
  Tick({0});
  BatchRun(state_, rows_, stages_.Make());

  EXPECT_EQ(stages_.calls, std::vector<std::string>{"E:C01"});
  EXPECT_EQ(Row(0).StateText(run::Stage::kExtraction), "抽出ｴﾗｰ");
  EXPECT_EQ(Row(0).StateText(run::Stage::kConversion), "");
  EXPECT_EQ(Row(0).StateText(run::Stage::kSend), "");
  EXPECT_EQ(Row(0).rowState, run::RowState::kFailed);
  EXPECT_EQ(RowStateColor(state_.config.colors, run::RowState::kFailed), state_.config.colors.errorColor);
  auto rows = site_.History(124);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["終了コード"], "4100");
  EXPECT_EQ(rows[0]["詳細コード"], " ");

  // The InFolder copy comes last, so its file of the same name wins.
  EXPECT_EQ(ReadFileBytes(site_.File("old/00000124_SND_C01_________.CII")), "in/");
  EXPECT_TRUE(fs::exists(site_.File("old/00000124.TXT")));
  EXPECT_FALSE(fs::exists(site_.File("old/00000125_SND_C01_________.CII")));
  EXPECT_FALSE(fs::exists(site_.File("old/X00000124.CII")));
  EXPECT_TRUE(fs::exists(site_.File("out/00000124_SND_C01_________.CII")));  // copied, not moved
}

TEST_P(BatchRunTest, StateTextsOfEachFailingStage) {
  struct Case {
    const char* failingCall;
    const char* code;
    const char* extract;
    const char* convert;
    const char* send;
  };
  for (const Case& c : {Case{"C:C01", "7200", "OK", "変換ｴﾗｰ", ""}, Case{"S:C01", "5002", "OK", "OK", "送信ｴﾗｰ"},
                        Case{"S:C01", "throw", "OK", "OK", "送信ｴﾗｰ"}}) {
    SCOPED_TRACE(c.failingCall);
    rows_.entries[0] = {};
    rows_.entries[0].centerCode = "C01";
    Tick({0});
    stages_.answers = {{c.failingCall, c.code}};
    BatchRun(state_, rows_, stages_.Make());
    EXPECT_EQ(Row(0).StateText(run::Stage::kExtraction), c.extract);
    EXPECT_EQ(Row(0).StateText(run::Stage::kConversion), c.convert);
    EXPECT_EQ(Row(0).StateText(run::Stage::kSend), c.send);
    EXPECT_EQ(Row(0).rowState, run::RowState::kFailed);
  }
  EXPECT_EQ(site_.History(1)[0]["終了コード"], "7200");
  EXPECT_EQ(site_.History(2)[0]["終了コード"], "5002");
  EXPECT_EQ(site_.History(3)[0]["終了コード"], "9999");
}

TEST_P(BatchRunTest, ThrowingStageDoesNotStopTheNextRow) {
  stages_.answers["C:C01"] = "throw";
  Tick({0, 1});
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_EQ(Row(0).StateText(run::Stage::kConversion), "変換ｴﾗｰ");
  EXPECT_EQ(Row(0).rowState, run::RowState::kFailed);
  EXPECT_EQ(site_.History(1)[0]["終了コード"], "9999");
  EXPECT_EQ(Row(1).rowState, run::RowState::kDone);
  EXPECT_EQ(site_.History(2)[0]["終了コード"], "0000");
  EXPECT_FALSE(rows_.runBusy);
}

TEST_P(BatchRunTest, NoSerialGivesSerialError) {
  site_.Database().Exec("DROP TABLE FL1102処理履歴ファイル");
  Tick({0});
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_TRUE(stages_.calls.empty());
  EXPECT_EQ(Row(0).StateText(run::Stage::kExtraction), "通番ｴﾗｰ");
  EXPECT_EQ(Row(0).rowState, run::RowState::kFailed);
}

// A run whose opening row cannot be written has no serial: it logs under none, closes no row,
// archives nothing, and the next run takes the serial.
TEST_P(BatchRunTest, ARunWhoseRowCannotBeWrittenLeavesTheSerialToTheNextRun) {
  if (state_.db->Dialect() == "sqlite") {
    state_.db->ExecuteSql(
        "CREATE TRIGGER refuse BEFORE INSERT ON FL1102処理履歴ファイル WHEN NEW.センターコード = 'C01' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  } else {
    state_.db->ExecuteSql(
        "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.センターコード = 'C01' THEN "
        "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    state_.db->ExecuteSql(
        "CREATE TRIGGER refuse BEFORE INSERT ON FL1102処理履歴ファイル FOR EACH ROW EXECUTE FUNCTION refuse()");
  }
  WriteFileBytes(site_.File("out/00000001_SND_C01_________.CII"), "not this run's");
  state_.config.operationLog.value = site_.File("OPERATION.LOG");
  Tick({0});
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_TRUE(stages_.calls.empty());
  EXPECT_EQ(Row(0).StateText(Stage::kExtraction), "通番ｴﾗｰ");
  EXPECT_EQ(Row(0).serial, 0);
  // Nothing under serial 1 or 0: no log line but the refusal, no archive copy, no ERR.LOG line.
  const std::string log = ReadFileBytes(state_.config.operationLog.value);
  EXPECT_NE(log.find("\t00000000\tC01\tserial\t9999\t"), std::string::npos) << log;
  EXPECT_EQ(log.find("\t00000001\t"), std::string::npos) << log;
  EXPECT_EQ(log.find("\tend\t"), std::string::npos) << log;
  EXPECT_TRUE(fs::is_empty(site_.File("old")));
  EXPECT_EQ(ReadFileBytes(state_.where.ErrorLogPath()).find("could not be closed"), std::string::npos);

  // The next run takes serial 1.
  Tick({1});
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_EQ(Row(1).serial, 1);
  const auto rows = site_.History(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("センターコード"), "C02");
  EXPECT_EQ(rows[0].at("終了コード"), "0000");
}

TEST_P(BatchRunTest, FailedArchiveCopyIsLoggedAndShownAndTheRunGoesOn) {
  // A folder in the archive where the copy would go.
  fs::create_directories(site_.File("old/00000001_SND_C01_________.CII"));
  WriteFileBytes(site_.File("out/00000001_SND_C01_________.CII"), "data");
  Tick({0, 1});
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_EQ(Row(0).rowState, run::RowState::kDone);
  EXPECT_EQ(Row(1).rowState, run::RowState::kDone);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(ui_.messages[0].find("00000001_SND_C01_________.CII"), std::string::npos);
  std::string log = ReadFileBytes(state_.where.ErrorLogPath());
  EXPECT_EQ(log.rfind("9999", 0), 0u) << log;
  EXPECT_NE(log.find("00000001_SND_C01_________.CII"), std::string::npos);
}

// Center C01 with two partner companies, one or both of which fail their extraction: the run
// stops at the extraction, nothing is converted or sent, and the run's row keeps the detail code
// the extraction wrote there, so that "did not start" (0001) and "no status file" (0002) stay
// apart.
TEST_P(BatchRunTest, APartnerWhoseExtractionFailsStopsTheRunBeforeAnythingIsSent) {
  site_.Database().Exec(
      "INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('C01', 'M1');"
      "INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('C01', 'M2');"
      "INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C01', 'S', "
      "'0100')");
  const std::string program = site_.InstallExtraction();
  Stages stages = stages_.Make();
  stages.extraction = [](const app::RunContext& run, RunServices& services) { return ExtractionStep(run, services); };
  struct Case {
    const char* what;
    std::string commandLine;
    std::string simSettings;
    const char* detail;                   // of the run's row
    std::vector<std::string> branchEnds;  // the rows after it
  };
  const Case cases[] = {
      {"the second writes no status file", program, "FAIL_MAKER_M2=no-status\n", "0002", {"0000"}},
      {"the first writes no status file", program, "FAIL_MAKER_M1=no-status\n", "0002", {"0000"}},
      {"the program does not start", site_.File("bin/missing"), "", "0001", {"4100"}},
  };
  std::int32_t serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state_.config.extraction.value.commandLine = c.commandLine;
    site_.InstallExtraction(c.simSettings);
    rows_.entries[0] = {};
    rows_.entries[0].centerCode = "C01";
    Tick({0});
    stages_.calls.clear();
    BatchRun(state_, rows_, stages);
    EXPECT_TRUE(stages_.calls.empty());  // neither converted nor sent
    EXPECT_EQ(Row(0).StateText(run::Stage::kExtraction), "抽出ｴﾗｰ");
    EXPECT_EQ(Row(0).StateText(run::Stage::kConversion), "");
    EXPECT_EQ(Row(0).rowState, run::RowState::kFailed);
    auto rows = site_.History(++serial);
    ASSERT_EQ(rows.size(), c.branchEnds.size() + 1);
    EXPECT_EQ(rows[0]["終了コード"], "4100");
    EXPECT_EQ(rows[0]["詳細コード"], c.detail);
    for (std::size_t i = 0; i < c.branchEnds.size(); ++i) EXPECT_EQ(rows[i + 1]["終了コード"], c.branchEnds[i]);
  }
}

// The partner has the file but the send's row cannot be written: the grid says 送信済, never
// 送信ｴﾗｰ, the run's row carries 5900, and ERR.LOG and the message after the run say why.
TEST_P(BatchRunTest, ADeliveredSendThatCannotBeRecordedShowsAsDelivered) {
  site_.Database().Exec(
      "INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,"
      " QTX送信ファイルパス) VALUES ('C01', 'Center', 'W', '1', 'C', '" +
      site_.File("partner.CII") + "')");
  site_.RefuseHistoryRows("20");
  WriteFileBytes(site_.File("out/00000001_SND_C01_________.CII"), "CII");
  Stages stages = stages_.Make();
  stages.send = [](const app::RunContext& run, RunServices& services) {
    return SendStep(run, services, {SaveChoice::UsePathWithoutAsking});
  };
  Tick({0});
  BatchRun(state_, rows_, stages);
  EXPECT_EQ(ReadFileBytes(site_.File("partner.CII")), "CII");
  EXPECT_EQ(Row(0).StateText(run::Stage::kSend), "送信済");
  EXPECT_EQ(Row(0).rowState, run::RowState::kFailed);
  auto rows = site_.History(1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["終了コード"], "5900");
  const std::string log = ReadFileBytes(state_.where.ErrorLogPath());
  EXPECT_NE(log.find(ToSjis("5900C01 (serial 00000001): 送信済, the file was sent").bytes), std::string::npos) << log;
  EXPECT_NE(log.find("refused by the test"), std::string::npos);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_NE(ui_.messages[0].find("送信済"), std::string::npos);
}

// While another batch run holds the lock of the base folder, nothing is run: the operator is told
// why, no serial is taken and the rows wait for the next press.
TEST_P(BatchRunTest, ASecondBatchIsRefusedWhileTheFirstHoldsTheLock) {
  Tick({0, 1});
  {
    platform::RunLock first(state_.where.RunLockPath());
    ASSERT_TRUE(first.Held());
    EXPECT_TRUE(BatchRun(state_, rows_, stages_.Make()).refused);
    EXPECT_TRUE(stages_.calls.empty());
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].rfind(kRunRefusedMessage, 0), 0u) << ui_.messages[0];
    EXPECT_NE(ui_.messages[0].find("process " + std::to_string(getpid())), std::string::npos) << ui_.messages[0];
    EXPECT_EQ(Row(0).rowState, run::RowState::kNotRun);
    EXPECT_FALSE(rows_.runBusy);
    EXPECT_TRUE(site_.History(1).empty());
  }
  BatchOutcome second = BatchRun(state_, rows_, stages_.Make());
  EXPECT_FALSE(second.refused);
  EXPECT_EQ(Row(0).rowState, run::RowState::kDone);
  EXPECT_EQ(Row(1).rowState, run::RowState::kDone);
}

// A stop between two stages: the stage that would come next shows 中断, every open row of the run
// is closed with 9100, nothing is archived, and no further center runs.
TEST_P(BatchRunTest, AStopClosesTheRunWithoutArchivingAndEndsTheBatch) {
  bool stop = false;
  Stages stages = stages_.Make();
  stages.stopRequested = [&] { return stop; };
  stages.extraction = [&](const app::RunContext& run, RunServices& services) {
    // A row of the stage's own, left open when the stop comes.
    db::BranchRequest branch;
    branch.serial = run.serial;
    branch.processKind = db::ProcessKind::kExtraction;
    branch.centerCode = run.centerCode;
    EXPECT_TRUE(db::History(services.db).StartBranch(branch).Ok());
    stop = true;
    return Outcome::Success();
  };
  WriteFileBytes(site_.File("out/00000001_SND_C01_________0100.LOC"), "half done");
  Tick({0, 1});
  BatchOutcome outcome = BatchRun(state_, rows_, stages);
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(Row(0).StateText(run::Stage::kExtraction), "OK");
  EXPECT_EQ(Row(0).StateText(run::Stage::kConversion), "中断");
  EXPECT_EQ(Row(0).rowState, run::RowState::kFailed);
  EXPECT_EQ(Row(1).rowState, run::RowState::kNotRun);  // not begun
  auto rows = site_.History(1);
  ASSERT_EQ(rows.size(), 2u);
  for (auto& row : rows) {
    EXPECT_EQ(row["終了コード"], "9100");
    EXPECT_NE(row["処理終了日付"], "");
  }
  EXPECT_TRUE(site_.History(2).empty());
  EXPECT_TRUE(fs::is_empty(site_.File("old")));
}

// A run whose settings lack a folder it needs fails before it starts anything: no serial, no
// file, the key named in the message after the batch.
TEST_P(BatchRunTest, ARunWithoutItsFoldersFailsBeforeAnythingStarts) {
  struct Case {
    const char* key;
    std::function<void(app::Settings&)> spoil;
  };
  const Case cases[] = {
      {"EDIOUTFIL", [](app::Settings& s) { s.paths.outFolder.clear(); }},
      {"EDIINFIL", [](app::Settings& s) { s.paths.inFolder = "  "; }},
      {"OLD_FILE", [&](app::Settings& s) { s.paths.oldFileFolder = site_.File("no-archive") + "/"; }},
      {"MGSTPATH", [](app::Settings& s) { s.paths.mgstPath.clear(); }},
      {"PRPATH", [](app::Settings& s) { s.extraction.value.prPath.clear(); }},
      // file names would be joined to "…/out" and land beside the folder
      {"EDIOUTFIL", [](app::Settings& s) { s.paths.outFolder.pop_back(); }},
  };
  const app::Settings good = state_.config;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    state_.config = good;
    c.spoil(state_.config);
    rows_.entries[0] = {};
    rows_.entries[0].centerCode = "C01";
    Tick({0});
    ui_.messages.clear();
    BatchRun(state_, rows_, stages_.Make());
    EXPECT_TRUE(stages_.calls.empty());
    EXPECT_EQ(Row(0).StateText(run::Stage::kExtraction), "設定ｴﾗｰ");
    EXPECT_EQ(Row(0).rowState, run::RowState::kFailed);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_NE(ui_.messages[0].find(std::string("[PATH] ") + c.key), std::string::npos) << ui_.messages[0];
    EXPECT_TRUE(site_.History(1).empty());
  }
}

// The alert after a batch, as the desktop program runs batches: the grid keeps the rows of earlier
// batches, and each batch tells only of its own failures (one mail to a real server on loopback);
// a later good batch sends none.
TEST_P(BatchRunTest, EachBatchAlertsOfItsOwnFailuresOnly) {
  test::SmtpSink& server = site_.StartMailServer();
  state_.config.mail.value.from = "edi@localhost";
  state_.config.mail.value.smtpUrl = server.Url();
  state_.config.alert.value.mailTo = {"ops@localhost"};
  state_.config.operationLog.value = site_.File("OPERATION.LOG");
  stages_.answers["E:C02"] = "4100";
  Tick({0, 1});
  BatchRun(state_, rows_, stages_.Make());
  ASSERT_EQ(server.Messages().size(), 1u);
  const std::string parsed = site_.File("parsed");
  ASSERT_TRUE(test::ParseMail(server.Messages()[0], parsed));
  const std::string body = ReadFileBytes(parsed + "/body.txt");
  EXPECT_NE(
      body.find("C02  serial " + app::SerialText(Row(1).serial) + "  code 4100  extraction 抽出ｴﾗｰ\r\n    scripted"),
      std::string::npos)
      << body;
  EXPECT_NE(body.find("Ended 0000: C01 ("), std::string::npos) << body;
  EXPECT_NE(ReadFileBytes(site_.File("OPERATION.LOG")).find("\talert\t\tsent to ops@localhost"), std::string::npos);

  Tick({2});
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_EQ(Row(2).runCode, kResultOk);
  EXPECT_EQ(server.Messages().size(), 1u);
}

// A center that another machine of the site runs is not run here: it shows "他端末処理中" in the
// busy colour, takes no serial and starts no stage, the message names the holder, and the batch
// goes on with the next center. Once the other run is over, the next press runs it.
TEST_P(BatchRunTest, ACenterHeldElsewhereIsNotRunAndTheBatchGoesOn) {
  state_.machineName = "PC-A";
  std::unique_ptr<db::DbConnection> otherMachine = site_.Database().OpenConnection();
  db::RunEvent start;
  start.serial = 41;
  start.machine = "PC-B";
  start.center = "C01";
  start.event = db::kEventStart;
  db::WriteRunEvent(*otherMachine, start);
  {
    db::CenterLock held(*otherMachine, "C01");
    ASSERT_TRUE(held.Taken());
    Tick({0, 2});
    BatchRun(state_, rows_, stages_.Make());
    EXPECT_EQ(stages_.calls, (std::vector<std::string>{"E:C03", "C:C03", "S:C03"}));
    EXPECT_EQ(Row(0).StateText(run::Stage::kExtraction), "他端末処理中");
    EXPECT_EQ(Row(0).rowState, run::RowState::kHeld);
    EXPECT_EQ(RowStateColor(state_.config.colors, Row(0).rowState), state_.config.colors.busyColor);
    EXPECT_EQ(Row(0).serial, 0);
    EXPECT_EQ(Row(0).runCode, kCenterHeldElsewhere);
    EXPECT_EQ(Row(0).reason, "センター C01 は他の端末 (PC-B, 通番 00000041) で処理中です");
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0], Row(0).reason);
    EXPECT_EQ(Row(2).rowState, run::RowState::kDone);
    EXPECT_EQ(Row(2).serial, 1);  // the only serial taken
    EXPECT_TRUE(site_.History(2).empty());
  }
  stages_.calls.clear();
  BatchRun(state_, rows_, stages_.Make());
  EXPECT_EQ(stages_.calls, (std::vector<std::string>{"E:C01", "C:C01", "S:C01"}));
  EXPECT_EQ(Row(0).rowState, run::RowState::kDone);
  EXPECT_EQ(Row(0).StateText(run::Stage::kExtraction), "OK");

  // The run's events name its machine, operator and rows.
  const std::vector<db::RunEvent> events = db::RunEventsOf(*state_.db, Row(0).serial);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "start");
  EXPECT_EQ(events[0].machine, "PC-A");
  EXPECT_EQ(events[0].branch, std::optional<std::int16_t>(0));
  EXPECT_EQ(events[0].process.id, getpid());
  EXPECT_EQ(events[1].event, "end");
  EXPECT_EQ(events[1].code, "0000");
}

// A stage's failure is an event about the row the stage wrote last.
TEST_P(BatchRunTest, AFailedStagesEventNamesTheRowItWrote) {
  state_.machineName = "PC-A";
  Stages stages = stages_.Make();
  stages.conversion = [](const app::RunContext& run, RunServices& services) {
    db::History history(services.db);
    db::BranchRequest branch;
    branch.serial = run.serial;
    branch.processKind = db::ProcessKind::kConvertCii;
    branch.centerCode = run.centerCode;
    EXPECT_TRUE(history.StartBranch(branch));
    return Outcome::Failure(kConversionFailed, "no local file");
  };
  Tick({0});
  BatchRun(state_, rows_, stages);
  const std::vector<db::RunEvent> events = db::RunEventsOf(*state_.db, 1);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].event, "conversion");
  EXPECT_EQ(events[1].code, kConversionFailed.Text());
  EXPECT_EQ(events[1].branch, std::optional<std::int16_t>(1));
  EXPECT_EQ(events[1].reason, "no local file");
}

// Runs left open by a process that is gone are closed by the next batch of their own machine,
// with 9100 and the reason; a run whose process lives, a run of another machine and a run whose
// center another run holds stay open.
TEST_P(BatchRunTest, RunsOfAProcessThatIsGoneAreClosedByTheirOwnMachineOnly) {
  state_.machineName = "PC-A";
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  struct Case {
    std::int32_t serial;
    const char* machine;
    pid_t process;
    const char* event;
    const char* closedWith;  // nullptr: stays open
  };
  const Case cases[] = {
      {11, "PC-A", gone, "start", "9100"},  {12, "PC-A", getpid(), "start", nullptr},
      {13, "PC-B", gone, "start", nullptr}, {14, "PC-A", gone, "start", nullptr},  // its center is held
      {15, "PC-A", gone, "resend", "9100"},
  };
  for (const Case& c : cases) {
    const std::string center = "X" + std::to_string(c.serial);
    site_.Database().Exec(
        "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, センターコード, 終了コード, 詳細コード) VALUES (" +
        std::to_string(c.serial) + ", 0, '" + center + "', " +
        (std::string(c.event) == "resend"
             ? "'0000', ' '), (" + std::to_string(c.serial) + ", 1, '" + center + "', NULL, '5300')"
             : "NULL, ' ')"));
    db::RunEvent e;
    e.serial = c.serial;
    e.machine = c.machine;
    e.process = {c.process, ""};
    e.center = center;
    e.event = c.event;
    db::WriteRunEvent(*state_.db, e);
  }
  std::unique_ptr<db::DbConnection> otherMachine = site_.Database().OpenConnection();
  db::CenterLock held(*otherMachine, "X14");
  ASSERT_TRUE(held.Taken());

  Tick({0});
  BatchRun(state_, rows_, stages_.Make());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serial);
    const std::vector<test::HistoryRow> rows = site_.History(c.serial);
    const test::HistoryRow& open = rows.back();
    EXPECT_EQ(open.at("終了コード"), c.closedWith ? c.closedWith : "");
    const std::vector<db::RunEvent> events = db::RunEventsOf(*state_.db, c.serial);
    if (!c.closedWith) {
      EXPECT_EQ(events.size(), 1u);
      continue;
    }
    EXPECT_EQ(open.at("詳細コード"), std::string(c.event) == "resend" ? "5300" : "9100");
    EXPECT_NE(open.at("処理終了日付"), "");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].event, std::string(c.event) == "resend" ? "resend-end" : "end");
    EXPECT_EQ(events[1].code, "9100");
    EXPECT_NE(events[1].reason.find("process " + std::to_string(gone) + " on PC-A is gone"), std::string::npos)
        << events[1].reason;
  }
  EXPECT_EQ(Row(0).rowState, run::RowState::kDone);  // the batch itself ran
}

EDI_SITE_TEST_BACKENDS(BatchRunTest);

}  // namespace
}  // namespace edi::run
