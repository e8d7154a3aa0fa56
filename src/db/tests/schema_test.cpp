// Table definitions and demo data on both databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "db/Schema.h"
#include "testsupport/TestDatabase.h"

namespace edi::db {
namespace {

using test::Backend;
using test::TestDatabase;

// Checks, on each available backend, that the tables have the expected columns, that a failed
// creation leaves the database as it was, and that the demo data can answer a set of queries the
// program relies on. SetUp gives each test its own TestDatabase, and the tests expect the tables
// to exist by then, since none of them creates the tables first. Statements that change data go
// through t_, while db() lends out the connection t_ holds, so it is usable only after SetUp.
class SchemaTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { t_ = TestDatabase::Create(GetParam()); }
  DbConnection& db() { return t_->Db(); }
  std::unique_ptr<TestDatabase> t_;
};

INSTANTIATE_TEST_SUITE_P(Db, SchemaTest, testing::ValuesIn(test::AvailableBackends()), test::BackendParamName());

// Takes unsigned char because tolower is undefined for negative values, which the UTF-8 bytes of
// Japanese names are where char is signed.
std::string Folded(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Probes by selecting, so false means only that the select threw DbError, whatever the cause. The
// name is joined into the text because a table name cannot be a bound parameter.
bool TableExists(DbConnection& db, const std::string& table) {
  try {
    db.OpenReadOnly("SELECT * FROM " + table);
    return true;
  } catch (const DbError&) {
    return false;
  }
}

TEST_P(SchemaTest, EveryTableHasItsColumnsUnderTheirExactNames) {
  const std::map<std::string, std::vector<std::string>> tables = {
      {"FL1903EDI制御マスタ",
       {"センターコード", "センター名", "送受信方式", "相手先種別", "送受信データ形式", "QTX送信ファイルパス",
        "QTX送信相手先番号", "QTX送信ファイル番号", "相手先メールアドレス"}},
      {"FL1102処理履歴ファイル",
       {"通番",
        "枝番",
        "送受信種別",
        "相手先種別",
        "処理種別",
        "処理開始日付",
        "処理開始時刻",
        "センターコード",
        "処理終了日付",
        "処理終了時刻",
        "相手先企業コード",
        "BPID",
        "取引情報区分",
        "最終シーケンス番号",
        "入力レコード数",
        "入力ファイルサイズ",
        "出力レコード数",
        "出力ファイルサイズ",
        "格納モード",
        "終了コード",
        "詳細コード",
        "ファイル名"}},
      {"区分マスタ", {"区分", "区分ｺｰﾄﾞ", "区分名称"}},
      {"FL1915センタ利用企業マスタ", {"センターコード", "相手先企業コード"}},
      {"FL1914利用情報区分マスタ", {"相手先企業コード", "送受信種別", "情報区分コード"}},
      {"FL1916メッセージグループ情報マスタ",
       {"相手先コード",
        "自社コード",
        "情報区分",
        "BPID",
        "運用モード",
        "発信VANコード",
        "発信センターコード",
        "発信者コード",
        "受信VANコード",
        "受信センターコード",
        "受信者コード",
        "交換参照番号",
        "シンタックスIDバージョン",
        "格納モード",
        "8ビット文字コード",
        "16ビット文字コード",
        "短縮表示",
        "発信VANコード管理機関コード",
        "発信センターコード管理機関コード",
        "発信者コード管理機関コード",
        "受信VANコード管理機関コード",
        "受信センターコード管理機関コード",
        "受信者コード管理機関コード"}},
      {"FL1902フォーマット情報マスタ",
       {"情報区分コード", "BPID", "様式識別", "シンタックスIDバージョン", "格納モード", "1バイト文字集合",
        "2バイト文字集合", "ローカル形式", "XML文字コード"}},
      {"FL1903レコードフォーマット情報マスタ",
       {"フォーマット種別", "情報区分コード", "BPID", "項目通番", "対応項目通番", "レベル番号", "項目№", "項目位置",
        "項目名称", "属性", "長さ", "小数部長さ", "マルチ明細番号", "繰返し数", "固定項目値", "変換エラー対処"}},
      {"FL0003担当者マスタ", {"担当者コード", "担当者氏名", "パスワード", "IME起動モード", "権限レベル"}},
  };
  for (const auto& [table, columns] : tables) {
    // SELECT * yields columns in definition order, so the vector comparison fails on a moved
    // column as well as on a missing or extra one.
    auto rows = db().OpenReadOnly("SELECT * FROM " + table);
    std::vector<std::string> got, want;
    // Both sides are folded because PostgreSQL lowercases unquoted names: BPID comes back as bpid.
    for (const auto& c : rows.Columns()) got.push_back(Folded(c));
    for (const auto& c : columns) want.push_back(Folded(c));
    EXPECT_EQ(got, want) << table;
  }
}

TEST_P(SchemaTest, CreatingOverExistingTablesFailsAndChangesNothing) {
  // This row is the witness: it must still be readable after the failed creation.
  t_->Exec("INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('k', '1', '残る')");
  EXPECT_THROW(CreateTables(db()), DbError);
  EXPECT_EQ(db().LookupCategoryName("k", "1"), "残る");

  // With the first table missing, its creation succeeds and the next one fails: the whole
  // creation is rolled back.
  t_->Exec("DROP TABLE FL1903EDI制御マスタ");
  EXPECT_THROW(CreateTables(db()), DbError);
  // Checked before the probe below: inside a failed PostgreSQL transaction every select errors,
  // and TableExists would answer false even for a table that exists.
  EXPECT_FALSE(db().InTransaction());
  EXPECT_FALSE(TableExists(db(), "FL1903EDI制御マスタ"));
}

TEST_P(SchemaTest, DemoDataServesTheMainScreenAndTheSteps) {
  t_->LoadDemoData();
  // The center list query of the main screen, exactly as it is built there.
  auto rows = db().OpenReadOnly(
      "SELECT FL1903EDI制御マスタ.センターコード ,FL1903EDI制御マスタ.センター名  ,FL1903EDI制御マスタ.送受信方式 "
      " FROM FL1903EDI制御マスタ WHERE FL1903EDI制御マスタ.相手先種別 = '1' ORDER BY "
      "FL1903EDI制御マスタ.センターコード ");
  std::vector<std::string> codes;
  std::vector<std::string> methods;
  for (; !rows.AtEnd(); rows.MoveNext()) {
    codes.push_back(*rows.Get("センターコード"));
    methods.push_back(*rows.Get("送受信方式"));
    // A NULL name becomes "" here and fails just as an empty one does.
    EXPECT_FALSE(rows.Get("センター名").value_or("").empty());
    // Each method code in use needs a name in 区分マスタ under the category 送受信方式.
    EXPECT_FALSE(db().LookupCategoryName("送受信方式", methods.back()).empty()) << methods.back();
  }
  // Comparing the whole list also proves the sort order and that no further center has 相手先種別 '1'.
  EXPECT_EQ(codes, (std::vector<std::string>{"C01", "C02", "C03", "C04", "C05"}));
  // Each of these methods needs at least one center; other methods may occur too.
  for (const char* m : {"Z", "M", "W", "Q"})
    EXPECT_NE(std::find(methods.begin(), methods.end(), m), methods.end()) << m;
  // Not limited by 相手先種別, so a center outside the list above would also satisfy this.
  EXPECT_FALSE(
      db().OpenReadOnly("SELECT センターコード FROM FL1903EDI制御マスタ WHERE 送受信データ形式 = 'X'").AtEnd());

  for (const auto& code : codes) {
    EXPECT_FALSE(
        db().OpenReadOnly("SELECT 相手先企業コード FROM FL1915センタ利用企業マスタ WHERE センターコード = ?", {code})
            .AtEnd())
        << code;
  }
  // C01 is bound to the company code here, not to the center code as in the loop above.
  auto info = db().OpenReadOnly(
      "SELECT 情報区分コード FROM FL1914利用情報区分マスタ WHERE 相手先企業コード = ? AND 送受信種別 = ? ORDER BY "
      "情報区分コード",
      {std::string("C01"), std::string("S")});
  std::vector<std::string> infoCodes;
  for (; !info.AtEnd(); info.MoveNext()) infoCodes.push_back(*info.Get("情報区分コード"));
  EXPECT_EQ(infoCodes, (std::vector<std::string>{"0100", "0200"}));

  auto staff = db().OpenReadOnly("SELECT * FROM FL0003担当者マスタ WHERE 担当者コード = ?", {std::string("0000001")});
  // ASSERT ends the test here, so the password is not read from an empty result.
  ASSERT_FALSE(staff.AtEnd());
  EXPECT_EQ(staff.Get("パスワード"), "demo");

  // When format definitions are part of the demo, every information code sent has one.
  if (!db().OpenReadOnly("SELECT * FROM FL1902フォーマット情報マスタ").AtEnd()) {
    // DISTINCT gives one check per code, however many companies send it.
    auto sent =
        db().OpenReadOnly("SELECT DISTINCT 情報区分コード FROM FL1914利用情報区分マスタ WHERE 送受信種別 = 'S'");
    for (; !sent.AtEnd(); sent.MoveNext()) {
      auto code = *sent.Get("情報区分コード");
      EXPECT_FALSE(
          db().OpenReadOnly("SELECT * FROM FL1902フォーマット情報マスタ WHERE 情報区分コード = ?", {code}).AtEnd())
          << code;
    }
  }
}

}  // namespace
}  // namespace edi::db
