// The conversion stage on the real database and files: names, branches, results.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "app/RunFileNames.h"
#include "cii/CiiFormat.h"
#include "db/History.h"
#include "run/ConversionStep.h"
#include "testsupport/SiteTest.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;

std::string B(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}
std::string El(int tag, const std::string& value) { return B({tag, static_cast<int>(value.size())}) + value; }

std::string DemoLocal(const std::string& name) { return edi::test::ReadFileBytes(edi::test::DemoLocalPath(name)); }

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

class ConversionStepTest : public edi::test::SiteTest {
 protected:
  void SetUp() override {
    db::History history(*state_.db);
    db::RunRequest run;
    run.centerCode = "C01";
    Result<std::int32_t> serial = history.OpenRun(run);
    ASSERT_TRUE(serial.Ok());
    serial_ = *serial;
  }

  std::string LocalName(const std::string& center, const std::string& suffix) {
    return app::MakeRunContext(serial_, center, {}).FileName(suffix);
  }
  // The stage for the center, on the run value the batch run would build.
  ResultCode Convert(const std::string& center) {
    RunServices services = Services();
    return ConversionStep(
               app::MakeRunContext(serial_, center, state_.config.paths, app::LoadControlRow(*state_.db, center)),
               services)
        .code;
  }
  void PutLocal(const std::string& center, const std::string& info, const std::string& bytes) {
    edi::test::WriteFileBytes(state_.config.paths.outFolder + LocalName(center, info + ".LOC"), bytes);
  }
  std::string Log() { return edi::test::ReadFileBytes(state_.where.ErrorLogPath()); }

  struct HistoryRow {
    std::string kind, end, detail, bpid, info, storage, file;
  };
  std::vector<HistoryRow> Branches() {
    std::vector<HistoryRow> rows;
    db::ResultSet rs = site_.Db().OpenReadOnly(
        "SELECT * FROM FL1102処理履歴ファイル WHERE 通番 = ? AND 枝番 > 0 ORDER BY 枝番", {std::int64_t{serial_}});
    for (; !rs.AtEnd(); rs.MoveNext()) {
      auto get = [&](const char* c) { return db::NullDefault(rs.Get(c), std::string()); };
      rows.push_back({get("処理種別"), get("終了コード"), get("詳細コード"), get("BPID"), get("取引情報区分"),
                      get("格納モード"), get("ファイル名")});
    }
    return rows;
  }

  std::int32_t serial_ = 0;
};

TEST_P(ConversionStepTest, TwoLocalFilesIntoOneCiiFile) {
  PutLocal("C01", "0100", DemoLocal("C01_0100.LOC"));
  PutLocal("C01", "0200", DemoLocal("C01_0200.LOC"));
  EXPECT_EQ(Convert("C01"), kResultOk);

  std::string cii = edi::test::ReadFileBytes(state_.config.paths.outFolder + LocalName("C01", ".CII"));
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
  EXPECT_EQ(rows[0].file, site_.Folder() + "out/" + LocalName("C01", "0100.LOC"));
  EXPECT_EQ(rows[1].bpid, "JASHP200");
  EXPECT_EQ(rows[1].info, "0200");
  EXPECT_EQ(rows[1].storage, "S");

  std::string line =
      "0000--K408395 start--" + app::SerialText(serial_) + "  \\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}\r\n";
  EXPECT_TRUE(std::regex_match(Log(), std::regex(line + line))) << Log();
}

// Files of the out folder other than the run's local files.
std::vector<std::string> OtherFiles(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string name = e.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != ".LOC") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(ConversionStepTest, TheFirstFailedFileFailsTheStageAndLeavesNoCii) {
  std::string good = DemoLocal("C01_0100.LOC");
  std::string unknownKind = std::regex_replace(good, std::regex("ORD010100"), "ORD010300");
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, std::string>> files;  // information code, bytes
    std::vector<std::string> ends;                           // each file's end code
  };
  for (const Case& c : {
           Case{"the first fails, the last converts", {{"0000", unknownKind}, {"0100", good}}, {"0001", "0000"}},
           Case{"the first converts, the last fails", {{"0100", good}, {"0900", unknownKind}}, {"0000", "0001"}},
       }) {
    SCOPED_TRACE(c.what);
    site_.Database().Exec("DELETE FROM FL1102処理履歴ファイル WHERE 枝番 > 0");
    fs::remove_all(state_.config.paths.outFolder);
    fs::create_directories(state_.config.paths.outFolder);
    for (const auto& [code, bytes] : c.files) PutLocal("C01", code, bytes);
    EXPECT_EQ(Convert("C01"), kConversionFailed);
    std::vector<HistoryRow> rows = Branches();
    ASSERT_EQ(rows.size(), c.ends.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].end, c.ends[i]) << i;
      EXPECT_EQ(rows[i].detail, c.ends[i]) << i;
    }
    // Neither the CII file nor a part of it is left for the send stage or a later look.
    EXPECT_EQ(OtherFiles(state_.config.paths.outFolder), std::vector<std::string>{});
  }
  EXPECT_NE(Log().find("\r\n0001\r\n"), std::string::npos);
}

// A CII file of the run's name left by a run that was killed (whose serial came round again
// after its rows were deleted) is replaced, never appended to; the new file has the mode the
// umask gives, as partners' pick-up programs may run as another user.
TEST_P(ConversionStepTest, ALeftoverCiiFileIsReplacedAndTheNewOneIsReadableByOthers) {
  const std::string cii = state_.config.paths.outFolder + LocalName("C01", ".CII");
  edi::test::WriteFileBytes(cii, "half a group of a killed run");
  PutLocal("C01", "0100", DemoLocal("C01_0100.LOC"));
  const mode_t old = umask(022);
  ResultCode result = Convert("C01");
  umask(old);
  EXPECT_EQ(result, kResultOk);
  const std::string bytes = edi::test::ReadFileBytes(cii);
  EXPECT_EQ(bytes.substr(0, 2), "0C");
  EXPECT_EQ(bytes.find("killed run"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(cii.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(OtherFiles(state_.config.paths.outFolder), std::vector<std::string>{LocalName("C01", ".CII")});
}

TEST_P(ConversionStepTest, AStopEndsTheStageBetweenFiles) {
  PutLocal("C01", "0100", DemoLocal("C01_0100.LOC"));
  PutLocal("C01", "0200", DemoLocal("C01_0200.LOC"));
  int asked = 0;
  RunServices services = Services();
  services.stopRequested = [&] { return ++asked > 1; };  // after the first file
  Outcome outcome = ConversionStep(
      app::MakeRunContext(serial_, "C01", state_.config.paths, app::LoadControlRow(*state_.db, "C01")), services);
  EXPECT_EQ(outcome.code, kRunStopped);
  EXPECT_EQ(Branches().size(), 1u);
  EXPECT_EQ(OtherFiles(state_.config.paths.outFolder), std::vector<std::string>{});
}

TEST_P(ConversionStepTest, FailuresWithoutACodeBecome9999) {
  site_.Database().Exec("UPDATE FL1916メッセージグループ情報マスタ SET 交換参照番号 = NULL WHERE 情報区分 = '0200'");
  PutLocal("C01", "0200", DemoLocal("C01_0200.LOC"));
  EXPECT_EQ(Convert("C01"), kConversionFailed);
  EXPECT_EQ(Branches().at(0).detail, "9999");
  EXPECT_NE(Log().find(ToSjis("\r\n9999null value in message group master column 交換参照番号\r\n").bytes),
            std::string::npos)
      << Log();
}

TEST_P(ConversionStepTest, NoFilesNoCenterAndNames) {
  EXPECT_EQ(Convert("C01"), kConversionFailed);
  EXPECT_TRUE(Branches().empty());
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Convert("NOSUCH"), kResultFailure);

  // A long center code is cut to twelve characters in the names; the unnumbered 9001 file of the
  // center gets the run's name first.
  site_.Database().Exec(
      "INSERT INTO FL1903EDI制御マスタ (センターコード, 相手先種別, 送受信データ形式) VALUES ('C01LONGCENTER9', '1', "
      "'C')");
  std::string padded = app::PaddedCenterCode("C01LONGCENTER9");
  ASSERT_EQ(padded, "C01LONGCENTE");
  edi::test::WriteFileBytes(state_.config.paths.outFolder + "SND_" + padded + "9001.LOC", DemoLocal("C01_0100.LOC"));
  EXPECT_EQ(Convert("C01LONGCENTER9"), kResultOk);
  EXPECT_TRUE(fs::exists(state_.config.paths.outFolder + app::SerialText(serial_) + "_SND_C01LONGCENTE9001.LOC"));
  EXPECT_TRUE(fs::exists(state_.config.paths.outFolder + app::SerialText(serial_) + "_SND_C01LONGCENTE.CII"));
  // Converting the same serial again replaces the CII file of the first pass, which is no input.
  const std::string cii = state_.config.paths.outFolder + app::SerialText(serial_) + "_SND_C01LONGCENTE.CII";
  const auto size = fs::file_size(cii);
  EXPECT_EQ(Convert("C01LONGCENTER9"), kResultOk);
  EXPECT_EQ(Branches().size(), 2u);
  EXPECT_EQ(fs::file_size(cii), size);
}

TEST_P(ConversionStepTest, XmlCenterWritesUnderTheXmlName) {
  PutLocal("C04", "0100", DemoLocal("C04_0100.LOC"));
  const mode_t old = umask(022);
  ResultCode result = Convert("C04");
  umask(old);
  EXPECT_EQ(result, kResultOk);
  std::string xmlName = state_.config.paths.outFolder + LocalName("C04", ".XML");
  EXPECT_TRUE(fs::exists(xmlName));
  // Every output file has the umask's mode, the XML documents as the CII file.
  for (const std::string& name : OtherFiles(state_.config.paths.outFolder)) {
    struct stat st {};
    ASSERT_EQ(stat((state_.config.paths.outFolder + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
  }
  EXPECT_EQ(OtherFiles(state_.config.paths.outFolder),
            (std::vector<std::string>{LocalName("C04", ".CII"), LocalName("C04", ".XML"), LocalName("C04", "0001.XML"),
                                      LocalName("C04", "0002.XML")}));
  std::vector<HistoryRow> rows = Branches();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].kind, "33");
  EXPECT_EQ(rows[1].file, xmlName);
}

EDI_SITE_TEST_BACKENDS(ConversionStepTest);

}  // namespace
}  // namespace edi::run
