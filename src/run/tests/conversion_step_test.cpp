// The conversion stage on the real database and files: names, branches, results.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/AppState.h"
#include "app/RunContext.h"
#include "app/RunFileNames.h"
#include "cii/CiiFormat.h"
#include "run/ConversionStep.h"
#include "db/History.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"
#include "transport/tests/RecordingOperator.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;

std::string B(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}
std::string El(int tag, const std::string& value) { return B({tag, static_cast<int>(value.size())}) + value; }

std::string DemoLocal(const std::string& name) {
  const char* data = std::getenv("EDI_TEST_DATA");  // <source>/tests/data
  if (!data) throw std::runtime_error("EDI_TEST_DATA is not set");
  fs::path base = fs::path(data).parent_path().parent_path();
  return edi::test::ReadFileBytes((base / "demo" / "local" / name).string());
}

// Splits a CII file into its blocks: 251 bytes, or up to 32001 in groups of storage mode "S".
std::vector<std::string> SplitBlocks(const std::string& file) {
  std::vector<std::string> blocks;
  char mode = 'M';
  std::size_t pos = 0;
  while (pos < file.size()) {
    std::size_t size = cii::kBlockSize;
    if (file[pos] == '0' && file[pos + 1] == 'C') mode = file[pos + 148];
    if (file[pos] != '0' && mode == 'S') {
      // A message of mode "S": the last block ends at its end marker.
      std::size_t len = static_cast<unsigned char>(file[pos + 7]) << 8 | static_cast<unsigned char>(file[pos + 8]);
      size = 1 + len;
    }
    blocks.push_back(file.substr(pos, size));
    pos += size;
  }
  return blocks;
}

class ConversionStepTest : public testing::TestWithParam<edi::test::Backend> {
 protected:
  void SetUp() override {
    t_ = edi::test::TestDatabase::Create(GetParam());
    t_->LoadDemoData();
    state_.Db = t_->OpenConnection();
    state_.Where.ExeFolder = dir_.path().string();
    fs::create_directories(dir_.path() / "out");
    state_.Config.Paths.OutFolder = dir_.Folder() + "out/";
    db::History history(*state_.Db);
    db::RunRequest run{"S", "1", "02", "C01", 0, {}};
    ASSERT_EQ(history.OpenRun(run), kResultOk);
    serial_ = run.serial;
  }

  std::string LocalName(const std::string& center, const std::string& suffix) {
    return app::MakeRunContext(serial_, center, {}).FileName(suffix);
  }
  // The stage for the center, on the run value the batch run would build.
  ResultCode Convert(const std::string& center) {
    RunServices services{*state_.Db, ui_, state_.Config, state_.Where.ErrorLogPath()};
    return ConversionStep(app::MakeRunContext(serial_, center, state_.Config.Paths, app::LoadControlRow(*state_.Db, center)),
                          services)
        .code;
  }
  void PutLocal(const std::string& center, const std::string& info, const std::string& bytes) {
    edi::test::WriteFileBytes(state_.Config.Paths.OutFolder + LocalName(center, info + ".LOC"), bytes);
  }
  std::string Log() { return edi::test::ReadFileBytes(state_.Where.ErrorLogPath()); }

  struct HistoryRow {
    std::string kind, end, detail, bpid, info, storage, file;
  };
  std::vector<HistoryRow> Branches() {
    std::vector<HistoryRow> rows;
    db::ResultSet rs = t_->Db().OpenReadOnly(
        "SELECT * FROM FL1102処理履歴ファイル WHERE 通番 = ? AND 枝番 > 0 ORDER BY 枝番", {std::int64_t{serial_}});
    for (; !rs.AtEnd(); rs.MoveNext()) {
      auto get = [&](const char* c) { return db::NullDefault(rs.Get(c), std::string()); };
      rows.push_back({get("処理種別"), get("終了コード"), get("詳細コード"), get("BPID"), get("取引情報区分"),
                      get("格納モード"), get("ファイル名")});
    }
    return rows;
  }

  std::unique_ptr<edi::test::TestDatabase> t_;
  edi::test::TempDir dir_;
  app::AppState state_;
  edi::test::RecordingOperator ui_;
  std::int32_t serial_ = 0;
};

TEST_P(ConversionStepTest, TwoLocalFilesIntoOneCiiFile) {
  PutLocal("C01", "0100", DemoLocal("C01_0100.LOC"));
  PutLocal("C01", "0200", DemoLocal("C01_0200.LOC"));
  EXPECT_EQ(Convert("C01"), kResultOk);

  std::string cii = edi::test::ReadFileBytes(state_.Config.Paths.OutFolder + LocalName("C01", ".CII"));
  std::vector<std::string> blocks = SplitBlocks(cii);
  std::string kinds;
  for (const std::string& b : blocks) kinds += b.substr(0, 2) + " ";
  // 0100: groups ORD01 (two messages) and ORD02 (one); 0200: SHP01 (two messages, mode S).
  EXPECT_EQ(kinds, "0C 9D 9D 0E 0C 9D 0E 0C 9D 9D 0E ");
  EXPECT_EQ(blocks[3].substr(0, 7), "0E00002");
  EXPECT_EQ(blocks[7][148], 'S');
  EXPECT_EQ(blocks[7].substr(75, 8), "JASHP200");
  EXPECT_LT(blocks[8].size(), cii::kBlockSize);  // mode "S": the message's only block is not padded
  EXPECT_EQ(static_cast<unsigned char>(blocks[8].back()), cii::kMessageEnd);

  // The first order, byte by byte: its group of three repetitions holds a nested group in each,
  // and the item 250 switches to extended tags.
  std::string body = El(1, "POC01001") + El(2, "20240115") + El(3, ToSjis("ブレーキパッド").bytes) + El(4, "12") +
                     El(5, "12550") + B({0xFA}) + El(10, "BP-1001") + El(11, "10") + B({0xFA}) + El(12, "20240120") +
                     B({0xFB}) + El(12, "20240125") + B({0xFC, 0xFB}) + El(10, "BP-1002") + El(11, "2") + B({0xFA}) +
                     El(12, "20240201") + B({0xFC, 0xFB, 0xFA, 0xFC, 0xFC, 0xF0, 0x00, 0xFA, 0x06}) + "URGENT";
  std::string message;
  cii::AppendMessage(message, 1, body, 'M');
  EXPECT_EQ(blocks[1], message);

  std::vector<HistoryRow> rows = Branches();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].kind, "32");
  EXPECT_EQ(rows[0].end, "0000");
  EXPECT_EQ(rows[0].detail, "0000");
  EXPECT_EQ(rows[0].bpid, "JAORD100");
  EXPECT_EQ(rows[0].info, "0100");
  EXPECT_EQ(rows[0].storage, "M");
  EXPECT_EQ(rows[0].file, dir_.Folder() + "out/" + LocalName("C01", "0100.LOC"));
  EXPECT_EQ(rows[1].bpid, "JASHP200");
  EXPECT_EQ(rows[1].info, "0200");
  EXPECT_EQ(rows[1].storage, "S");

  std::string line = "0000--K408395 start--" + app::SerialText(serial_) +
                     "  \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\r\n";
  EXPECT_TRUE(std::regex_match(Log(), std::regex(line + line))) << Log();
}

TEST_P(ConversionStepTest, ResultFollowsTheLastFile) {
  std::string good = DemoLocal("C01_0100.LOC");
  std::string unknownKind = std::regex_replace(good, std::regex("ORD010100"), "ORD010300");
  // First file fails (no group information for 0300), the last succeeds: the stage succeeds.
  PutLocal("C01", "0000", unknownKind);
  PutLocal("C01", "0100", good);
  EXPECT_EQ(Convert("C01"), kResultOk);
  std::vector<HistoryRow> rows = Branches();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].end, "0001");
  EXPECT_EQ(rows[0].detail, "0001");
  EXPECT_EQ(rows[1].end, "0000");
  EXPECT_NE(Log().find("\r\n0001\r\n"), std::string::npos);

  // A last file that fails turns the stage into 7200; its row keeps the detailed code.
  PutLocal("C01", "0900", unknownKind);
  EXPECT_EQ(Convert("C01"), kConversionFailed);
  EXPECT_EQ(Branches().back().detail, "0001");
}

TEST_P(ConversionStepTest, FailuresWithoutACodeBecome9999) {
  t_->Exec("UPDATE FL1916メッセージグループ情報マスタ SET 交換参照番号 = NULL WHERE 情報区分 = '0200'");
  PutLocal("C01", "0200", DemoLocal("C01_0200.LOC"));
  EXPECT_EQ(Convert("C01"), kConversionFailed);
  EXPECT_EQ(Branches().at(0).detail, "9999");
  EXPECT_NE(Log().find(ToSjis("\r\n9999null value in message group master column 交換参照番号\r\n").bytes), std::string::npos)
      << Log();
}

TEST_P(ConversionStepTest, NoFilesNoCenterAndNames) {
  EXPECT_EQ(Convert("C01"), kConversionFailed);
  EXPECT_TRUE(Branches().empty());
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Convert("NOSUCH"), kResultFailure);

  // A long center code is cut to twelve characters in the names; the unnumbered 9001 file of the
  // center gets the run's name first.
  t_->Exec("INSERT INTO FL1903EDI制御マスタ (センターコード, 相手先種別, 送受信データ形式) VALUES ('C01LONGCENTER9', '1', 'C')");
  std::string padded = app::PaddedCenterCode("C01LONGCENTER9");
  ASSERT_EQ(padded, "C01LONGCENTE");
  edi::test::WriteFileBytes(state_.Config.Paths.OutFolder + "SND_" + padded + "9001.LOC", DemoLocal("C01_0100.LOC"));
  EXPECT_EQ(Convert("C01LONGCENTER9"), kResultOk);
  EXPECT_TRUE(fs::exists(state_.Config.Paths.OutFolder + app::SerialText(serial_) + "_SND_C01LONGCENTE9001.LOC"));
  EXPECT_TRUE(fs::exists(state_.Config.Paths.OutFolder + app::SerialText(serial_) + "_SND_C01LONGCENTE.CII"));
  // Converting the same serial again appends; the CII file of the first pass is not taken as input.
  EXPECT_EQ(Convert("C01LONGCENTER9"), kResultOk);
  EXPECT_EQ(Branches().size(), 2u);
}

TEST_P(ConversionStepTest, XmlCenterWritesUnderTheXmlName) {
  PutLocal("C04", "0100", DemoLocal("C04_0100.LOC"));
  EXPECT_EQ(Convert("C04"), kResultOk);
  std::string xmlName = state_.Config.Paths.OutFolder + LocalName("C04", ".XML");
  EXPECT_TRUE(fs::exists(xmlName));
  std::vector<HistoryRow> rows = Branches();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].kind, "33");
  EXPECT_EQ(rows[1].file, xmlName);
}

INSTANTIATE_TEST_SUITE_P(Db, ConversionStepTest, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

}  // namespace
}  // namespace edi::run
