// The `edi check-config` command, run as the operator runs it, against a real database.
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "app/Locations.h"
#include "app/Settings.h"
#include "platform/Cp932.h"
#include "platform/Process.h"
#include "testsupport/EdiTool.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"

namespace edi::app {
namespace {

class CheckConfig : public testing::TestWithParam<test::Backend> {
 protected:
  void SetUp() override {
    // The build folder's edi program: the test program lives in <build>/src/app.
    const char* build = std::getenv("EDI_BUILD_DIR");
    program_ = build && *build ? std::string(build) + "/src/cli/edi"
                               : app::ExecutableFolder() + "/../cli/edi";
    struct stat st {};
    if (stat(program_.c_str(), &st) != 0) GTEST_SKIP() << "no edi program at " << program_;
    db_ = test::TestDatabase::Create(GetParam());
    if (const char* old = std::getenv("EDI_BASE")) oldBase_ = old;
    setenv("EDI_BASE", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (oldBase_) {
      setenv("EDI_BASE", oldBase_->c_str(), 1);
    } else {
      unsetenv("EDI_BASE");
    }
  }

  // Runs the command with its output in a file; returns the exit status and the output.
  std::pair<int, std::string> Run() {
    std::string out = dir_.File("out.txt");
    auto outcome = platform::RunAndWait({"/bin/sh", "-c", "\"$0\" check-config > \"$1\" 2>&1",
                                         program_, out});
    EXPECT_TRUE(outcome.Ran()) << outcome.error;
    return {outcome.exitCode, test::ReadFileBytes(out)};
  }

  void WriteIni(const std::string& login) {
    const char* data = std::getenv("EDI_TEST_DATA");
    std::string settings =
        test::ReadFileBytes(std::string(data ? data : "tests/data") + "/settings/EDI.ini");
    ASSERT_FALSE(settings.empty());
    test::WriteFileBytes(dir_.File("EDI.ini"), settings + ToSjis(login).bytes);
  }

  std::string program_;
  std::unique_ptr<test::TestDatabase> db_;
  test::TempDir dir_;
  std::optional<std::string> oldBase_;
};

TEST_P(CheckConfig, ShowsTheSettingsButNeverThePassword) {
  const auto login = db_->Login();
  WriteIni("[動作環境]\r\nUSERID=" + login.userId + "\r\nPASSWD=" + login.password +
           "\r\nDBSTRING=" + login.dataSource + "\r\n");
  auto [status, output] = Run();
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\nOK\n"), std::string::npos) << output;
  for (const std::string& shown : {login.dataSource, std::string("/srv/edi/OUT/"),
                                   std::string("MINIMAIZE"), dir_.path().string() + "/QTX/100BTCP/"}) {
    EXPECT_NE(output.find(shown), std::string::npos) << shown << "\n" << output;
  }
  if (!login.password.empty()) {
    EXPECT_EQ(output.find(login.password), std::string::npos) << output;
  }

  // A data source that does not exist: the message start-up ends with, and still no password.
  WriteIni("[動作環境]\r\nUSERID=someone\r\nPASSWD=Pw-Hidden-8142\r\nDBSTRING=edi_no_such_dsn\r\n");
  std::tie(status, output) = Run();
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("接続エラー"), std::string::npos) << output;
  EXPECT_EQ(output.find("Pw-Hidden-8142"), std::string::npos) << output;
  EXPECT_EQ(output.find("Hidden"), std::string::npos) << output;

  // A working database and a word for MINIMAIZE.
  const char* data = std::getenv("EDI_TEST_DATA");
  std::string settings =
      test::ReadFileBytes(std::string(data ? data : "tests/data") + "/settings/EDI.ini");
  settings.replace(settings.find("MINIMAIZE=1"), 11, "MINIMAIZE=abc");
  test::WriteFileBytes(dir_.File("EDI.ini"), settings);
  db_->WriteLoginSection(dir_.File("EDI.ini"));
  std::tie(status, output) = Run();
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("INIﾌｧｲﾙ読込エラー"), std::string::npos) << output;
  EXPECT_NE(output.find("MINIMAIZE"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Db, CheckConfig, testing::ValuesIn(test::AvailableBackends()),
                         test::BackendParamName());

// A settings file that is no regular file is not read, not even opened (a pipe would wait for a
// writer for ever): the command ends at once with the message start-up would end with, and the
// file is left as it was.
TEST(CheckConfigSettingsFile, AnythingButARegularFileReadsAsEmpty) {
  test::EdiTool tool;
  if (!tool.Available()) GTEST_SKIP() << "no edi program built";
  enum class Kind { Pipe, LinkToPipe, Folder, LinkToZeroDevice, Device, Missing };
  const struct {
    const char* name;
    Kind kind;
  } cases[] = {{"Pipe", Kind::Pipe},       {"LinkToPipe", Kind::LinkToPipe},
               {"Folder", Kind::Folder},   {"LinkToZeroDevice", Kind::LinkToZeroDevice},
               {"Device", Kind::Device},   {"Missing", Kind::Missing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir base;
    const std::string ini = base.File("EDI.ini");
    switch (c.kind) {
      case Kind::Pipe: ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0); break;
      case Kind::LinkToPipe:
        ASSERT_EQ(mkfifo(base.File("pipe").c_str(), 0644), 0);
        std::filesystem::create_symlink(base.File("pipe"), ini);
        break;
      case Kind::Folder: std::filesystem::create_directory(ini); break;
      case Kind::LinkToZeroDevice: std::filesystem::create_symlink("/dev/zero", ini); break;
      case Kind::Device:
        if (mknod(ini.c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0) continue;  // needs root
        break;
      case Kind::Missing: break;
    }
    auto before = test::FolderState(base.path().string());
    test::ToolRun run = tool.Run({"check-config"}, base.path().string(), std::chrono::seconds(20));
    ASSERT_TRUE(run.ended) << "check-config did not end";
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const std::string said = run.out + run.err;
    EXPECT_TRUE(said.find("接続エラー") != std::string::npos || said.find("INIﾌｧｲﾙ読込エラー") != std::string::npos)
        << said;
    EXPECT_LE(said.size(), 4096u);
    EXPECT_EQ(test::FolderState(base.path().string()), before);
  }
}

}  // namespace
}  // namespace edi::app
