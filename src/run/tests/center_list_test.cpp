// The center list query on the real database.
#include "run/CenterList.h"

#include <gtest/gtest.h>

#include "testsupport/SiteTest.h"

namespace edi::run {
namespace {

// Fills the database with a handful of rows per test, calls LoadCenterList on it, and checks the
// returned code, the entries left in rows_ and the messages collected in ui_.
class CenterListTest : public test::SiteTest {
 protected:
  CenterListTest() : SiteTest(test::SiteData::kEmpty) {}
};

TEST_P(CenterListTest, ListsSendingCentersInCodeOrderWithTheMethodName) {
  // C02 goes in before C01, so insertion order cannot pass for code order. R01 has 相手先種別 '2' and
  // must stay out of the list. C03 has a NULL name and a method 'Q' without a 区分マスタ row, yet must
  // still be listed.
  site_.Database().Exec(
      "INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別) VALUES ('C02', '二', 'M', "
      "'1');"
      "INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別) VALUES ('C01', '一', 'Z', "
      "'1');"
      "INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別) VALUES ('R01', '受', 'Z', "
      "'2');"
      "INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別) VALUES ('C03', NULL, 'Q', "
      "'1');"
      "INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('送受信方式', 'Z', 'TCP');"
      "INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('送受信方式', 'M', 'メール')");
  ASSERT_EQ(LoadCenterList(state_.db.get(), ui_, rows_).code, "0000");
  // Stops the test here on a wrong count, since the indexing below would run past the end.
  ASSERT_EQ(rows_.entries.size(), 3u);
  EXPECT_EQ(rows_.entries[0].centerCode, "C01");
  EXPECT_EQ(rows_.entries[0].centerName, "一");
  EXPECT_EQ(rows_.entries[0].sendMethodName, "TCP");
  EXPECT_EQ(rows_.entries[1].sendMethodName, "メール");
  // C03: the NULL name and the unmatched method both come back as empty strings.
  EXPECT_EQ(rows_.entries[2].centerName, "");
  EXPECT_EQ(rows_.entries[2].sendMethodName, "");
  for (const auto& e : rows_.entries) {
    EXPECT_EQ(e.selected, false);
    EXPECT_EQ(e.rowState, run::RowState::kNotRun);
    // The joined text is empty only if all three stage texts are.
    EXPECT_EQ(
        e.StateText(run::Stage::kExtraction) + e.StateText(run::Stage::kConversion) + e.StateText(run::Stage::kSend),
        "");
  }
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_P(CenterListTest, NoCenterShowsTheMessage) {
  // The table is not empty, but its one row is of 相手先種別 '2', so the list is.
  site_.Database().Exec("INSERT INTO FL1903EDI制御マスタ (センターコード, 相手先種別) VALUES ('R01', '2')");
  EXPECT_EQ(LoadCenterList(state_.db.get(), ui_, rows_).code, "9999");
  EXPECT_EQ(ui_.messages, std::vector<std::string>{"該当するデータがありませんでした"});
  // Without the table the query itself fails, which gives the same code as an empty list.
  site_.Database().Exec("DROP TABLE FL1903EDI制御マスタ");
  EXPECT_EQ(LoadCenterList(state_.db.get(), ui_, rows_).code, "9999");
  // Messages add up over both calls: one from the empty list, one from the failed query.
  EXPECT_EQ(ui_.messages.size(), 2u);
}

EDI_SITE_TEST_BACKENDS(CenterListTest);

}  // namespace
}  // namespace edi::run
