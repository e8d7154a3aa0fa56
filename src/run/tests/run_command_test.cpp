// edi run end to end: the real tool, the simulators of the outside programs, a mail server on
// loopback and the demo database.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "run/tests/RunTestFixture.h"
#include "transport/tests/SmtpSink.h"

extern char** environ;

namespace edi::run {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;

std::string EdiProgram() {
  const char* build = std::getenv("EDI_BUILD_DIR");
  return std::string(build ? build : "build") + "/src/cli/edi";
}

// Runs a program with the given environment additions; its output goes to outputPath.
int RunProgram(std::vector<std::string> argv, const std::string& outputPath) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RunCommandTest : public test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    database_->LoadDemoData();
    for (const char* f : {"qtx-send", "save", "partner", "QTX/100BTCP", "qtx/STS"}) fs::create_directories(tmp_.File(f));
    database_->Db().ExecuteSql(
        "UPDATE FL1903EDI制御マスタ SET QTX送信ファイルパス = ? || substr(QTX送信ファイルパス, 15)"
        " WHERE QTX送信ファイルパス LIKE '/tmp/edi-demo/%'",
        {tmp_.Folder()});
  }

  void WriteSettings(int smtpPort) {
    const std::string d = tmp_.Folder();
    WriteIni(
        "[Setting0]\nLabelBackColor=0\nLabelForeColor=0\nTextBackColor=0\nTextFocusColor=0\nTextForeColor=0\n"
        "TitleBackColor=0\nTitleForeColor=0\n"
        "[K407365]\nMINIMAIZE=0\nDEMOMODE=0\n"
        "[PATH]\nQTX100_PATH=" + d + "qtx/\nEDIINFIL=" + d + "in/\nEDIOUTFIL=" + d + "out/\nMGSTPATH=" + d +
        "mgst\nOLD_FILE=" + d + "old/\nPRPATH=" + d + "pr\nMGCMDLINEKS=" + d + "bin/extract_sim\n"
        "QTX_PACKAGE_PATH=" + d + "QTX/100BTCP/\n"
        "[COLOR]\n通常=0\nエラー=255\n処理済=16711680\n処理中=32768\n"
        "[JKBN_K_S]\n0100\n\\\n"
        "[MAPI]\nProfileName=\nPassword=\nSmtpUrl=smtp://127.0.0.1:" + std::to_string(smtpPort) +
        "\nFrom=edi@localhost\n"
        "[MAIL]\nMAIL-TEXT=EDIデータを送付します\n");
    database_->WriteLoginSection(state_.Where.SettingsPath());
    test::InstallSimulator("extract_sim", tmp_.File("bin"),
                           "EDI_OUT=" + d + "out/\nSAMPLES=" + test::TestDataPath("../../demo/local/") + "\n");
    test::InstallSimulator("z_tcp", tmp_.File("QTX/100BTCP"),
                           "QTX100_PATH=" + d + "qtx/\nSEND_FILE=" + d + "qtx-send/C01SEND.CII\nDELIVER_TO=" + d +
                               "partner/\n");
  }
};

TEST_P(RunCommandTest, EveryDemoCenterRunsThroughAllThreeStages) {
  test::SmtpSink server(tmp_.File("mail"));
  WriteSettings(server.port());
  setenv("EDI_BASE", tmp_.path().c_str(), 1);
  const std::string output = tmp_.File("output.txt");
  int status = RunProgram({EdiProgram(), "run", "--operator", "0000001", "--all"}, output);
  unsetenv("EDI_BASE");
  const std::string text = ReadFileBytes(output);
  EXPECT_EQ(status, 0) << text;

  // One line per center with the three state texts, one center per send method.
  for (const char* center : {"C01", "C02", "C03", "C04", "C05"}) {
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string("\n\\d{8} +") + center + " +\\S+ +OK +OK +OK +0000")))
        << center << "\n" << text;
  }
  EXPECT_NE(text.find("5 center(s) run: 5 OK, 0 failed"), std::string::npos) << text;

  // Each run's history: the run row closed "0000", then extraction, conversion and send rows.
  for (std::int32_t serial = 1; serial <= 5; ++serial) {
    SCOPED_TRACE(serial);
    auto rows = History(serial);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0]["枝番"], "0");
    EXPECT_EQ(rows[0]["処理種別"], "02");
    EXPECT_EQ(rows[0]["終了コード"], "0000");
    std::string kinds;
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i]["枝番"], std::to_string(i));
      EXPECT_EQ(rows[i]["終了コード"], "0000") << rows[i]["処理種別"];
      kinds += rows[i]["処理種別"] + " ";
    }
    EXPECT_TRUE(std::regex_match(kinds, std::regex("(42 )+(3[12] )+(33 )?20 "))) << kinds;
  }

  // What reached the partners.
  EXPECT_EQ(ReadFileBytes(tmp_.File("qtx-send/C01SEND.CII")), ReadFileBytes(tmp_.File("out/00000001_SND_C01_________.CII")));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.File("partner")), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadFileBytes(tmp_.File("save/C03SEND.CII")), ReadFileBytes(tmp_.File("out/00000003_SND_C03_________.CII")));
  // C02's mail; C04 (XML) is mailed only when numbered XML documents of the run exist.
  int toC02 = 0;
  for (const std::string& eml : server.Messages()) {
    std::string envelope = ReadFileBytes(eml.substr(0, eml.size() - 4) + ".env");
    if (envelope.find("to=partner@localhost\n") != std::string::npos) ++toC02;
  }
  EXPECT_EQ(toC02, 1);
  EXPECT_TRUE(fs::exists(tmp_.File("old/00000005_SND_C05_________.CII")));
}

// How often a command opens EDI.ini, traced with strace (children included).
int SettingsFileOpens(const std::vector<std::string>& command, const std::string& iniPath, const std::string& trace) {
  std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-qq", "-e", "trace=openat,open", "-o", trace};
  argv.insert(argv.end(), command.begin(), command.end());
  RunProgram(argv, trace + ".out");
  int opens = 0;
  std::istringstream lines(ReadFileBytes(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"" + iniPath + "\"") != std::string::npos) ++opens;
  }
  return opens;
}

TEST_P(RunCommandTest, SettingsFileIsReadOnceAtStartAndOnceForEachRun) {
  ASSERT_TRUE(fs::exists("/usr/bin/strace")) << "the test command installs strace";
  test::SmtpSink server(tmp_.File("mail"));
  WriteSettings(server.port());
  setenv("EDI_BASE", tmp_.path().c_str(), 1);
  const std::string ini = state_.Where.SettingsPath();
  const int checkConfig = SettingsFileOpens({EdiProgram(), "check-config"}, ini, tmp_.File("check.trace"));
  const int oneCenter = SettingsFileOpens({EdiProgram(), "run", "C01"}, ini, tmp_.File("run.trace"));
  unsetenv("EDI_BASE");
  EXPECT_GE(checkConfig, 1);
  EXPECT_LE(checkConfig, 2);
  EXPECT_GE(oneCenter, 2);  // at start-up, and when the run begins
  EXPECT_LE(oneCenter, 4);
  EXPECT_EQ(History(1)[0]["終了コード"], "0000");
}

EDI_RUN_TEST_BACKENDS(RunCommandTest);

}  // namespace
}  // namespace edi::run
