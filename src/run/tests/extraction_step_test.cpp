// The extraction stage with the stand-in program: command files, status lines, failures.
#include "run/ExtractionStep.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "platform/Cp932.h"
#include "testsupport/SiteTest.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

class ExtractionStepTest : public test::SiteTest {
 protected:
  ExtractionStepTest() : SiteTest(test::SiteData::kEmpty) {}
  void SetUp() override {
    // C01 gets two send codes and one receive code (0900), which must stay out of a send run. C02
    // has a partner but no codes, so it depends on the settings section instead.
    site_.Database().Exec(
        "INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('C01', 'M1');"
        "INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('C02', 'M2');"
        "INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C01', 'S', "
        "'0100');"
        "INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C01', 'S', "
        "'0200');"
        "INSERT INTO FL1914利用情報区分マスタ (相手先企業コード, 送受信種別, 情報区分コード) VALUES ('C01', 'R', "
        "'0900')");
    // The name is not ASCII, so the byte comparison of the command file also covers its conversion
    // to Shift-JIS.
    state_.operatorCode = "山田01";
    program_ = site_.InstallExtraction();
    WriteSettings(program_);
  }

  // The lone backslash between 0400 and 0500 ends the section's list, so 0500 must not turn up in
  // a command file.
  void WriteSettings(const std::string& commandLine) {
    WriteSettingsText("[PATH]\nPRPATH=" + site_.File("pr") + "\nMGCMDLINEKS=" + commandLine +
                      "\n[JKBN_K_S]\n0300\n0400\n\\\n0500\n");
  }
  // The extraction program hands back this status file.
  void GiveStatusFile(const std::string& text) {
    WriteFileBytes(site_.File("status.txt"), text);
    site_.InstallExtraction("STATUS_FROM=" + site_.File("status.txt") + "\n");
  }
  // The folder is the PRPATH of the settings, and the name carries the serial padded to eight
  // digits: 123 gives 00000123.
  std::string CommandFile() const { return site_.File("pr/EDI00000123.INI"); }

  std::string program_;
};

TEST_P(ExtractionStepTest, WritesTheCommandFileAndRecordsEachStatusLine) {
  std::int32_t serial = OpenRun123("C01");
  ASSERT_EQ(RunStage(ExtractionStep, serial, "C01"), "0000");

  // %EDI_OUT% stays unexpanded in the file. The center code is filled with underscores to twelve
  // characters, so C01 is followed by nine of them.
  const std::string expected =
      "/[EDI]0100TXT='%EDI_OUT%00000123_SND_C01_________0100.LOC'\r\n"
      "/[EDI]0200TXT='%EDI_OUT%00000123_SND_C01_________0200.LOC'\r\n"
      "/[EDI]OPERATOR='山田01'\r\n"
      "/[EDI]STATUS_FILE='" +
      state_.config.paths.mgstPath +
      "/00000123_K_OUT_STATUS.TXT'\r\n"
      "/[EDI]MAKER='M1'\r\n";
  // The whole file is compared, so an extra line, such as one for the receive code 0900, or a
  // different line order fails here too.
  EXPECT_EQ(ReadFileBytes(CommandFile()), ToSjis(expected).bytes);
  EXPECT_TRUE(fs::exists(state_.config.paths.outFolder + "00000123_SND_C01_________0100.LOC"));
  EXPECT_TRUE(fs::exists(state_.config.paths.outFolder + "00000123_SND_C01_________0200.LOC"));

  auto rows = site_.History(serial);
  // The run's own row and one branch for each of the two send codes. The loop below indexes the
  // rows, so a wrong count has to stop the test first.
  ASSERT_EQ(rows.size(), 3u);
  for (int b : {1, 2}) {
    EXPECT_EQ(rows[b]["処理種別"], "42");
    EXPECT_EQ(rows[b]["送受信種別"], "S");
    EXPECT_EQ(rows[b]["相手先種別"], "1");
    EXPECT_EQ(rows[b]["センターコード"], "C01");
    EXPECT_EQ(rows[b]["相手先企業コード"], "M1");
    EXPECT_EQ(rows[b]["終了コード"], "0000");
    EXPECT_EQ(rows[b]["入力レコード数"], "1");
  }
  EXPECT_EQ(rows[2]["ファイル名"], state_.config.paths.outFolder + "00000123_SND_C01_________0200.LOC");
  EXPECT_EQ(std::count(ui_.events.begin(), ui_.events.end(), "ProcessEvents"), 1);
}

TEST_P(ExtractionStepTest, CodesFromTheSettingsWhenTheTableHasNone) {
  std::int32_t serial = OpenRun123("C02");
  ASSERT_EQ(RunStage(ExtractionStep, serial, "C02"), "0000");
  std::string text = ReadFileBytes(CommandFile());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // OPERATOR follows 0400 directly, which shows that the list ended there.
  EXPECT_EQ(text.rfind("/[EDI]0300TXT='%EDI_OUT%00000123_SND_C02_________0300.LOC'\r\n"
                       "/[EDI]0400TXT='%EDI_OUT%00000123_SND_C02_________0400.LOC'\r\n"
                       "/[EDI]OPERATOR=",
                       0),
            0u)
      << text;
  EXPECT_EQ(text.find("0500"), std::string::npos);
}

TEST_P(ExtractionStepTest, StatusLines) {
  // Positions counted from 0: the kind at 0, the information code at 1 to 4, twelve unused
  // positions at 5 to 16, the first count at 17 to 22, the second at 23 to 28 and the status at 29
  // and 30. That makes 31 characters.
  const std::string ok = "0010012345678901200001200001000";
  const std::string ok2 = "0020000000000000000000500000400";
  struct Case {
    const char* what;
    std::string status;
    const char* result;
    // Its length also fixes the expected number of branch rows; an empty list means that only the
    // run's own row exists.
    std::vector<std::string> endCodes;   // per branch row 1..
    // Must be as long as endCodes, because both are read with the same index.
    std::vector<std::string> infoKinds;  // 取引情報区分 per branch row
  };
  // After a failing line every later line is recorded as failed as well, and those rows keep 0100
  // from the last good line although their own text says 0200. With no good line before it, a
  // failed row has a blank kind. Cutting at 23 characters loses the second count and fails, while
  // cutting at 29 loses only the status and passes. A line of kind 1 ends the reading without a
  // row of its own. The overlong line must not swallow the line that follows it.
  for (const Case& c : {
           Case{"one good line", ok + "\r\n", "0000", {"0000"}, {"0100"}},
           Case{"a failing line and the lines after it",
                ok + "\r\n" + "0020000000000000000000500000401\r\n" + ok2 + "\r\n",
                "9999",
                {"0000", "9999", "9999"},
                {"0100", "0100", "0100"}},
           Case{"a 23-character line", ok.substr(0, 23) + "\r\n", "9999", {"9999"}, {" "}},
           Case{"a 29-character line without status", ok.substr(0, 29) + "\r\n", "0000", {"0000"}, {"0100"}},
           Case{"non-numeric second count", "00100123456789012000012ABCDEF00\r\n", "9999", {"9999"}, {" "}},
           Case{"kind 1 ends the file", ok + "\r\n1\r\n" + ok2 + "\r\n", "0000", {"0000"}, {"0100"}},
           Case{"first line of kind 1", "1" + ok.substr(1) + "\r\n" + ok + "\r\n", "0000", {}, {}},
           Case{"empty file", "", "0000", {}, {}},
           Case{"last line without its end", ok + "\r\n" + ok2, "0000", {"0000", "0000"}, {"0100", "0200"}},
           Case{"lines ended by CR alone: a failure on line 2 counts",
                ok + "\r" + "0020000000000000000000500000401\r" + ok2 + "\r",
                "9999",
                {"0000", "9999", "9999"},
                {"0100", "0100", "0100"}},
           Case{"bytes outside code page 932 in the unused positions",
                ok.substr(0, 5) + "\xFF\x80\xA0\xFD\xFE\xFF\x80\xA0\xFD\xFE\xFF\x80" + ok.substr(17) + "\r\n",
                "0000",
                {"0000"},
                {"0100"}},
           Case{"an end line holding such bytes", ok + "\r\n1\xFF\x80\r\n" + ok2 + "\r\n", "0000", {"0000"}, {"0100"}},
           Case{"an information code that is no Shift-JIS",
                "0\xFF\x80" + ok.substr(3) + "\r\n",
                "9999",
                {"9999"},
                {" "}},
           Case{"a line longer than a status line",
                ok + std::string(100000, 'x') + "\r\n" + ok2,
                "0000",
                {"0000", "0000"},
                {"0100", "0200"}},
       }) {
    SCOPED_TRACE(c.what);
    // The cases share one serial, so rows left by the case before would be counted in this one.
    site_.Database().Exec("DELETE FROM FL1102処理履歴ファイル");
    GiveStatusFile(c.status);
    std::int32_t serial = OpenRun123("C01");
    EXPECT_EQ(RunStage(ExtractionStep, serial, "C01"), c.result);
    auto rows = site_.History(serial);
    ASSERT_EQ(rows.size(), c.endCodes.size() + 1);
    for (std::size_t i = 0; i < c.endCodes.size(); ++i) {
      EXPECT_EQ(rows[i + 1]["終了コード"], c.endCodes[i]) << i;
      EXPECT_EQ(rows[i + 1]["取引情報区分"], c.infoKinds[i]) << i;
    }
    EXPECT_EQ(rows[0]["終了コード"], "");  // the run's own row is left to the driver
  }
}

// Traced through the line: 0100 is the information code, 000012 becomes 12 records read, 000010
// becomes 10 records written, and the final 00 gives the end code 0000. The counts are stored
// without leading zeros.
TEST_P(ExtractionStepTest, TheExampleLineFillsTheBranchRow) {
  GiveStatusFile("0010012345678901200001200001000\r\n");
  std::int32_t serial = OpenRun123("C01");
  ASSERT_EQ(RunStage(ExtractionStep, serial, "C01"), "0000");
  auto rows = site_.History(serial);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["取引情報区分"], "0100");
  EXPECT_EQ(rows[1]["入力レコード数"], "12");
  EXPECT_EQ(rows[1]["出力レコード数"], "10");
  EXPECT_EQ(rows[1]["終了コード"], "0000");
  EXPECT_EQ(rows[1]["詳細コード"], "0000");
  EXPECT_EQ(rows[1]["ファイル名"], state_.config.paths.outFolder + "00000123_SND_C01_________0100.LOC");
}

TEST_P(ExtractionStepTest, FailuresBeforeTheStatusFile) {
  struct Case {
    const char* what;
    std::string commandLine;
    std::string simSettings;
    std::string operatorCode;
    // 0001 is expected where the stage fails before the program has run, 0002 where it ran but
    // left no status file.
    const char* detail;
  };
  for (const Case& c : {
           Case{"missing program", site_.File("bin/no-such-program") + " -x", "", "OP", "0001"},
           Case{"empty command", "", "", "OP", "0001"},
           Case{"no status file", program_, "FAIL=no-status\n", "OP", "0002"},
           Case{"line break in a command-file value", program_, "", "OP\r\n/[EDI]MAKER='X'", "0001"},
       }) {
    SCOPED_TRACE(c.what);
    site_.Database().Exec("DELETE FROM FL1102処理履歴ファイル");
    // An earlier case may have written the command file. Removing it each time lets the check
    // after the loop speak for the last case alone, so the line-break case has to stay last.
    fs::remove(CommandFile());
    WriteSettings(c.commandLine);
    site_.InstallExtraction(c.simSettings);
    state_.operatorCode = c.operatorCode;
    std::int32_t serial = OpenRun123("C01");
    EXPECT_EQ(RunStage(ExtractionStep, serial, "C01"), "4100");
    auto rows = site_.History(serial);
    ASSERT_EQ(rows.size(), 1u);  // recorded in the run's row, no branch of its own
    EXPECT_EQ(rows[0]["終了コード"], "4100");
    EXPECT_EQ(rows[0]["詳細コード"], c.detail);
  }
  EXPECT_FALSE(fs::exists(CommandFile()));  // the unsafe value was not written
}

// Center C01 with two partner companies, either of which may fail; every partner runs and
// records its rows, the stage ends with the first failure, and each partner's failure is told
// apart by its detail code.
TEST_P(ExtractionStepTest, SeveralPartnersEndWithTheFirstFailure) {
  // C01 now has M1 and M9. The two send codes belong to the center, so each partner that succeeds
  // adds two rows, four in all.
  site_.Database().Exec(
      "INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('C01', 'M9')");
  struct Case {
    const char* what;
    std::string simSettings;
    const char* result;
    // The rows after the run's own: partner, end code, detail code; and the run's row's codes.
    std::vector<std::vector<std::string>> branches;
    // End code and detail code of row 0; two empty strings mean that the stage left them unset.
    std::vector<std::string> runRow;
  };
  const std::string ok = "0000";
  // A missing status file is recorded in the run's own row when the other partner succeeded. In
  // the last case M1 has already failed with 9999, so M9's 4100 gets a branch row of its own, the
  // run's row stays empty and the stage returns 9999. The rows of M1's failed lines carry a blank
  // partner.
  for (const Case& c : {
           Case{"both succeed", "", "0000", {{"M1", ok, ok}, {"M1", ok, ok}, {"M9", ok, ok}, {"M9", ok, ok}}, {"", ""}},
           Case{"the second writes no status file",
                "FAIL_MAKER_M9=no-status\n",
                "4100",
                {{"M1", ok, ok}, {"M1", ok, ok}},
                {"4100", "0002"}},
           Case{"the second ends without writing anything",
                "FAIL_MAKER_M9=exit\n",
                "4100",
                {{"M1", ok, ok}, {"M1", ok, ok}},
                {"4100", "0002"}},
           Case{"the first writes no status file",
                "FAIL_MAKER_M1=no-status\n",
                "4100",
                {{"M9", ok, ok}, {"M9", ok, ok}},
                {"4100", "0002"}},
           Case{"the first reports a failed line, the second writes no status file",
                "FAIL_MAKER_M1=bad-line\nFAIL_MAKER_M9=no-status\n",
                "9999",
                {{" ", "9999", ok}, {" ", "9999", ok}, {"M9", "4100", "0002"}},
                {"", ""}},
       }) {
    SCOPED_TRACE(c.what);
    site_.Database().Exec("DELETE FROM FL1102処理履歴ファイル");
    site_.InstallExtraction(c.simSettings);
    std::int32_t serial = OpenRun123("C01");
    EXPECT_EQ(RunStage(ExtractionStep, serial, "C01"), c.result);
    auto rows = site_.History(serial);
    ASSERT_EQ(rows.size(), c.branches.size() + 1);
    for (std::size_t i = 0; i < c.branches.size(); ++i) {
      EXPECT_EQ(rows[i + 1]["相手先企業コード"], c.branches[i][0]) << i;
      EXPECT_EQ(rows[i + 1]["終了コード"], c.branches[i][1]) << i;
      EXPECT_EQ(rows[i + 1]["詳細コード"], c.branches[i][2]) << i;
    }
    EXPECT_EQ(rows[0]["終了コード"], c.runRow[0]);
    EXPECT_EQ(rows[0]["詳細コード"], c.runRow[1]);
  }
  // The exit status of every start is logged, though it decides nothing.
  const std::string log = ReadFileBytes(state_.where.ErrorLogPath());
  // Searched once after the loop over the whole log, so a matching line from a single case is
  // enough.
  EXPECT_NE(log.find("0000the extraction program for partner M9 (serial 00000123) ended with exit status 3\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("0000the extraction program for partner M1 (serial 00000123) ended with exit status 0\r\n"),
            std::string::npos);
}

// Whatever the program leaves in the status file's place that is no regular file (a FIFO nobody
// writes, a link to a device or a folder) is never opened for reading: the stage fails at once
// with 4100 and says why, and nothing waits.
TEST_P(ExtractionStepTest, AStatusFileThatIsNoRegularFileNeverHoldsTheRun) {
  struct Case {
    const char* what;
    std::string as;
    const char* why;
  };
  const Case cases[] = {
      {"a FIFO", "fifo", "is a FIFO, not a regular file"},
      {"a link to /dev/zero", "link:/dev/zero", "is a character device, not a regular file"},
      {"a link to a folder", "link:" + site_.File("pr"), "is a folder, not a regular file"},
  };
  alarm(60);  // an open that waited would end the test here
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    site_.Database().Exec("DELETE FROM FL1102処理履歴ファイル");
    site_.InstallExtraction("STATUS_AS=" + c.as + "\n");
    std::int32_t serial = OpenRun123("C01");
    // The stage is called directly here because the test needs the reason as well as the code.
    run::RunServices services = Services();
    const Outcome outcome = ExtractionStep(MakeRun(serial, "C01"), services);
    EXPECT_EQ(outcome.code, "4100");
    EXPECT_NE(outcome.reason.find(c.why), std::string::npos) << outcome.reason;
    auto rows = site_.History(serial);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["終了コード"], "4100");
    EXPECT_EQ(rows[0]["詳細コード"], "0002");
  }
  // Cancels the pending alarm, which would otherwise kill the process during a later test.
  alarm(0);
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark that never falls, so a difference of
// two readings shows only growth beyond the highest point so far.
long PeakMemoryKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A status file of 1 GB (a sparse one: NUL bytes and no line end) is read line by line, each cut to
// the 31 positions a status line has: it is one failed line, and memory does not grow with it.
TEST_P(ExtractionStepTest, AGigabyteStatusFileCostsNoMemory) {
  const std::string sparse = site_.File("sparse-status");
  {
    test::WriteFileBytes(sparse, "");
    // Extends the empty file to 2^30 bytes without writing any data; the added range reads as NUL
    // bytes.
    ASSERT_EQ(truncate(sparse.c_str(), std::int64_t{1} << 30), 0);
  }
  site_.InstallExtraction("STATUS_AS=link:" + sparse + "\n");
  std::int32_t serial = OpenRun123("C01");
  // Read after the setup, so that only the stage itself can raise the peak.
  const long before = PeakMemoryKb();
  EXPECT_EQ(RunStage(ExtractionStep, serial, "C01"), "9999");
  // Holding the file in memory would add about 1,048,576 KB, far above this limit of 32,768 KB.
  EXPECT_LT(PeakMemoryKb() - before, 32 * 1024) << "peak memory grew by more than 32 MB";
  auto rows = site_.History(serial);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1]["終了コード"], "9999");
}

// A status file left from an earlier run of the same serial is not read as this run's.
TEST_P(ExtractionStepTest, AStatusFileLeftFromBeforeIsNotTaken) {
  const std::string status = state_.config.paths.mgstPath + "/00000123_K_OUT_STATUS.TXT";
  // A good line on purpose: if the stage took it, the result would be 0000 instead of 4100.
  WriteFileBytes(status, "0010012345678901200001200001000\r\n");
  site_.InstallExtraction("FAIL=no-status\n");
  std::int32_t serial = OpenRun123("C01");
  EXPECT_EQ(RunStage(ExtractionStep, serial, "C01"), "4100");
  // The old file has to be gone afterwards, not merely ignored.
  EXPECT_FALSE(fs::exists(status));
  auto rows = site_.History(serial);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["詳細コード"], "0002");
}

// A history row that cannot be written fails the stage, though the program ran well.
TEST_P(ExtractionStepTest, AHistoryRowThatCannotBeWrittenFailsTheStage) {
  std::int32_t serial = OpenRun123("C01");
  // 42 is the process kind of the extraction's branch rows. The run is opened first, so its own
  // row is already in place when the refusal begins.
  site_.RefuseHistoryRows("42");
  run::RunServices services = Services();
  Outcome outcome = ExtractionStep(MakeRun(serial, "C01"), services);
  EXPECT_EQ(outcome.code, "9999");
  EXPECT_NE(outcome.reason.find("refused by the test"), std::string::npos) << outcome.reason;
  EXPECT_EQ(site_.History(serial).size(), 1u);
}

// C09 is missing from the partner table, so the stage ends before it writes a command file and
// records 7300 in the run's own row.
TEST_P(ExtractionStepTest, CenterWithoutPartnerCompany) {
  std::int32_t serial = OpenRun123("C09");
  EXPECT_EQ(RunStage(ExtractionStep, serial, "C09"), "7300");
  EXPECT_FALSE(fs::exists(CommandFile()));
  auto rows = site_.History(serial);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["終了コード"], "7300");
  EXPECT_EQ(rows[0]["詳細コード"], "0001");
}

// The code after the stop mark shows that reading ends there and does not just skip the entry.
// Blanks around a backslash are ignored, and an entry of blanks alone counts as blank.
TEST(ExtractionPiecesTest, SectionCodesStopAtBlankOrBackslash) {
  EXPECT_EQ(SectionInfoCodes({"0100", "0200", "", "0300"}), (std::vector<std::string>{"0100", "0200"}));
  EXPECT_EQ(SectionInfoCodes({"0100", " \\ ", "0300"}), (std::vector<std::string>{"0100"}));
  EXPECT_EQ(SectionInfoCodes({"   "}), std::vector<std::string>{});
}

// The TEST_P bodies run only through this instantiation; the plain TEST above does not depend on
// it.
EDI_SITE_TEST_BACKENDS(ExtractionStepTest);

}  // namespace
}  // namespace edi::run
