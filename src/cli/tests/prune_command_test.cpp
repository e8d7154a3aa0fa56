// edi prune and [ARCHIVE] KeepDays end to end: runs of the demo centers by edi run, some of them
// made old; exactly the old ended runs' files leave the work, archive, command and status folders,
// an open run's and the newer runs' stay, the history stays, and a resend of a pruned run says why
// it cannot be.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/RunFileNames.h"
#include "testsupport/SiteTest.h"

namespace edi::test {
namespace {

namespace fs = std::filesystem;

class PruneCommand : public SiteTest {
 protected:
  // The run's start moved back to a day long ago.
  void MakeOld(int serial) {
    site_.Db().ExecuteSql("UPDATE FL1102処理履歴ファイル SET 処理開始日付 = '2020/01/06' WHERE 通番 = ?",
                          {std::int64_t{serial}});
  }
  // The names in the run's folders that begin with the serial (or "EDI" and the serial).
  std::vector<std::string> FilesOf(int serial) {
    const std::string stem = app::SerialText(serial);
    std::vector<std::string> found;
    for (const char* folder : {"out", "old", "pr", "mgst"}) {
      for (const auto& e : fs::directory_iterator(site_.File(folder))) {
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
      for (auto& [name, state] : FolderState(site_.File(folder))) all[std::string(folder) + "/" + name] = state;
    }
    return all;
  }
};

TEST_P(PruneCommand, RemovesExactlyTheOldRunsFiles) {
  WriteSettings({});
  ASSERT_EQ(Edi({"run", "C01", "C03"}).exitCode, 0);  // serials 1 and 2
  const std::vector<std::string> first = FilesOf(1), second = FilesOf(2);
  ASSERT_FALSE(first.empty());
  for (const char* folder : {"out/", "old/", "pr/EDI", "mgst/"}) {
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [&](const std::string& f) { return f.rfind(folder, 0) == 0; }))
        << folder;
  }
  MakeOld(1);
  // An old run that never ended, with a file of its own, and files that belong to no run.
  site_.Database().Exec(
      "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, 処理種別, 処理開始日付, センターコード) VALUES (3, 0, '02', "
      "'2020/01/06', 'C05')");
  WriteFileBytes(site_.File("out/00000003_SND_C05_________0100.LOC"), "open");
  WriteFileBytes(site_.File("out/notes.txt"), "mine");
  const auto history = [&] { return std::make_pair(site_.History(1), site_.History(2)); };
  const auto rowsBefore = history();

  const auto before = Folders();
  ProgramRun dry = Edi({"prune", "--older-than", "30", "--dry-run"});
  EXPECT_EQ(dry.exitCode, 0) << dry.err;
  EXPECT_EQ(Folders(), before);
  for (const std::string& f : first)
    EXPECT_NE(dry.out.find("would remove " + site_.File(f) + "\n"), std::string::npos) << f;

  ProgramRun pruned = Edi({"prune", "--older-than", "30"});
  EXPECT_EQ(pruned.exitCode, 0) << pruned.err;
  EXPECT_TRUE(FilesOf(1).empty()) << pruned.out;
  EXPECT_EQ(FilesOf(2), second);
  EXPECT_TRUE(fs::exists(site_.File("out/00000003_SND_C05_________0100.LOC")));
  EXPECT_TRUE(fs::exists(site_.File("out/notes.txt")));
  for (const std::string& f : first)
    EXPECT_NE(pruned.out.find("removed " + site_.File(f) + "\n"), std::string::npos) << f;
  EXPECT_NE(pruned.out.find(std::to_string(first.size()) + " file(s) of 1 run(s) started before "), std::string::npos)
      << pruned.out;
  EXPECT_EQ(history(), rowsBefore);
  EXPECT_TRUE(std::regex_search(
      ReadFileBytes(site_.File("OPERATION.LOG")),
      std::regex("\t00000001\tC01\tprune\t\tremoved " + std::to_string(first.size()) + " file\\(s\\) of the run")));

  // The run's story tells of it, on any machine of the site.
  const ProgramRun story = Edi({"history", "1"});
  EXPECT_NE(story.out.find("C01  prune  removed " + std::to_string(first.size()) + " file(s)"), std::string::npos)
      << story.out;

  // Once is enough; a resend of the run says why it cannot be.
  EXPECT_NE(Edi({"prune", "--older-than", "30"}).out.find("0 file(s) of 0 run(s)"), std::string::npos);
  ProgramRun resend = Edi({"resend", "1"});
  EXPECT_EQ(resend.exitCode, 1);
  EXPECT_NE(resend.err.find("refused (5310): run 00000001's files were removed by edi prune ("), std::string::npos)
      << resend.err;

  // Without --older-than and [ARCHIVE] KeepDays there is no age to go by.
  EXPECT_EQ(Edi({"prune"}).exitCode, 2);
}

// [ARCHIVE] KeepDays: after each batch the files of the runs older than that are removed.
TEST_P(PruneCommand, KeepDaysPrunesAfterEachBatch) {
  WriteSettings({});
  ASSERT_EQ(Edi({"run", "C01", "C03"}).exitCode, 0);
  const std::vector<std::string> second = FilesOf(2);
  MakeOld(1);
  WriteFileBytes(site_.SettingsPath(), ReadFileBytes(site_.SettingsPath()) + "[ARCHIVE]\r\nKeepDays=30\r\n");
  ProgramRun ran = Edi({"run", "C03"});  // serial 3
  EXPECT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_TRUE(FilesOf(1).empty());
  EXPECT_EQ(FilesOf(2), second);
  EXPECT_FALSE(FilesOf(3).empty());
  EXPECT_NE(ran.err.find("\t00000001\tC01\tprune\t\tremoved "), std::string::npos) << ran.err;
}

INSTANTIATE_TEST_SUITE_P(Db, PruneCommand, testing::ValuesIn(AvailableBackends()), BackendParamName());

}  // namespace
}  // namespace edi::test
