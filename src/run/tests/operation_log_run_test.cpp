// What the batch run writes to the operational log: each run's start and end, every failed
// stage with its code and reason (a thrown one included), never a password of the settings, and
// the run's serial, code and reason kept on the entry.
#include <gtest/gtest.h>

#include "platform/OperationLog.h"
#include "run/BatchRun.h"
#include "testsupport/SiteTest.h"

namespace edi::run {
namespace {

class OperationLogRun : public test::SiteTest {
 protected:
  OperationLogRun() : SiteTest(test::SiteData::kEmpty) {}
  void SetUp() override {
    for (const char* code : {"C01", "C02", "C03"}) {
      CenterEntry e;
      e.centerCode = code;
      e.selected = true;
      rows_.entries.push_back(e);
    }
    state_.operatorCode = "0000007";
    state_.config.operationLog.value = site_.File("OPERATION.LOG");
    state_.config.login.value.password = "Db-Secret-41  ";  // as read: padded with blanks
    state_.config.mail.value.password = "Mail-Secret-42";
  }
};

TEST_P(OperationLogRun, EveryEventOfEveryRunIsOneLine) {
  Stages stages;
  stages.extraction = [](const app::RunContext& run, RunServices&) {
    // The text holds the password without the blanks that pad it in the settings, so masking has
    // to match the trimmed value.
    if (run.centerCode == "C02") throw std::runtime_error("connection lost (password Db-Secret-41)");
    return Outcome::Success();
  };
  stages.conversion = [](const app::RunContext&, RunServices&) { return Outcome::Success(); };
  stages.send = [](const app::RunContext& run, RunServices&) {
    // The line feed and the tab each have to become one blank, giving "535 denied for *** user" on
    // a single line.
    if (run.centerCode == "C03") return Outcome::Failure(kMailOrRouteFailed, "535 denied for\nMail-Secret-42\tuser");
    return Outcome::Success();
  };
  std::vector<std::string> echoed;
  stages.logEcho = [&echoed](platform::Severity, const std::string& line) { echoed.push_back(line); };
  BatchRun(state_, rows_, stages);

  const std::vector<platform::OperationEvent> events = platform::ReadOperationLog(site_.File("OPERATION.LOG"));
  std::vector<std::string> seen;
  for (const auto& e : events) {
    // A start event has no code, which leaves two blanks in a row in the expected text.
    seen.push_back(std::to_string(e.serial) + " " + e.center + " " + e.event + " " + e.code + " " + e.text);
    EXPECT_EQ(e.stamp.size(), 19u) << e.stamp;
  }
  // Stages that succeed leave no line, and C02 shows none after its failed extraction. The batch
  // still goes on to C03.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "1 C01 start  operator 0000007",
                      "1 C01 end 0000 ",
                      "2 C02 start  operator 0000007",
                      "2 C02 extraction 9999 connection lost (password ***)",
                      "2 C02 end 9999 ",
                      "3 C03 start  operator 0000007",
                      "3 C03 send 5100 535 denied for *** user",
                      "3 C03 end 5100 ",
                  }));
  EXPECT_EQ(echoed.size(), events.size());
  // The first line feed must be the last character, so each echoed text is exactly one line.
  for (const std::string& line : echoed) EXPECT_EQ(line.find('\n'), line.size() - 1) << line;

  EXPECT_EQ(rows_.entries[1].serial, 2);
  // An exception from a stage ends as the general failure code, while the failure C03 returns
  // keeps its own.
  EXPECT_EQ(rows_.entries[1].runCode, kResultFailure);
  EXPECT_EQ(rows_.entries[1].reason, "connection lost (password ***)");
  EXPECT_EQ(rows_.entries[2].runCode, kMailOrRouteFailed);
  EXPECT_EQ(rows_.entries[0].runCode, kResultOk);
  EXPECT_EQ(rows_.entries[0].reason, "");
}

TEST(OperationLogLines, FieldsStayOneLineAndReadBack) {
  test::TempDir dir;
  const platform::OperationLog log(dir.File("op.log"));
  ASSERT_TRUE(log.Write({"2025/01/02 03:04:05", 12, "C\t1", "send", "5100", "line\r\nbreak\ttab"}));
  // The largest 32-bit serial has ten digits, more than the usual padding to eight, and must read
  // back unchanged. Each byte that is not valid text becomes one question mark.
  ASSERT_TRUE(log.Write({"", 2147483647, "C2", "end", "0000", std::string("bad \xff\xfe bytes")}));
  const std::string text = test::ReadFileBytes(dir.File("op.log"));
  // CR and LF are replaced one by one, so "line\r\nbreak" gets two blanks.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "2025/01/02 03:04:05\t00000012\tC 1\tsend\t5100\tline  break tab\n");
  auto events = platform::ReadOperationLog(dir.File("op.log"));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].serial, 2147483647);
  EXPECT_EQ(events[1].text, "bad ?? bytes");
  // The second argument keeps only the events of that serial, here the first of the two lines.
  EXPECT_EQ(platform::ReadOperationLog(dir.File("op.log"), 12).size(), 1u);
  // Lines of another shape are passed over; a missing log has no events.
  for (const char* line : {"", "no tabs", "a\tb\tc\td\te\tf", "s\t1234567\tC\te\t0\tt", "s\t99999999999\tC\te\t0\tt"}) {
    // The last two samples have six fields and fail on the serial alone: seven digits are too few,
    // and 99999999999 does not fit in 32 bits.
    EXPECT_FALSE(platform::ParseOperationLine(line)) << line;
  }
  EXPECT_TRUE(platform::ReadOperationLog(dir.File("none.log")).empty());
}

EDI_SITE_TEST_BACKENDS(OperationLogRun);

}  // namespace
}  // namespace edi::run
