// edi prune and [ARCHIVE] KeepDays end to end: runs of the demo centers by edi run, some of them
// made old; exactly the old ended runs' files leave the work, archive, command and status folders,
// an open run's and the newer runs' stay, the history stays, and a resend of a pruned run says why
// it cannot be.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/RunFileNames.h"
#include "cli/tests/CliTest.h"
#include "run/tests/DemoRunFixture.h"
#include "testsupport/EdiTool.h"

namespace edi::test {
namespace {

namespace fs = std::filesystem;

class PruneCommand : public DemoRunTest {
 protected:
  Ran Edi(const std::vector<std::string>& args) {
    ScopedEnv base("EDI_BASE", tmp_.path().string());
    return RunEdi(args, outputs_);
  }
  // The run's start moved back to a day long ago.
  void MakeOld(int serial) {
    database_->Db().ExecuteSql("UPDATE FL1102処理履歴ファイル SET 処理開始日付 = '2020/01/06' WHERE 通番 = ?",
                               {std::int64_t{serial}});
  }
  // The names in the run's folders that begin with the serial (or "EDI" and the serial).
  std::vector<std::string> FilesOf(int serial) {
    const std::string stem = app::SerialText(serial);
    std::vector<std::string> found;
    for (const char* folder : {"out", "old", "pr", "mgst"}) {
      for (const auto& e : fs::directory_iterator(tmp_.File(folder))) {
        const std::string name = e.path().filename().string();
        if (name.rfind(stem, 0) == 0 || name.rfind("EDI" + stem, 0) == 0) found.push_back(folder + ("/" + name));
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  std::map<std::string, std::string> Folders() {
    std::map<std::string, std::string> all;
    for (const char* folder : {"out", "old", "pr", "mgst"}) {
      for (auto& [name, state] : FolderState(tmp_.File(folder))) all[std::string(folder) + "/" + name] = state;
    }
    return all;
  }

  TempDir outputs_;
};

TEST_P(PruneCommand, RemovesExactlyTheOldRunsFiles) {
  WriteDemoSettings({});
  ASSERT_EQ(Edi({"run", "C01", "C03"}).status, 0);  // serials 1 and 2
  const std::vector<std::string> first = FilesOf(1), second = FilesOf(2);
  ASSERT_FALSE(first.empty());
  for (const char* folder : {"out/", "old/", "pr/EDI", "mgst/"}) {
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const std::string& f) { return f.rfind(folder, 0) == 0; }))
        << folder;
  }
  MakeOld(1);
  // An old run that never ended, with a file of its own, and files that belong to no run.
  database_->Exec(
      "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, 処理種別, 処理開始日付, センターコード) VALUES (3, 0, '02', "
      "'2020/01/06', 'C05')");
  WriteFileBytes(tmp_.File("out/00000003_SND_C05_________0100.LOC"), "open");
  WriteFileBytes(tmp_.File("out/notes.txt"), "mine");
  const auto history = [&] { return std::make_pair(History(1), History(2)); };
  const auto rowsBefore = history();

  const auto before = Folders();
  Ran dry = Edi({"prune", "--older-than", "30", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(Folders(), before);
  for (const std::string& f : first)
    EXPECT_NE(dry.out.find("would remove " + tmp_.File(f) + "\n"), std::string::npos) << f;

  Ran pruned = Edi({"prune", "--older-than", "30"});
  EXPECT_EQ(pruned.status, 0) << pruned.err;
  EXPECT_TRUE(FilesOf(1).empty()) << pruned.out;
  EXPECT_EQ(FilesOf(2), second);
  EXPECT_TRUE(fs::exists(tmp_.File("out/00000003_SND_C05_________0100.LOC")));
  EXPECT_TRUE(fs::exists(tmp_.File("out/notes.txt")));
  for (const std::string& f : first)
    EXPECT_NE(pruned.out.find("removed " + tmp_.File(f) + "\n"), std::string::npos) << f;
  EXPECT_NE(pruned.out.find(std::to_string(first.size()) + " file(s) of 1 run(s) started before "), std::string::npos)
      << pruned.out;
  EXPECT_EQ(history(), rowsBefore);
  EXPECT_TRUE(std::regex_search(
      ReadFileBytes(tmp_.File("OPERATION.LOG")),
      std::regex("\t00000001\tC01\tprune\t\tremoved " + std::to_string(first.size()) + " file\\(s\\) of the run")));

  // The run's story tells of it, on any machine of the site.
  const Ran story = Edi({"history", "1"});
  EXPECT_NE(story.out.find("C01  prune  removed " + std::to_string(first.size()) + " file(s)"), std::string::npos)
      << story.out;

  // Once is enough; a resend of the run says why it cannot be.
  EXPECT_NE(Edi({"prune", "--older-than", "30"}).out.find("0 file(s) of 0 run(s)"), std::string::npos);
  Ran resend = Edi({"resend", "1"});
  EXPECT_EQ(resend.status, 1);
  EXPECT_NE(resend.err.find("refused (5310): run 00000001's files were removed by edi prune ("), std::string::npos)
      << resend.err;

  // Without --older-than and [ARCHIVE] KeepDays there is no age to go by.
  EXPECT_EQ(Edi({"prune"}).status, 2);
}

// [ARCHIVE] KeepDays: after each batch the files of the runs older than that are removed.
TEST_P(PruneCommand, KeepDaysPrunesAfterEachBatch) {
  WriteDemoSettings({});
  ASSERT_EQ(Edi({"run", "C01", "C03"}).status, 0);
  const std::vector<std::string> second = FilesOf(2);
  MakeOld(1);
  WriteFileBytes(state_.Where.SettingsPath(),
                 ReadFileBytes(state_.Where.SettingsPath()) + "[ARCHIVE]\r\nKeepDays=30\r\n");
  Ran ran = Edi({"run", "C03"});  // serial 3
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(FilesOf(1).empty());
  EXPECT_EQ(FilesOf(2), second);
  EXPECT_FALSE(FilesOf(3).empty());
  EXPECT_NE(ran.err.find("\t00000001\tC01\tprune\t\tremoved "), std::string::npos) << ran.err;
}

INSTANTIATE_TEST_SUITE_P(Db, PruneCommand, testing::ValuesIn(AvailableBackends()), BackendParamName());

}  // namespace
}  // namespace edi::test
