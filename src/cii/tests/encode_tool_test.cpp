// edi encode as an operator runs it, on the demo definitions in a real database: what it prints,
// its exit status, ERR.LOG and the output file, at the edges of the CII format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/Cp932.h"
#include "testsupport/EdiTool.h"
#include "testsupport/TestDatabase.h"

namespace edi::cii {
namespace {

namespace fs = std::filesystem;

std::string TestData(const std::string& name) {
  const char* data = std::getenv("EDI_TEST_DATA");
  return std::string(data ? data : "tests/data") + "/" + name;
}

std::string DemoLocal(const std::string& name) { return test::ReadFileBytes(TestData("../../demo/local/" + name)); }

class EncodeTool : public test::DemoToolTest {
 protected:
  // edi encode of a local file of these bytes into OUT.CII, which holds `before` until then.
  test::ToolRun Encode(const std::string& local, const std::string& before = "") {
    test::WriteFileBytes(base_.File("in.LOC"), local);
    if (!before.empty()) test::WriteFileBytes(Out(), before);
    return tool_.Run({"encode", "--serial", "7", base_.File("in.LOC"), Out()}, base_.path().string(),
                     std::chrono::seconds(120));
  }
  std::string Out() const { return base_.File("OUT.CII"); }
  std::string Log() const { return FromSjis(test::ReadFileBytes(tool_.ErrorLogPath())); }
};

INSTANTIATE_TEST_SUITE_P(Db, EncodeTool, testing::ValuesIn(test::AvailableBackends()), test::BackendParamName());

// The header of a blank 格納モード has blanks at bytes 105-106, also after a group of mode "S" in the
// same file: every header is its row's own.
TEST_P(EncodeTool, HeaderBytes105And106AreTheRowsOwn) {
  db_->Exec(
      "UPDATE FL1916メッセージグループ情報マスタ SET 格納モード = ' ' WHERE 相手先コード = 'M1          ' AND 情報区分 "
      "= '0100'");
  test::ToolRun run = Encode(DemoLocal("C01_0200.LOC") + DemoLocal("C01_0100.LOC"));
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "0000\n");
  const std::string out = test::ReadFileBytes(Out());
  ASSERT_EQ(out.compare(0, 2, "0C"), 0);
  EXPECT_EQ(out.substr(105, 2), "10");  // the shipments, storage mode "S"
  std::size_t orders = out.find("JAORD100");
  ASSERT_NE(orders, std::string::npos);
  const std::size_t header = orders - 75;
  EXPECT_EQ(out.compare(header, 2, "0C"), 0);
  EXPECT_EQ(out.substr(header + 105, 2), "  ");
  EXPECT_EQ(out[header + 148], ' ');
}

// The demo's message groups are test groups: 運用モード "1" in every header, which a partner's
// translator does not take for live data.
TEST_P(EncodeTool, TheDemoGroupsAreMarkedAsTestGroups) {
  for (const char* center : {"C01", "C02", "C03", "C04", "C05"}) {
    for (const char* kind : {"0100", "0200"}) {
      SCOPED_TRACE(std::string(center) + "_" + kind);
      fs::remove(Out());
      test::ToolRun run = Encode(DemoLocal(std::string(center) + "_" + kind + ".LOC"));
      ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
      const std::string out = test::ReadFileBytes(Out());
      ASSERT_EQ(out.compare(0, 2, "0C"), 0);
      EXPECT_EQ(out[2], '1');
    }
  }
}

// A definition a partner's translator would misread fails the file with its code; nothing of the
// group is written, the output file keeps what it held, and ERR.LOG names the row and the value.
TEST_P(EncodeTool, DefinitionFaultsFailWithTheirCodeAndWriteNothingOfTheGroup) {
  const std::string orders1916 =
      "UPDATE FL1916メッセージグループ情報マスタ SET 格納モード = '%' WHERE 相手先コード = 'M1          ' AND 情報区分 "
      "= "
      "'0100'";
  const std::string quantity1903 =
      "UPDATE FL1903レコードフォーマット情報マスタ SET 項目№ = % WHERE フォーマット種別 = 'E' AND 情報区分コード = "
      "'0100' AND "
      "BPID = 'JAORD100' AND 項目通番 = 4";
  auto with = [](std::string sql, const std::string& value) { return sql.replace(sql.find('%'), 1, value); };
  const std::string row1903 =
      "FL1903レコードフォーマット情報マスタ row of フォーマット種別 \"E\", 情報区分コード \"0100\", BPID \"JAORD100\", "
      "項目通番 4 (数量): 項目№ ";
  struct Case {
    const char* name;
    std::string change, undo;
    const char* code;
    std::string reason;
  } cases[] = {
      {"unknown 格納モード", with(orders1916, "X"), with(orders1916, "M"), "0102",
       "FL1916メッセージグループ情報マスタ row of 相手先コード \"M1\", 自社コード \"ASM001\", 情報区分 \"0100\": "
       "格納モード "
       "\"X\" is not \"M\", \"S\" or a blank"},
      {"項目№ 0", with(quantity1903, "0"), with(quantity1903, "4"), "0103",
       row1903 + "0 is outside 1-61439, the item numbers a two-byte tag holds"},
      {"項目№ of a three-byte tag", with(quantity1903, "70000"), with(quantity1903, "4"), "0103",
       row1903 + "70000 is outside 1-61439, the item numbers a two-byte tag holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_->Exec(c.change);
    fs::remove(tool_.ErrorLogPath());
    test::ToolRun run = Encode(DemoLocal("C01_0100.LOC"), "before");
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.out, std::string(c.code) + "\n");
    EXPECT_EQ(test::ReadFileBytes(Out()), "before");
    EXPECT_NE(Log().find(std::string(c.code) + c.reason + "\r\n"), std::string::npos) << Log();
    db_->Exec(c.undo);
  }
}

// A local file of 100000 records of one key: the group would pass 99999 messages, and the file
// fails with 0101 instead of a trailer that counts "10000".
TEST_P(EncodeTool, AGroupThatWouldPass99999MessagesFails) {
  std::string record = DemoLocal("C01_0100.LOC");
  record = record.substr(0, record.find("\r\n") + 2);
  std::string local;
  local.reserve(record.size() * 100000);
  for (int i = 0; i < 100000; ++i) local += record;
  test::ToolRun run = Encode(local);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_EQ(run.out, "0101\n");
  EXPECT_NE(
      Log().find("0101the message group of 情報区分 \"0100\", 自社コード \"ASM001\", 相手先コード \"M1\" would pass "
                 "99999 messages"),
      std::string::npos)
      << Log();
  // The header and messages 00001 to 99999 (all of one size, from one record), no trailer.
  const std::string out = test::ReadFileBytes(Out());
  ASSERT_GT(out.size(), 251u);
  const std::size_t messages = out.size() - 251;
  ASSERT_EQ(messages % 99999, 0u) << out.size();
  const std::size_t size = messages / 99999;
  EXPECT_EQ(out.substr(251 + 1, 6), "D00001");
  EXPECT_EQ(out.substr(251 + 99998 * size + 1, 6), "D99999");
  EXPECT_NE(out.compare(out.size() - 251, 2, "0E"), 0);
}

}  // namespace
}  // namespace edi::cii
