// The send stage by send method, with its history branch.
#include "run/SendStep.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "run/FileRoute.h"
#include "testsupport/SiteTest.h"
#include "testsupport/SmallDisk.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

class SendStepTest : public test::SiteTest {
 protected:
  SendStepTest() : SiteTest(test::SiteData::kEmpty) {}
  void SetUp() override {
    serial_ = OpenRun123("C01");
    WriteFileBytes(state_.config.paths.outFolder + "00000123_SND_C01_________.CII", "CII");
    WriteFileBytes(state_.config.paths.outFolder + "00000123_SND_C01_________.XML", "XML");
  }

  void AddCenter(const std::string& method, const std::string& format, const std::string& path,
                 const std::string& address = "") {
    db::DbConnection& db = site_.Database().Db();
    db.ExecuteSql(
        "INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,"
        " QTX送信ファイルパス, QTX送信相手先番号, QTX送信ファイル番号, 相手先メールアドレス)"
        " VALUES ('C01', 'Center', ?, '1', ?, ?, 5, 1, ?)",
        {method, format, path.empty() ? db::DbValue{} : db::DbValue{path},
         address.empty() ? db::DbValue{} : db::DbValue{address}});
  }

  ResultCode Send(const std::string& programId = "K406375", const SendOptions& options = {}) {
    state_.programId = programId;
    return RunStage([&](const app::RunContext& run, RunServices& s) { return SendStep(run, s, options); }, serial_,
                    "C01");
  }

  std::int32_t serial_ = 0;
};

TEST_P(SendStepTest, MethodWithoutTransferRecordsTheSend) {
  AddCenter("Q", "X", "");
  EXPECT_EQ(Send(), "0000");
  auto rows = site_.History(serial_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["処理種別"], "20");
  EXPECT_EQ(rows[1]["終了コード"], "0000");
  EXPECT_EQ(rows[1]["詳細コード"], "0000");
  EXPECT_EQ(rows[1]["ファイル名"], state_.config.paths.outFolder + "00000123_SND_C01_________.CII");
}

TEST_P(SendStepTest, FailuresRecordNoBranch) {
  struct Case {
    const char* what;
    const char* method;
    const char* format;
    std::string path;
    const char* result;
  };
  for (const Case& c :
       {Case{"Z with a blank path", "Z", "C", "   ", "6101"}, Case{"Z with no path", "Z", "C", "", "6101"},
        Case{"Z without the package", "Z", "C", site_.File("send.CII"), "5002"},
        Case{"W with format B", "W", "B", site_.File("saved.CII"), "5100"},
        Case{"M without an address", "M", "C", "", "5100"}}) {
    SCOPED_TRACE(c.what);
    site_.Database().Exec("DELETE FROM FL1903EDI制御マスタ");
    AddCenter(c.method, c.format, c.path);
    EXPECT_EQ(Send(), c.result);
    EXPECT_EQ(site_.History(serial_).size(), 1u);
  }
  // The blank-path cases never reached the driver: only the package-less case wrote a key-in file.
  site_.Database().Exec("DELETE FROM FL1903EDI制御マスタ");
  fs::remove(state_.config.paths.qtxPackagePath + "Zkeyin.dat");
  AddCenter("Z", "C", " ");
  EXPECT_EQ(Send(), "6101");
  EXPECT_FALSE(fs::exists(state_.config.paths.qtxPackagePath + "Zkeyin.dat"));
}

TEST_P(SendStepTest, UnknownCenter) {
  EXPECT_EQ(Send(), "7002");
  EXPECT_EQ(site_.History(serial_).size(), 1u);
}

TEST_P(SendStepTest, TransferThroughThePackage) {
  const std::string sendPath = site_.File("send.CII");
  site_.InstallTransferPackage("SEND_FILE=" + sendPath + "\n");
  AddCenter("Z", "X", sendPath);  // XML center: the history still names the .CII file
  EXPECT_EQ(Send(), "0000");
  EXPECT_EQ(ReadFileBytes(site_.File("partner/00000123_P05_F01_send.CII")), "CII");
  auto rows = site_.History(serial_);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["ファイル名"], state_.config.paths.outFolder + "00000123_SND_C01_________.CII");
}

TEST_P(SendStepTest, SaveToFileWritesTheChosenFile) {
  const std::string proposed = site_.File("save/C01SEND.CII");
  const std::string chosen = site_.File("chosen.xml");
  AddCenter("W", "ｘ", proposed);
  ui_.saveAnswers = {chosen};
  EXPECT_EQ(Send(), "0000");
  ASSERT_EQ(ui_.saveQuestions.size(), 1u);
  EXPECT_EQ(ui_.saveQuestions[0].folder, site_.File("save"));
  EXPECT_EQ(ui_.saveQuestions[0].proposedName, "C01SEND.CII");
  EXPECT_EQ(ReadFileBytes(chosen), "XML");
  EXPECT_EQ(site_.History(serial_).size(), 2u);
}

// A cancel of the save dialog ends the send: nothing is written, no send row, and the stage's code
// (which the run's row takes) says it was cancelled.
TEST_P(SendStepTest, ACancelledSaveDialogEndsTheSend) {
  AddCenter("W", "C", site_.File("save/C01SEND.CII"));
  ui_.saveAnswers = {std::nullopt, site_.File("never.CII")};
  EXPECT_EQ(Send(), kSaveCancelled);
  EXPECT_EQ(ui_.saveQuestions.size(), 1u);
  EXPECT_FALSE(fs::exists(site_.File("save/C01SEND.CII")));
  EXPECT_FALSE(fs::exists(site_.File("never.CII")));
  EXPECT_EQ(site_.History(serial_).size(), 1u);
}

// The partner already has the file when its history row cannot be written: the send says so with
// a code of its own, never as a failed send; a method that sends nothing fails as before.
TEST_P(SendStepTest, ADeliveredSendWhoseRowCannotBeWrittenSaysSo) {
  const std::string path = site_.File("C01SEND.CII");
  AddCenter("W", "C", path);
  site_.RefuseHistoryRows("20");
  run::RunServices services = Services();
  Outcome outcome = SendStep(MakeRun(serial_, "C01"), services, {SaveChoice::UsePathWithoutAsking});
  EXPECT_EQ(outcome.code, kDeliveredNotRecorded);
  EXPECT_NE(outcome.reason.find("the file was sent"), std::string::npos) << outcome.reason;
  EXPECT_NE(outcome.reason.find("refused by the test"), std::string::npos) << outcome.reason;
  EXPECT_EQ(ReadFileBytes(path), "CII");
  EXPECT_EQ(site_.History(serial_).size(), 1u);

  site_.Database().Exec("DELETE FROM FL1903EDI制御マスタ");
  AddCenter("Q", "C", "");
  EXPECT_EQ(Send(), "9999");
}

TEST_P(SendStepTest, SaveToFileWithoutAsking) {
  const std::string path = site_.File("C01SEND.CII");
  AddCenter("W", " C ", path);
  EXPECT_EQ(Send("K406365"), "0000");
  EXPECT_TRUE(ui_.saveQuestions.empty());
  EXPECT_EQ(ReadFileBytes(path), "CII");

  fs::remove(path);
  EXPECT_EQ(Send("K406375", {SaveChoice::UsePathWithoutAsking}), "0000");
  EXPECT_TRUE(ui_.saveQuestions.empty());
  EXPECT_EQ(ReadFileBytes(path), "CII");

  // A destination that cannot be written.
  site_.Database().Exec("DELETE FROM FL1903EDI制御マスタ");
  AddCenter("W", "C", site_.File("no-such-folder/C01SEND.CII"));
  EXPECT_EQ(Send("K405365"), "5100");
}

// Send method W on real files: the partner's file appears under its name only when whole, a link
// there is replaced (what it names stays as it was), and the run's own file is never its own
// destination.
class FileRouteTest : public testing::Test {
 protected:
  void SetUp() override {
    run_ = app::MakeRunContext(123, "C01", site_.Paths(), std::nullopt, "OP", "K406375");
    cii_ = std::string(2 << 20, 'c');
    WriteFileBytes(run_.OutPath(".CII"), cii_);
    WriteFileBytes(site_.File("victim.db"), "a database");
  }
  Outcome Route(const std::string& destination) {
    return FileRoute(run_, {"S", "C", destination}, ui_, SaveChoice::UsePathWithoutAsking);
  }

  test::Site site_;
  app::RunContext run_;
  std::string cii_;
  test::RecordingOperator ui_;
};

TEST_F(FileRouteTest, TheDestinationIsReplacedWholeAndNeverThroughALink) {
  const std::string destination = site_.File("partner/C01SEND.CII");
  fs::create_symlink(site_.File("victim.db"), destination);
  EXPECT_TRUE(Route(destination).Ok());
  EXPECT_EQ(fs::symlink_status(destination).type(), fs::file_type::regular);
  EXPECT_EQ(ReadFileBytes(destination), cii_);
  EXPECT_EQ(ReadFileBytes(site_.File("victim.db")), "a database");
  EXPECT_EQ(std::distance(fs::directory_iterator(site_.File("partner")), fs::directory_iterator()), 1);

  // The run's own file as its destination: refused, and it keeps its bytes.
  Outcome self = Route(run_.OutPath(".CII"));
  EXPECT_EQ(self.code, kResultFailure);
  EXPECT_NE(self.reason.find("is not copied onto itself"), std::string::npos) << self.reason;
  EXPECT_EQ(ReadFileBytes(run_.OutPath(".CII")), cii_);
}

TEST_F(FileRouteTest, OnAFullDiskThePartnersOlderFileStaysAsItWas) {
  const std::string destination = site_.File("partner/C01SEND.CII");
  const std::optional<int> status = test::InSmallTmpfs(site_.File("partner"), 1 << 20, [&] {
    WriteFileBytes(destination, "the partner's older file");
    const Outcome outcome = Route(destination);
    if (outcome.Ok()) return 2;  // 2 MB cannot fit on a disk of 1 MB
    if (ReadFileBytes(destination) != "the partner's older file") return 3;
    if (std::distance(fs::directory_iterator(site_.File("partner")), fs::directory_iterator()) != 1) return 4;
    return 0;
  });
  if (!status) GTEST_SKIP() << "no small tmpfs can be mounted here";
  EXPECT_EQ(*status, 0) << "2: the copy did not fail, 3: the older file changed, 4: a piece was left beside it";
}

TEST(FormatExtensionTest, Letters) {
  for (const char* c : {"C", "c", "Ｃ", "ｃ", " C "}) EXPECT_EQ(FormatExtension(c), "CII") << c;
  for (const char* x : {"X", "x", "Ｘ", "ｘ"}) EXPECT_EQ(FormatExtension(x), "XML") << x;
  for (const char* e : {"B", "", "CX", "Ｂ"}) EXPECT_EQ(FormatExtension(e), "Err") << e;
}

EDI_SITE_TEST_BACKENDS(SendStepTest);

}  // namespace
}  // namespace edi::run
