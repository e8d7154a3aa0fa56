// The definition queries on the real database, and the group lengths of a layout.
#include <gtest/gtest.h>

#include "LayoutBuilder.h"
#include "cii/Definitions.h"
#include "testsupport/TestDatabase.h"

namespace edi::cii {
namespace {

using test::Local;
using test::Row;

TEST(GroupLengthTest, SumsMembersAndNestedRepetitions) {
  // Members of lengths 5 and 7, the second with decimals (a decimal point in the record).
  RecordLayout a = {Row(1, 0, "M", 99, 0, 2), Row(2, 1, "X", 5), Row(3, 1, "N", 7, 0, 0, "0", 2), Row(4, 0, "X", 3)};
  ComputeGroupLengths(a);
  EXPECT_EQ(a[0].length, 13);
  EXPECT_EQ(a[3].length, 3);

  // An item of 20, then a nested group (3 repetitions) with one member of 8: 20 + 3 * 8.
  RecordLayout b = {Row(1, 0, "M", 0, 0, 2), Row(2, 1, "X", 20), Row(3, 1, "M", 0, 0, 3), Row(4, 2, "X", 8)};
  ComputeGroupLengths(b);
  EXPECT_EQ(b[0].length, 44);
  EXPECT_EQ(b[2].length, 8);

  // A nested group with RepeatCount 0 counts once; a later item of the outer group still adds.
  RecordLayout c = {Row(1, 0, "M", 0, 0, 2), Row(2, 1, "M", 0, 0, 0), Row(3, 2, "X", 8), Row(4, 1, "X", 4),
                    Row(5, 0, "X", 1)};
  ComputeGroupLengths(c);
  EXPECT_EQ(c[0].length, 12);
  EXPECT_EQ(c[1].length, 8);

  // Without group rows every Length stays as stored; levels without an open group add nowhere.
  RecordLayout d = {Row(1, 0, "X", 5), Row(2, 1, "X", 7), Row(3, 0, "N", 3, 0, 0, "0", 1)};
  ComputeGroupLengths(d);
  EXPECT_EQ(d[0].length, 5);
  EXPECT_EQ(d[1].length, 7);
  EXPECT_EQ(d[2].length, 3);

  RecordLayout bad = {Row(1, -1, "X", 5)};
  EXPECT_THROW(ComputeGroupLengths(bad), std::runtime_error);
  // Sums a length cannot hold: a nested group repeated too often, members too long.
  RecordLayout huge = {Row(1, 0, "M", 0, 0, 1), Row(2, 1, "M", 0, 0, 2147483647), Row(3, 2, "X", 2)};
  EXPECT_THROW(ComputeGroupLengths(huge), std::runtime_error);
  RecordLayout longMembers = {Row(1, 0, "M", 0, 0, 1), Row(2, 1, "X", 2147483647), Row(3, 1, "X", 1)};
  EXPECT_THROW(ComputeGroupLengths(longMembers), std::runtime_error);
}

class DefinitionsDbTest : public testing::TestWithParam<edi::test::Backend> {
 protected:
  void SetUp() override { t_ = edi::test::TestDatabase::Create(GetParam()); }
  std::unique_ptr<edi::test::TestDatabase> t_;
};

TEST_P(DefinitionsDbTest, DemoDefinitionsLoad) {
  t_->LoadDemoData();
  db::DbConnection& db = t_->Db();
  std::optional<MessageGroupInfo> info = LoadMessageGroupInfo(db, "M1          ", "ASM001      ", "0100");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->bpid, "JAORD100");
  EXPECT_EQ(info->code8, "S");
  EXPECT_EQ(info->storageMode, "M");
  // Keys are compared with their trailing spaces.
  EXPECT_FALSE(LoadMessageGroupInfo(db, "M1", "ASM001      ", "0100"));

  std::optional<FormatInfo> format = LoadFormatInfo(db, "0200", "JASHP200");
  ASSERT_TRUE(format);
  EXPECT_EQ(format->storageMode, "S");
  EXPECT_EQ(format->singleByteSet, "M");
  EXPECT_FALSE(LoadFormatInfo(db, "0200", "JAORD100"));
  EXPECT_EQ(LoadFormatInfo(db, "0100", "JAXML100")->xmlCharset, "M");

  std::optional<RecordLayout> local = LoadLayout(db, 'L', "0100", "JAORD100");
  ASSERT_TRUE(local);
  ASSERT_EQ(local->size(), 11u);
  EXPECT_EQ((*local)[5].attribute, "M");
  EXPECT_EQ((*local)[5].length, 8 + 5 + 2 * 6);  // one repetition of 明細 with its 納入 group
  EXPECT_EQ((*local)[8].length, 6);
  EXPECT_EQ((*local)[4].position, "44");
  EXPECT_EQ((*local)[4].decimalLength, 2);
  std::optional<RecordLayout> edi = LoadLayout(db, 'E', "0100", "JAORD100");
  ASSERT_TRUE(edi);
  EXPECT_EQ((*edi)[10].itemNo, 250);
  EXPECT_EQ((*edi)[0].multiDetailNo, "0");  // null gives "0"
  EXPECT_EQ((*edi)[0].position, "");
  EXPECT_FALSE(LoadLayout(db, 'E', "0300", "JAORD100"));
}

TEST_P(DefinitionsDbTest, RowsComeInSequenceOrderAndNullsFail) {
  const std::string insert =
      "INSERT INTO FL1903レコードフォーマット情報マスタ (フォーマット種別, 情報区分コード, BPID, 項目通番, "
      "対応項目通番, "
      "レベル番号, 項目№, 項目位置, 項目名称, 属性, 長さ, 小数部長さ, マルチ明細番号, 繰返し数) VALUES ";
  t_->Exec(insert + "('E', '0900', 'BP', 3, 0, 1, 12, NULL, ' 数量 ', 'N', 5, 0, NULL, 0)");
  t_->Exec(insert + "('E', '0900', 'BP', 1, 0, 0, 0, NULL, '明細', 'M', 0, 0, ' 7 ', 2)");
  t_->Exec(insert + "('E', '0900', 'BP', 2, 0, 1, 11, ' 3 ', NULL, 'X', 4, 0, NULL, 0)");
  std::optional<RecordLayout> rows = LoadLayout(t_->Db(), 'E', "0900", "BP");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].itemSeq, 1);
  EXPECT_EQ((*rows)[1].itemSeq, 2);
  EXPECT_EQ((*rows)[2].itemSeq, 3);
  EXPECT_EQ((*rows)[0].length, 9);
  EXPECT_EQ((*rows)[0].multiDetailNo, "7");
  EXPECT_EQ((*rows)[1].position, "3");
  EXPECT_EQ((*rows)[2].itemName, "数量");

  t_->Exec(insert + "('E', '0901', 'BP', 1, 0, NULL, 1, NULL, NULL, 'X', 4, 0, NULL, 0)");
  EXPECT_THROW(LoadLayout(t_->Db(), 'E', "0901", "BP"), std::runtime_error);
  t_->Exec(insert + "('E', '0902', 'BP', 1, 0, 0, 1, NULL, NULL, NULL, 4, 0, NULL, 0)");
  EXPECT_THROW(LoadLayout(t_->Db(), 'E', "0902", "BP"), std::runtime_error);
}

TEST_P(DefinitionsDbTest, ValuesAreBoundNotSpliced) {
  t_->LoadDemoData();
  EXPECT_FALSE(LoadMessageGroupInfo(t_->Db(), "M1          ' OR '1'='1", "ASM001      ", "0100"));
  EXPECT_FALSE(LoadLayout(t_->Db(), 'E', "0100' OR 'x'='x", "JAORD100"));
}

INSTANTIATE_TEST_SUITE_P(Db, DefinitionsDbTest, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

}  // namespace
}  // namespace edi::cii
