// An XML center in the real conversion stage, on the real database: the run's CII file, one
// numbered document per message group, the ".XML" send file and history row "33".
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Cp932.h"
#include "run/ConversionStep.h"
#include "testsupport/SiteTest.h"

namespace edi::run {
namespace {

void Definitions(edi::test::TestDatabase& db, const std::string& infoKind, const std::string& charset) {
  db.Exec(
      "INSERT INTO FL1916メッセージグループ情報マスタ (相手先コード, 自社コード, 情報区分, BPID, 運用モード, "
      "発信VANコード, 発信センターコード, 発信者コード, 受信VANコード, 受信センターコード, 受信者コード, "
      "交換参照番号, シンタックスIDバージョン, 格納モード, \"8ビット文字コード\", \"16ビット文字コード\", 短縮表示, "
      "発信VANコード管理機関コード, 発信センターコード管理機関コード, 発信者コード管理機関コード, "
      "受信VANコード管理機関コード, 受信センターコード管理機関コード, 受信者コード管理機関コード) VALUES "
      "('PARTNER01   ', 'OWN001      ', '" +
      infoKind +
      "', 'BPXML001', '1', 'VAN', 'SCENTER', 'SENDER', "
      "'RVAN', 'RCENTER', 'RECEIVER', '0000000001', 'CII300', 'M', 'S', 'M', '0', '001', '001', '001', "
      "'002', '002', '002')");
  db.Exec(
      "INSERT INTO FL1902フォーマット情報マスタ (情報区分コード, BPID, 様式識別, シンタックスIDバージョン, "
      "格納モード, \"1バイト文字集合\", \"2バイト文字集合\", ローカル形式, XML文字コード) VALUES ('" +
      infoKind + "', 'BPXML001', 'F', 'CII300', 'M', 'M', 'M', 'L', '" + charset + "')");
  // EDI layout: item 1 (X), a group of two repetitions with item 10 (K); local layout alike.
  const char* rows[] = {
      "('E', '%s', 'BPXML001', 1, 0, 0, 1, NULL, '品番', 'X', 10, 0, '0', 0)",
      "('E', '%s', 'BPXML001', 2, 0, 0, 0, NULL, '明細', 'M', 0, 0, '5', 2)",
      "('E', '%s', 'BPXML001', 3, 0, 1, 10, NULL, '品名', 'K', 6, 0, '0', 0)",
      "('L', '%s', 'BPXML001', 1, 1, 0, 0, '1', '品番', 'X', 10, 0, '0', 0)",
      "('L', '%s', 'BPXML001', 2, 0, 0, 0, NULL, '明細', 'M', 0, 0, '0', 2)",
      "('L', '%s', 'BPXML001', 3, 3, 1, 0, '11', '品名', 'K', 6, 0, '0', 0)",
  };
  for (const char* r : rows) {
    char values[512];
    std::snprintf(values, sizeof values, r, infoKind.c_str());
    db.Exec(std::string("INSERT INTO FL1903レコードフォーマット情報マスタ (フォーマット種別, 情報区分コード, BPID, "
                        "項目通番, 対応項目通番, レベル番号, 項目№, 項目位置, 項目名称, 属性, 長さ, 小数部長さ, "
                        "マルチ明細番号, 繰返し数) VALUES ") +
            values);
  }
}

class ConversionStageXml : public edi::test::SiteTest {
 protected:
  // The stage for the center, on the run value the batch run would build.
  ResultCode Convert(const std::string& center, std::int32_t serial) {
    run::RunServices services = Services();
    app::RunContext run =
        app::MakeRunContext(serial, center, state_.config.paths, app::LoadControlRow(*state_.db, center));
    return run::ConversionStep(run, services).code;
  }
  // A file of the out folder.
  std::string Out(const std::string& name) const { return site_.File("out/" + name); }
};

TEST_P(ConversionStageXml, WritesTheCiiFileEveryGroupsDocumentAndTheSendFile) {
  // The demo's center C04 has data format "X".
  Definitions(site_.Database(), "0100", "M");
  Definitions(site_.Database(), "0200", "U");
  const std::string stem = "00000042_SND_C04_________";
  auto key = [](const std::string& kind, const std::string& tag) {
    return tag + kind + "XXXXXXOWN001      PARTNER01   ";
  };
  // Two local files; the first holds two groups (keys A, B), so the run has three groups.
  edi::test::WriteFileBytes(Out(stem + "0100.LOC"),
                            ToSjis(key("0100", "HDRA1") + "PART-1    部品Ａ部品Ｂ\r\n" + key("0100", "HDRA1") +
                                   "PART-2    部品Ｃ      \r\n" + key("0200", "HDRB1") + "PART-3    ねじ  \r\n")
                                .bytes);
  edi::test::WriteFileBytes(Out(stem + "0200.LOC"), ToSjis(key("0200", "HDRC1") + "PART-4    ①～  \r\n").bytes);

  EXPECT_EQ(Convert("C04", 42), kResultOk);

  std::string cii = edi::test::ReadFileBytes(Out(stem + ".CII"));
  ASSERT_FALSE(cii.empty());
  EXPECT_EQ(cii.size() % 251, 0u);
  for (const char* doc : {"0001.XML", "0002.XML", "0003.XML", ".XML"}) {
    EXPECT_TRUE(std::filesystem::exists(Out(stem + doc))) << doc;
  }
  EXPECT_FALSE(std::filesystem::exists(Out(stem + "0004.XML")));
  std::string first = edi::test::ReadFileBytes(Out(stem + ".XML"));
  EXPECT_EQ(first, edi::test::ReadFileBytes(Out(stem + "0001.XML")));
  std::string firstText = FromSjis(first);
  EXPECT_NE(firstText.find("<CII-BPXML0010100-V10>"), std::string::npos);
  EXPECT_NE(firstText.find("<JPM5R>\r\n    <JP00010>部品Ｃ</JP00010>"), std::string::npos) << firstText;
  EXPECT_NE(firstText.find("<JPTRM SEQ=\"2\">"), std::string::npos);
  // The groups of 情報区分 0200 are UTF-16 documents, the last from the second local file.
  std::string third = edi::test::ReadFileBytes(Out(stem + "0003.XML"));
  EXPECT_EQ(third.substr(0, 2), "\xFF\xFE");

  // History: one "32" row per local file, then "33" naming the send file.
  db::ResultSet rows = site_.Db().OpenReadOnly(
      "SELECT 処理種別, ファイル名, 終了コード FROM FL1102処理履歴ファイル WHERE 通番 = ? ORDER BY 枝番",
      {std::int64_t{42}});
  std::vector<std::string> kinds, names;
  for (; !rows.AtEnd(); rows.MoveNext()) {
    kinds.push_back(rows.Get("処理種別").value_or(""));
    names.push_back(rows.Get("ファイル名").value_or(""));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"32", "32", "33"}));
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[2], Out(stem + ".XML"));
  std::string log = edi::test::ReadFileBytes(state_.where.ErrorLogPath());
  EXPECT_NE(log.find("0000--K408385 start--00000042"), std::string::npos);
  for (std::size_t at = 0; at < log.size(); at = log.find("\r\n", at) + 2) {
    EXPECT_EQ(log.substr(at, 4), "0000") << log;  // start lines only, no error lines
  }
}

TEST_P(ConversionStageXml, AnXmlFormThatFailsFailsTheStageInsteadOfSendingNothing) {
  Definitions(site_.Database(), "0100", "Z");  // no such XML文字コード: the group gets no document
  const std::string stem = "00000043_SND_C04_________";
  edi::test::WriteFileBytes(Out(stem + "0100.LOC"),
                            ToSjis("HDRA10100XXXXXXOWN001      PARTNER01   PART-1    部品Ａ\r\n").bytes);

  EXPECT_EQ(Convert("C04", 43), kConversionFailed);

  EXPECT_FALSE(edi::test::ReadFileBytes(Out(stem + ".CII")).empty());
  EXPECT_FALSE(std::filesystem::exists(Out(stem + ".XML")));
  db::ResultSet rows = site_.Db().OpenReadOnly(
      "SELECT 処理種別, 終了コード FROM FL1102処理履歴ファイル WHERE 通番 = ? ORDER BY 枝番", {std::int64_t{43}});
  std::vector<std::string> rowsSeen;
  for (; !rows.AtEnd(); rows.MoveNext()) {
    rowsSeen.push_back(rows.Get("処理種別").value_or("") + "/" + rows.Get("終了コード").value_or(""));
  }
  EXPECT_EQ(rowsSeen, (std::vector<std::string>{"32/0000", "33/0011"}));
}

EDI_SITE_TEST_BACKENDS(ConversionStageXml);

}  // namespace
}  // namespace edi::run
