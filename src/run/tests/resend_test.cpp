// A past run sent again from the archive by each send method: the archived bytes reach the partner,
// the history gains rows of the run's serial, and every refusal leaves the history as it was.
#include "run/Resend.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/RunLock.h"
#include "run/Archive.h"
#include "run/BatchRun.h"
#include "testsupport/SiteTest.h"
#include "testsupport/SmtpSink.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// Bytes as a partner's program reads them: Shift-JIS, CR LF, NUL and 0xFF.
const std::string kCii = std::string("\x82\xa0\x82\xa2 CII\r\n\0\xff", 12);

class ResendTest : public test::SiteTest {
 protected:
  ResendTest() : SiteTest(test::SiteData::kEmpty) {}
  void SetUp() override {
    fs::create_directories(site_.File("save"));
    site_.Database().Exec(
        "INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,"
        " QTX送信ファイルパス, QTX送信相手先番号, QTX送信ファイル番号, 相手先メールアドレス) VALUES"
        " ('C01', 'TCP', 'Z', '1', 'C', '" +
        site_.File("qtx-send/C01SEND.CII") +
        "', 5, 1, NULL),"
        " ('C02', 'Mail', 'M', '1', 'C', NULL, NULL, NULL, 'partner@example.test'),"
        " ('C03', 'File', 'W', '1', 'C', '" +
        site_.File("save/C03SEND.CII") +
        "', NULL, NULL, NULL),"
        " ('C04', 'Mail XML', 'M', '1', 'X', NULL, NULL, NULL, 'xml@example.test'),"
        " ('C05', 'File XML', 'W', '1', 'X', '" +
        site_.File("save/C05SEND.XML") +
        "', NULL, NULL, NULL),"
        " ('C06', 'Nothing', 'Q', '1', 'C', NULL, NULL, NULL, NULL)");
    site_.InstallTransferPackage();
    state_.config.mail.value.from = "edi@example.test";
    state_.config.operationLog.value = site_.File("OPERATION.LOG");
    state_.operatorCode = "0000001";
  }

  // A past run of the center with the serial: its rows (the run's row closed with runCode, an
  // extraction row and a conversion row closed with conversionCode), its files archived from the
  // out folder, which then holds other bytes under the same names.
  void PastRun(std::int32_t serial, const std::string& center, const std::string& runCode,
               const std::vector<std::pair<std::string, std::string>>& files,
               const std::string& conversionCode = "0000") {
    const std::string s = std::to_string(serial);
    site_.Database().Exec(
        "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, 送受信種別, 相手先種別, 処理種別, センターコード, 終了コード,"
        " 詳細コード) VALUES (" +
        s + ", 0, 'S', '1', '02', '" + center + "', '" + runCode +
        "', ' '),"
        " (" +
        s + ", 1, 'S', '1', '42', '" + center +
        "', '0000', '0000'),"
        " (" +
        s + ", 2, 'S', '1', '31', '" + center + "', '" + conversionCode + "', '0000')");
    for (const auto& [suffix, bytes] : files) WriteFileBytes(Out(serial, center, suffix), bytes);
    ASSERT_TRUE(ArchiveRunFiles(state_.config.paths, serial, 1).empty());
    for (const auto& [suffix, bytes] : files) WriteFileBytes(Out(serial, center, suffix), "changed in the work folder");
  }
  std::string Stem(std::int32_t serial, const std::string& center) const {
    return app::MakeRunContext(serial, center, state_.config.paths).stem;
  }
  std::string Out(std::int32_t serial, const std::string& center, const std::string& suffix) const {
    return state_.config.paths.outFolder + Stem(serial, center) + suffix;
  }
  std::string Old(std::int32_t serial, const std::string& center, const std::string& suffix) const {
    return state_.config.paths.oldFileFolder + Stem(serial, center) + suffix;
  }

  ResendOutcome ResendRun(std::int32_t serial) {
    ResendServices services;
    return Resend(state_, {serial, state_.operatorCode, SaveChoice::UsePathWithoutAsking}, services);
  }

  // Every history row of every run, to compare before and after.
  std::vector<test::HistoryRow> AllRows() {
    std::vector<test::HistoryRow> rows;
    db::ResultSet rs = site_.Database().Db().OpenReadOnly("SELECT * FROM FL1102処理履歴ファイル ORDER BY 通番, 枝番");
    for (; !rs.AtEnd(); rs.MoveNext()) {
      test::HistoryRow row;
      for (const std::string& c : rs.Columns()) row[c] = rs.Get(c).value_or("");
      rows.push_back(row);
    }
    return rows;
  }

  // Nothing of a resend is left in the out folder or the state folder (where its private folder
  // goes).
  bool NoResendFolderIsLeft() const {
    for (const std::string& folder : {state_.config.paths.outFolder, state_.where.baseFolder}) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".resend-", 0) == 0) return false;
      }
    }
    return true;
  }
};

// The TCP package, a real mail server on loopback and the save to the configured path: each gets
// the archived bytes, not those now in the work folder, and the run gains one row "20" with the
// resend's detail code; the run's own rows stay as they were.
TEST_P(ResendTest, SendsTheArchivedBytesByEachMethod) {
  test::SmtpSink& server = site_.StartMailServer();
  state_.config.mail.value.smtpUrl = server.Url();
  PastRun(7, "C01", "5002", {{".CII", kCii}, {"0100.LOC", "local"}});
  PastRun(8, "C02", "5100", {{".CII", kCii}});
  PastRun(9, "C03", "0000", {{".CII", kCii}});
  const std::vector<test::HistoryRow> before = AllRows();

  struct Case {
    std::int32_t serial;
    const char* center;
    const char* method;
    std::function<std::string()> delivered;
  };
  const Case cases[] = {
      {7, "C01", "Z", [&] { return ReadFileBytes(site_.File("partner/00000007_P05_F01_C01SEND.CII")); }},
      {8, "C02", "M",
       [&] {
         auto messages = server.Messages();
         if (messages.size() != 1 || !test::ParseMail(messages[0], site_.File("parsed"))) return std::string("no mail");
         return ReadFileBytes(site_.File("parsed/attachments/" + Stem(8, "C02") + ".CII"));
       }},
      {9, "C03", "W", [&] { return ReadFileBytes(site_.File("save/C03SEND.CII")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    const ResendOutcome resent = ResendRun(c.serial);
    EXPECT_EQ(resent.outcome.code, "0000") << resent.outcome.reason;
    EXPECT_FALSE(resent.refused);
    EXPECT_EQ(resent.centerCode, c.center);
    EXPECT_EQ(resent.sendMethod, c.method);
    ASSERT_EQ(resent.files.size(), 1u);
    EXPECT_EQ(resent.files[0].name, Stem(c.serial, c.center) + ".CII");
    EXPECT_EQ(resent.files[0].digest, (platform::FileDigest{kCii.size(), platform::Sha256Hex(kCii)}));
    EXPECT_EQ(c.delivered(), kCii);

    auto rows = site_.History(c.serial);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3]["枝番"], "3");
    EXPECT_EQ(rows[3]["処理種別"], "20");
    EXPECT_EQ(rows[3]["センターコード"], c.center);
    EXPECT_EQ(rows[3]["終了コード"], "0000");
    EXPECT_EQ(rows[3]["詳細コード"], kResendDetail);
    EXPECT_EQ(rows[3]["ファイル名"], Old(c.serial, c.center, ".CII"));
    EXPECT_NE(rows[3]["処理終了日付"], "");
  }
  // The rows that were there are untouched.
  std::vector<test::HistoryRow> after = AllRows();
  std::erase_if(after, [](const test::HistoryRow& r) { return r.at("詳細コード") == kResendDetail; });
  EXPECT_EQ(after, before);
  EXPECT_TRUE(NoResendFolderIsLeft());

  // A second resend is a further row; the operational log tells each resend's start and end.
  EXPECT_EQ(ResendRun(9).outcome.code, "0000");
  auto rows = site_.History(9);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[4]["詳細コード"], kResendDetail);
  const std::string log = ReadFileBytes(state_.config.operationLog.value);
  EXPECT_NE(log.find("\t00000009\tC03\tresend\t\toperator 0000001, method W, 1 file(s)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\t00000009\tC03\tresend-end\t0000\t\n"), std::string::npos) << log;
}

// An XML center: the mail attaches every numbered XML document of the run, the save to file
// writes the run's .XML.
TEST_P(ResendTest, AnXmlCenterSendsItsXmlDocuments) {
  test::SmtpSink& server = site_.StartMailServer();
  state_.config.mail.value.smtpUrl = server.Url();
  PastRun(11, "C04", "5100", {{".CII", kCii}, {".XML", "<first/>"}, {"0001.XML", "<a/>"}, {"0002.XML", "<b/>"}});
  PastRun(12, "C05", "0000", {{".CII", kCii}, {".XML", "<first/>"}, {"0001.XML", "<a/>"}});

  const ResendOutcome mailed = ResendRun(11);
  EXPECT_EQ(mailed.outcome.code, "0000") << mailed.outcome.reason;
  ASSERT_EQ(mailed.files.size(), 2u);
  auto messages = server.Messages();
  ASSERT_EQ(messages.size(), 1u);
  ASSERT_TRUE(test::ParseMail(messages[0], site_.File("parsed")));
  EXPECT_EQ(ReadFileBytes(site_.File("parsed/attachments/" + Stem(11, "C04") + "0001.XML")), "<a/>");
  EXPECT_EQ(ReadFileBytes(site_.File("parsed/attachments/" + Stem(11, "C04") + "0002.XML")), "<b/>");
  EXPECT_EQ(std::distance(fs::directory_iterator(site_.File("parsed/attachments")), fs::directory_iterator()), 2);

  const ResendOutcome saved = ResendRun(12);
  EXPECT_EQ(saved.outcome.code, "0000") << saved.outcome.reason;
  EXPECT_EQ(ReadFileBytes(site_.File("save/C05SEND.XML")), "<first/>");
  // The history names the run's CII file, as a run's send row does.
  EXPECT_EQ(site_.History(12).back()["ファイル名"], Old(12, "C05", ".CII"));
}

// Every refusal: a clear reason, nothing sent, the history as it was, nothing left behind.
TEST_P(ResendTest, RefusalsChangeNothing) {
  PastRun(9, "C03", "0000", {{".CII", kCii}});
  PastRun(10, "C06", "0000", {{".CII", kCii}});
  PastRun(13, "C03", "7200", {{".CII", kCii}}, "7200");
  site_.Database().Exec(
      "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, 送受信種別, センターコード) VALUES (14, 0, 'S', 'C03')");
  const std::string archived = Old(9, "C03", ".CII");
  const std::string record = state_.config.paths.oldFileFolder + "00000009.sha256";
  const std::string recordText = ReadFileBytes(record);
  std::string sameSize = kCii;
  sameSize[0] = 'X';

  struct Case {
    const char* what;
    std::int32_t serial;
    std::function<void()> prepare;
    ResultCode code;
    const char* reason;  // in the outcome's reason
  };
  const Case cases[] = {
      {"no such serial", 99, [] {}, kResendNothingToSend, "serial 00000099 has no run"},
      {"a run not ended", 14, [] {}, kResendNothingToSend, "has not ended"},
      {"a failed conversion", 13, [] {}, kResendNothingToSend, "conversion ended 7200"},
      {"a method that sends nothing", 10, [] {}, kResendNothingToSend, "sends nothing"},
      {"no record of the archive", 9, [&] { fs::remove(record); }, kResendNothingToSend, "keeps no sizes and SHA-256"},
      {"the file not in the archive", 9, [&] { fs::remove(archived); }, kResendNothingToSend, "is not in the archive"},
      {"a byte changed", 9, [&] { WriteFileBytes(archived, sameSize); }, kResendArchiveChanged,
       "is not as it was archived"},
      {"bytes added", 9, [&] { WriteFileBytes(archived, kCii + "x"); }, kResendArchiveChanged, "13 bytes"},
      {"a damaged record", 9, [&] { WriteFileBytes(record, "garbage\n"); }, kResendArchiveChanged, "cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(archived, kCii);
    WriteFileBytes(record, recordText);
    c.prepare();
    const std::vector<test::HistoryRow> before = AllRows();
    const ResendOutcome refused = ResendRun(c.serial);
    EXPECT_EQ(refused.outcome.code, c.code) << refused.outcome.reason;
    EXPECT_TRUE(refused.refused);
    EXPECT_NE(refused.outcome.reason.find(c.reason), std::string::npos) << refused.outcome.reason;
    EXPECT_TRUE(refused.files.empty());
    EXPECT_EQ(AllRows(), before);
    EXPECT_FALSE(fs::exists(site_.File("save/C03SEND.CII")));
    EXPECT_TRUE(NoResendFolderIsLeft());
  }
  // The operational log keeps each refusal with its code.
  const std::string log = ReadFileBytes(state_.config.operationLog.value);
  EXPECT_NE(log.find("\t00000009\tC03\tresend\t5311\t" + archived + " is not as it was archived"), std::string::npos)
      << log;

  // While another run holds the base folder nothing is read or sent.
  WriteFileBytes(archived, kCii);
  WriteFileBytes(record, recordText);
  platform::RunLock other(state_.where.RunLockPath());
  ASSERT_TRUE(other.Held());
  const std::vector<test::HistoryRow> before = AllRows();
  const ResendOutcome locked = ResendRun(9);
  EXPECT_TRUE(locked.lockRefused);
  EXPECT_NE(locked.outcome.reason.find(kRunRefusedMessage), std::string::npos);
  EXPECT_EQ(AllRows(), before);
  EXPECT_FALSE(fs::exists(site_.File("save/C03SEND.CII")));
}

// A resend whose send fails is recorded as a failed send of the run; the run's row keeps its code.
TEST_P(ResendTest, AFailedResendIsARowOfItsOwn) {
  state_.config.mail.value.smtpUrl = "smtp://127.0.0.1:1";  // nobody listens
  PastRun(8, "C02", "5100", {{".CII", kCii}});
  const ResendOutcome failed = ResendRun(8);
  EXPECT_EQ(failed.outcome.code, kMailOrRouteFailed);
  EXPECT_FALSE(failed.refused);
  auto rows = site_.History(8);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["終了コード"], "5100");
  EXPECT_EQ(rows[3]["処理種別"], "20");
  EXPECT_EQ(rows[3]["終了コード"], "5100");
  EXPECT_EQ(rows[3]["詳細コード"], kResendDetail);
  EXPECT_TRUE(NoResendFolderIsLeft());
  const std::string log = ReadFileBytes(state_.config.operationLog.value);
  EXPECT_NE(log.find("\t00000008\tC02\tsend\t5100\tError 7: "), std::string::npos) << log;
  EXPECT_NE(log.find("\t00000008\tC02\tresend-end\t5100\t"), std::string::npos) << log;
}

EDI_SITE_TEST_BACKENDS(ResendTest);

}  // namespace
}  // namespace edi::run
