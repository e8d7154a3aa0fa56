// [RETRY]: a send that failed for a reason that may pass is tried again, every attempt a history
// row; one that may have reached the partner, or that will not pass, is not; the wait before each
// attempt is stoppable and keeps the screens painted.
#include <gtest/gtest.h>

#include <filesystem>

#include "run/BatchRun.h"
#include "run/SendStep.h"
#include "testsupport/SiteTest.h"
#include "testsupport/SmtpSink.h"
#include "testsupport/SshServer.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

class RetryTest : public test::SiteTest {
 protected:
  RetryTest() : SiteTest(test::SiteData::kEmpty) {}
  void SetUp() override {
    site_.Database().Exec(
        "INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,"
        " QTX送信ファイルパス, QTX送信相手先番号, QTX送信ファイル番号, 相手先メールアドレス) VALUES"
        " ('C01', 'TCP', 'Z', '1', 'C', '" +
        site_.File("qtx-send/C01SEND.CII") +
        "', 5, 1, NULL),"
        " ('C02', 'Mail', 'M', '1', 'C', NULL, NULL, NULL, 'partner@example.test')");
    state_.config.mail.value.from = "edi@example.test";
    state_.config.mail.value.smtpUrl = "smtp://127.0.0.1:1";  // nobody listens
    serial_ = OpenRun123("C02");
    WriteFileBytes(state_.config.paths.outFolder + "00000123_SND_C02_________.CII", "CII C02");
    WriteFileBytes(state_.config.paths.outFolder + "00000123_SND_C01_________.CII", "CII C01");
  }

  void InstallPackage(const std::string& fail) { site_.InstallTransferPackage(fail); }

  // The send stage of serial 123 with [RETRY] Count; the waits it asked for are recorded, none
  // is waited.
  Outcome Send(const std::string& center, int count) {
    state_.config.retry.value = {count, 60};
    RunServices services = Services();
    services.waitBeforeRetry = [this](int seconds) {
      waits.push_back(seconds);
      return true;
    };
    services.noteRetry = [this](const Outcome& attempt) { noted.push_back(attempt); };
    return SendStep(MakeRun(serial_, center), services, {SaveChoice::UsePathWithoutAsking});
  }

  // The send rows of the run: end code and detail code each.
  std::vector<std::pair<std::string, std::string>> SendRows() {
    std::vector<std::pair<std::string, std::string>> rows;
    for (auto& row : site_.History(serial_)) {
      if (row["処理種別"] == "20") rows.push_back({row["終了コード"], row["詳細コード"]});
    }
    return rows;
  }

  using Rows = std::vector<std::pair<std::string, std::string>>;
  std::int32_t serial_ = 0;
  std::vector<int> waits;
  std::vector<Outcome> noted;
};

// The mail server refuses for now (451) twice, then takes the mail: it is sent once, and the run's
// history holds the three attempts. The boxes of the attempts tried again are not shown.
TEST_P(RetryTest, RefusedTwiceThenAcceptedIsSentOnceInThreeAttempts) {
  test::SmtpSink& server = site_.StartMailServer({"--tempfail", "2"});
  state_.config.mail.value.smtpUrl = server.Url();
  const Outcome sent = Send("C02", 3);
  EXPECT_EQ(sent.code, "0000") << sent.reason;
  EXPECT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(SendRows(), (Rows{{"5100", "0000"}, {"5100", kRetryDetail.Text()}, {"0000", kRetryDetail.Text()}}));
  EXPECT_EQ(waits, (std::vector<int>{60, 60}));
  ASSERT_EQ(noted.size(), 2u);
  EXPECT_EQ(noted[0].code, "5100");
  EXPECT_NE(noted[0].reason.find("attempt 1 of 4: "), std::string::npos) << noted[0].reason;
  EXPECT_NE(noted[0].reason.find("451"), std::string::npos) << noted[0].reason;
  EXPECT_NE(noted[1].reason.find("attempt 2 of 4: "), std::string::npos) << noted[1].reason;
  EXPECT_TRUE(ui_.messages.empty());
}

// A final refusal (550) is not tried again: one attempt, its row and its box.
TEST_P(RetryTest, AFinalRefusalIsNotTriedAgain) {
  test::SmtpSink& server = site_.StartMailServer({"--permfail"});
  state_.config.mail.value.smtpUrl = server.Url();
  const Outcome sent = Send("C02", 3);
  EXPECT_EQ(sent.code, "5100");
  EXPECT_NE(sent.reason.find("550"), std::string::npos) << sent.reason;
  EXPECT_TRUE(server.Messages().empty());
  EXPECT_EQ(SendRows(), (Rows{{"5100", "0000"}}));
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(ui_.messages.size(), 1u);
}

// A server that cannot be reached: Count further attempts, then the last one's failure, shown once.
// With Count 0 the send is tried once and, as before, leaves no row.
TEST_P(RetryTest, AnUnreachableServerIsTriedCountTimesMore) {
  EXPECT_EQ(Send("C02", 2).code, "5100");
  EXPECT_EQ(SendRows(), (Rows{{"5100", "0000"}, {"5100", kRetryDetail.Text()}, {"5100", kRetryDetail.Text()}}));
  EXPECT_EQ(waits.size(), 2u);
  ASSERT_EQ(ui_.messages.size(), 1u);
  EXPECT_EQ(ui_.messages[0].rfind("メールを送信できませんでした。\n(Error 7: ", 0), 0u) << ui_.messages[0];

  site_.Database().Exec("DELETE FROM FL1102処理履歴ファイル WHERE 枝番 > 0");
  ui_.messages.clear();
  waits.clear();
  EXPECT_EQ(Send("C02", 0).code, "5100");
  EXPECT_TRUE(SendRows().empty());
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(ui_.messages.size(), 1u);
}

// The transfer package: "not transferred" is tried again; a transfer that delivered and then
// reported a failure is not.
TEST_P(RetryTest, TheTransferPackageIsTriedAgainOnlyWhenNothingWasTransferred) {
  InstallPackage("FAIL=not-transferred\nFAIL_TIMES=2\n");
  EXPECT_EQ(Send("C01", 3).code, "0000");
  EXPECT_EQ(SendRows(), (Rows{{"5002", "0000"}, {"5002", kRetryDetail.Text()}, {"0000", kRetryDetail.Text()}}));
  EXPECT_EQ(ReadFileBytes(site_.File("partner/00000123_P05_F01_C01SEND.CII")), "CII C01");

  site_.Database().Exec("DELETE FROM FL1102処理履歴ファイル WHERE 枝番 > 0");
  fs::remove_all(site_.File("partner"));
  InstallPackage("FAIL=status-1234\n");
  EXPECT_EQ(Send("C01", 3).code, "5002");
  EXPECT_EQ(SendRows(), (Rows{{"5002", "0000"}}));
  EXPECT_TRUE(fs::exists(site_.File("partner/00000123_P05_F01_C01SEND.CII")));
}

// SFTP: a server that cannot be reached is tried again; a refused host key is not, nor a failed
// rename once the whole file is up (the partner may have it by then).
TEST_P(RetryTest, AnSftpSendIsTriedAgainOnlyBeforeTheRename) {
  if (!test::SshServer::Available()) GTEST_SKIP() << "sshd is not installed (scripts/setup.sh installs it)";
  test::SshServer server;
  WriteFileBytes(site_.File("known_hosts"), server.KnownHostsLine() + "\n");
  state_.config.sftp.value = {server.ClientKey(), false, "", site_.File("known_hosts"), 5};
  WriteFileBytes(state_.config.paths.outFolder + "00000123_SND_C03_________.CII", "CII C03");
  site_.Database().Db().ExecuteSql(
      "INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,"
      " QTX送信ファイルパス) VALUES ('C03', 'SFTP', 'S', '1', 'C', ?)",
      {"sftp://" + server.User() + "@127.0.0.1:1/"});  // nobody listens
  auto sendTo = [&](const std::string& url) {
    site_.Database().Exec("DELETE FROM FL1102処理履歴ファイル WHERE 枝番 > 0");
    waits.clear();
    site_.Database().Db().ExecuteSql(
        "UPDATE FL1903EDI制御マスタ SET QTX送信ファイルパス = ? WHERE センターコード = 'C03'", {url});
    return Send("C03", 2).code;
  };
  EXPECT_EQ(Send("C03", 2).code, kSftpTransferFailed);
  EXPECT_EQ(SendRows(), (Rows{{"5200", "0000"}, {"5200", kRetryDetail.Text()}, {"5200", kRetryDetail.Text()}}));
  EXPECT_EQ(waits.size(), 2u);

  fs::create_directories(server.Folder() + "00000123_SND_C03_________.CII");  // the rename cannot take the name
  EXPECT_EQ(sendTo(server.Url()), kSftpTransferFailed);
  EXPECT_EQ(SendRows(), (Rows{{"5200", "0000"}}));
  EXPECT_TRUE(waits.empty());
  fs::remove(server.Folder() + "00000123_SND_C03_________.CII");
  EXPECT_TRUE(fs::is_empty(server.Folder()));

  WriteFileBytes(site_.File("known_hosts"), "");
  EXPECT_EQ(sendTo(server.Url()), kSftpHostKeyUnknown);
  EXPECT_EQ(SendRows(), (Rows{{"5201", "0000"}}));
  EXPECT_TRUE(waits.empty());
}

// Through the batch run with WaitSeconds=0: the run's row ends with the last attempt's code, and
// every attempt tried again is a line of the operational log.
TEST_P(RetryTest, TheRunEndsWithTheLastAttempt) {
  test::SmtpSink& server = site_.StartMailServer({"--tempfail", "1"});
  site_.Database().Exec("DELETE FROM FL1102処理履歴ファイル");
  rows_.entries.push_back({});
  rows_.entries[0].centerCode = "C02";
  rows_.entries[0].selected = true;
  rows_.entries.push_back(rows_.entries[0]);
  state_.config.operationLog.value = site_.File("OPERATION.LOG");
  Stages stages;
  stages.extraction = stages.conversion = [](const app::RunContext&, RunServices&) { return Outcome::Success(); };
  stages.send = [](const app::RunContext& run, RunServices& services) {
    return SendStep(run, services, {SaveChoice::UsePathWithoutAsking});
  };
  stages.settingsForRun = [&](const app::AppState& state) {
    app::Settings settings = state.config;
    settings.mail.value.smtpUrl = server.Url();
    settings.retry.value = {1, 0};
    return settings;
  };
  WriteFileBytes(state_.config.paths.outFolder + "00000001_SND_C02_________.CII", "one");
  WriteFileBytes(state_.config.paths.outFolder + "00000002_SND_C02_________.CII", "two");
  // The server refuses once: the first run's second attempt is taken, the second run's first.
  BatchRun(state_, rows_, stages);
  auto first = site_.History(1), second = site_.History(2);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0]["終了コード"], "0000");
  EXPECT_EQ(first[1]["終了コード"], "5100");
  EXPECT_EQ(first[2]["終了コード"], "0000");
  EXPECT_EQ(first[2]["詳細コード"], kRetryDetail);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1]["詳細コード"], "0000");
  EXPECT_EQ(server.Messages().size(), 2u);
  const std::string log = ReadFileBytes(site_.File("OPERATION.LOG"));
  EXPECT_NE(log.find("\t00000001\tC02\tsend\t5100\tattempt 1 of 2: "), std::string::npos) << log;
  EXPECT_NE(log.find("\t00000001\tC02\tend\t0000\t"), std::string::npos) << log;

  // All attempts refused: the run's row ends with the last attempt's code.
  test::SmtpSink refusing(site_.File("mail2"), {"--tempfail", "5"});
  stages.settingsForRun = [&](const app::AppState& state) {
    app::Settings settings = state.config;
    settings.mail.value.smtpUrl = refusing.Url();
    settings.retry.value = {2, 0};
    return settings;
  };
  rows_.entries.resize(1);
  rows_.entries[0].rowState = run::RowState::kNotRun;
  WriteFileBytes(state_.config.paths.outFolder + "00000003_SND_C02_________.CII", "three");
  BatchRun(state_, rows_, stages);
  auto third = site_.History(3);
  ASSERT_EQ(third.size(), 4u);
  EXPECT_EQ(third[0]["終了コード"], "5100");
  EXPECT_EQ(third[3]["終了コード"], "5100");
  EXPECT_EQ(rows_.entries[0].StateText(run::Stage::kSend), "送信ｴﾗｰ");
}

// The wait: the screens are painted while it runs, and a stop ends it at once; a stop while the
// send waits ends the stage as stopped, after the failed attempt's row.
TEST_P(RetryTest, TheWaitIsStoppableAndKeepsTheScreensPainted) {
  EXPECT_TRUE(WaitBeforeRetry(0, ui_, {}));
  EXPECT_FALSE(WaitBeforeRetry(3600, ui_, [this] { return ui_.waitingCalls >= 3; }));
  EXPECT_GE(ui_.waitingCalls, 3);

  state_.config.retry.value = {3, 3600};
  bool stop = false;
  RunServices services = Services();
  services.stopRequested = [&] { return stop; };
  services.noteRetry = [&](const Outcome&) { stop = true; };  // the stop comes while it waits
  const Outcome sent = SendStep(MakeRun(serial_, "C02"), services, {SaveChoice::UsePathWithoutAsking});
  EXPECT_EQ(sent.code, kRunStopped);
  EXPECT_NE(sent.reason.find("waiting to send again"), std::string::npos) << sent.reason;
  EXPECT_EQ(SendRows(), (Rows{{"5100", "0000"}}));
}

EDI_SITE_TEST_BACKENDS(RetryTest);

}  // namespace
}  // namespace edi::run
