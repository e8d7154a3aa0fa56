// edi run end to end: the real tool, the simulators of the outside programs, a mail server on
// loopback and the demo database.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "app/RunFileNames.h"
#include "run/BatchRun.h"
#include "run/tests/DemoRunFixture.h"
#include "run/tests/EdiProcess.h"
#include "testsupport/SshServer.h"
#include "transport/tests/SmtpSink.h"

extern char** environ;

namespace edi::run {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;

class RunCommandTest : public test::DemoRunTest {
 protected:
  // The slow extraction program: it writes its own and its helper's process IDs into pids.txt
  // and waits before doing anything.
  std::string SlowExtraction(const std::string& more) {
    return "SLEEP_MS=30000\nHELPER=1\nPID_FILE=" + tmp_.File("pids.txt") + "\n" + more;
  }
  // The two process IDs the slow extraction program wrote, once it has.
  std::pair<pid_t, pid_t> WaitForExtractionProgram() {
    for (int i = 0; i < 500; ++i) {
      std::istringstream in(ReadFileBytes(tmp_.File("pids.txt")));
      pid_t program = 0, helper = 0;
      if (in >> program >> helper && program > 0) return {program, helper};
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the extraction program did not start";
    return {0, 0};
  }

  void WriteSettings(int smtpPort, const std::string& extractionSettings = "", bool pathSection = true) {
    DemoSettings s;
    s.smtpPort = smtpPort;
    s.extractionSettings = extractionSettings;
    s.pathSection = pathSection;
    WriteDemoSettings(s);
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
        << center << "\n"
        << text;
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
  EXPECT_EQ(ReadFileBytes(tmp_.File("qtx-send/C01SEND.CII")),
            ReadFileBytes(tmp_.File("out/00000001_SND_C01_________.CII")));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.File("partner")), fs::directory_iterator()), 1);
  EXPECT_EQ(ReadFileBytes(tmp_.File("save/C03SEND.CII")),
            ReadFileBytes(tmp_.File("out/00000003_SND_C03_________.CII")));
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

// A real signal to a real edi run while its extraction program runs: the program and its helper
// are ended (with SIGKILL when it ignores SIGTERM), every history row of the run is closed with
// 9100, nothing is archived, and edi ends with 128 + the signal within a few seconds.
TEST_P(RunCommandTest, AStoppedRunIsClosed) {
  struct Case {
    int signal;
    const char* program;  // further settings of the extraction program
  };
  for (const Case& c : {Case{SIGTERM, ""}, Case{SIGINT, "IGNORE_TERM=1\n"}}) {
    SCOPED_TRACE(c.signal);
    database_->Exec("DELETE FROM FL1102処理履歴ファイル");
    std::filesystem::remove(tmp_.File("pids.txt"));
    WriteSettings(1, SlowExtraction(c.program));
    setenv("EDI_BASE", tmp_.path().c_str(), 1);
    const std::string output = tmp_.File("output.txt");
    pid_t edi = StartProgram({EdiProgram(), "run", "C01", "C02"}, output);
    unsetenv("EDI_BASE");
    ASSERT_GT(edi, 0);
    auto [program, helper] = WaitForExtractionProgram();
    ASSERT_TRUE(Alive(program) && Alive(helper));
    kill(edi, c.signal);
    std::optional<int> status = WaitForExit(edi, std::chrono::seconds(20));
    const std::string text = ReadFileBytes(output);
    ASSERT_TRUE(status) << "edi run did not end\n" << text;
    EXPECT_EQ(*status, 128 + c.signal) << text;
    EXPECT_FALSE(Alive(program));
    EXPECT_FALSE(Alive(helper));

    auto rows = History(1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["終了コード"], "9100");
    EXPECT_NE(rows[0]["処理終了日付"], "");
    EXPECT_TRUE(History(2).empty());  // C02 never began
    EXPECT_TRUE(fs::is_empty(tmp_.File("old")));
    EXPECT_TRUE(std::regex_search(text, std::regex("\n\\d{8} +C01 +\\S+ +中断"))) << text;
    EXPECT_NE(text.find("stopped by " + std::string(c.signal == SIGINT ? "SIGINT" : "SIGTERM")), std::string::npos)
        << text;
  }
}

// [RETRY] with a mail server that cannot be reached: edi run waits to send again, and SIGTERM ends
// the wait at once: the failed attempt's row stays, the run's row is closed with 9100, nothing is
// archived and edi ends with 143.
TEST_P(RunCommandTest, AStopEndsTheWaitBeforeASendIsTriedAgain) {
  WriteSettings(1);  // port 1: nobody listens
  {
    std::ofstream ini(state_.Where.SettingsPath(), std::ios::binary | std::ios::app);
    ini << "[RETRY]\r\nCount=5\r\nWaitSeconds=600\r\n";
  }
  setenv("EDI_BASE", tmp_.path().c_str(), 1);
  const std::string output = tmp_.File("output.txt");
  pid_t edi = StartProgram({EdiProgram(), "run", "C02"}, output);
  unsetenv("EDI_BASE");
  ASSERT_GT(edi, 0);
  auto attemptRows = [&] {
    int rows = 0;
    for (auto& row : History(1)) rows += row["処理種別"] == "20" && row["終了コード"] == "5100";
    return rows;
  };
  for (int i = 0; i < 1500 && attemptRows() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(attemptRows(), 1) << ReadFileBytes(output);
  kill(edi, SIGTERM);
  std::optional<int> status = WaitForExit(edi, std::chrono::seconds(20));
  const std::string text = ReadFileBytes(output);
  ASSERT_TRUE(status) << "edi run did not end\n" << text;
  EXPECT_EQ(*status, 128 + SIGTERM) << text;
  auto rows = History(1);
  EXPECT_EQ(rows[0]["終了コード"], "9100");
  EXPECT_EQ(attemptRows(), 1);
  EXPECT_TRUE(fs::is_empty(tmp_.File("old")));
  EXPECT_TRUE(std::regex_search(text, std::regex("\n\\d{8} +C02 +\\S+ +OK +OK +中断"))) << text;
  EXPECT_NE(text.find("attempt 1 of 6: "), std::string::npos) << text;
}

// SIGTERM while the run's file goes to an SFTP server that takes it slowly: the upload is broken
// off, the temporary file removed, no file of the final name appears, and the run is closed with
// 9100.
TEST_P(RunCommandTest, AnSftpUploadStoppedHalfWayLeavesNoFileOfTheFinalName) {
  if (!test::SshServer::Available()) GTEST_SKIP() << "sshd is not installed (scripts/setup.sh installs it)";
  test::SshServer server({.uploadBytesPerSecond = 200});
  database_->Db().ExecuteSql(
      "UPDATE FL1903EDI制御マスタ SET 送受信方式 = 'S', QTX送信ファイルパス = ? WHERE センターコード = 'C03'",
      {server.Url()});
  test::WriteFileBytes(tmp_.File("known_hosts"), server.KnownHostsLine() + "\n");
  DemoSettings settings;
  settings.moreSections = "[SFTP]\nKeyFile=" + server.ClientKey() + "\nKnownHosts=" + tmp_.File("known_hosts") + "\n";
  WriteDemoSettings(settings);
  setenv("EDI_BASE", tmp_.path().c_str(), 1);
  const std::string output = tmp_.File("output.txt");
  pid_t edi = StartProgram({EdiProgram(), "run", "C03"}, output);
  unsetenv("EDI_BASE");
  ASSERT_GT(edi, 0);
  const std::string part = server.Folder() + ".00000001_SND_C03_________.CII.part";
  for (int i = 0; i < 1500 && !fs::exists(part); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(part)) << ReadFileBytes(output) << server.Log();
  kill(edi, SIGTERM);
  std::optional<int> status = WaitForExit(edi, std::chrono::seconds(30));
  const std::string text = ReadFileBytes(output);
  ASSERT_TRUE(status) << "edi run did not end\n" << text;
  EXPECT_EQ(*status, 128 + SIGTERM) << text;
  EXPECT_TRUE(fs::is_empty(server.Folder())) << fs::directory_iterator(server.Folder())->path();
  EXPECT_EQ(History(1)[0]["終了コード"], "9100");
  EXPECT_TRUE(std::regex_search(text, std::regex("\n\\d{8} +C03 +\\S+ +OK +OK +中断"))) << text;
  EXPECT_TRUE(fs::is_empty(tmp_.File("old")));
}

// A second edi run on the same base folder while the first runs is refused at once, with the
// reason; the first goes on.
TEST_P(RunCommandTest, ASecondRunIsRefusedWhileTheFirstRuns) {
  WriteSettings(1, SlowExtraction(""));
  setenv("EDI_BASE", tmp_.path().c_str(), 1);
  pid_t first = StartProgram({EdiProgram(), "run", "C01"}, tmp_.File("first.txt"));
  ASSERT_GT(first, 0);
  WaitForExtractionProgram();
  const int second = RunProgram({EdiProgram(), "run", "C02"}, tmp_.File("second.txt"));
  unsetenv("EDI_BASE");
  const std::string text = ReadFileBytes(tmp_.File("second.txt"));
  EXPECT_EQ(second, 3) << text;
  EXPECT_NE(text.find("他の処理が実行中のため、処理を開始できません。"), std::string::npos) << text;
  EXPECT_NE(text.find("process " + std::to_string(first)), std::string::npos) << text;
  auto rows = History(2);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(History(1).size(), 1u);  // the first run's, still open
  kill(first, SIGTERM);
  EXPECT_EQ(WaitForExit(first, std::chrono::seconds(20)), 128 + SIGTERM);
}

// Without a [PATH] section nothing starts: every center fails with the key named, no serial is
// taken and no file is written (the command file used to land at the root).
TEST_P(RunCommandTest, ARunWithoutPathSettingsFailsNamingTheKey) {
  WriteSettings(1, "", false);
  const std::string root = "/EDI00000001.INI";
  const bool rootFileBefore = fs::exists(root);
  setenv("EDI_BASE", tmp_.path().c_str(), 1);
  const int status = RunProgram({EdiProgram(), "run", "C01", "C05"}, tmp_.File("output.txt"));
  unsetenv("EDI_BASE");
  const std::string text = ReadFileBytes(tmp_.File("output.txt"));
  EXPECT_EQ(status, 1) << text;
  EXPECT_NE(text.find("EDI.ini [PATH] EDIOUTFIL is empty or missing"), std::string::npos) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n- +C05 +\\S+ +設定ｴﾗｰ"))) << text;
  EXPECT_TRUE(History(1).empty());
  EXPECT_EQ(fs::exists(root), rootFileBefore);
  for (const char* folder : {"out", "pr", "mgst", "old", "in"}) EXPECT_TRUE(fs::is_empty(tmp_.File(folder))) << folder;
}

// A center code padded with blanks, as fixed-width columns give it, names its files one way in
// every stage: the run goes through extraction, conversion and the save to file.
TEST_P(RunCommandTest, ABlankPaddedCenterCodeRunsThroughAllThreeStages) {
  database_->Db().ExecuteSql(
      "INSERT INTO FL1903EDI制御マスタ (センターコード, センター名, 送受信方式, 相手先種別, 送受信データ形式,"
      " QTX送信ファイルパス) VALUES ('C03   ', 'Padded', 'W', '1', 'C', ?)",
      {tmp_.File("save/PADDED.CII")});
  database_->Exec("INSERT INTO FL1915センタ利用企業マスタ (センターコード, 相手先企業コード) VALUES ('C03   ', 'M3')");
  WriteSettings(1);
  setenv("EDI_BASE", tmp_.path().c_str(), 1);
  const int status = RunProgram({EdiProgram(), "run", "C03   "}, tmp_.File("output.txt"));
  unsetenv("EDI_BASE");
  const std::string text = ReadFileBytes(tmp_.File("output.txt"));
  EXPECT_EQ(status, 0) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n\\d{8} +C03 +\\S+ +OK +OK +OK"))) << text;
  const std::string cii = tmp_.File("out/00000001_SND_C03_________.CII");
  EXPECT_TRUE(fs::exists(tmp_.File("out/00000001_SND_C03_________0100.LOC")));
  EXPECT_FALSE(ReadFileBytes(cii).empty());
  EXPECT_EQ(ReadFileBytes(tmp_.File("save/PADDED.CII")), ReadFileBytes(cii));
  EXPECT_EQ(ReadFileBytes(tmp_.File("old/00000001_SND_C03_________.CII")), ReadFileBytes(cii));
  auto rows = History(1);
  ASSERT_GE(rows.size(), 4u);
  for (auto& row : rows) EXPECT_EQ(row["終了コード"], "0000") << row["処理種別"];
  EXPECT_EQ(rows.back()["ファイル名"], cii);
}

// Standard output holds what edi run produces, the table, and nothing else: the lines of the
// operational log, the mail lines and the messages go to standard error, and the state texts of
// the rows (progress) nowhere when standard error is no terminal.
TEST_P(RunCommandTest, StandardOutputHoldsOnlyTheTable) {
  test::SmtpSink server(tmp_.File("mail"));
  WriteSettings(server.port());
  const std::string out = tmp_.File("out.txt"), err = tmp_.File("err.txt");
  const int status = RunProgram({EdiProgram(), "run", "--all"}, out, err, {"EDI_BASE=" + tmp_.path().string()});
  const std::string table = ReadFileBytes(out), errors = ReadFileBytes(err);
  EXPECT_EQ(status, 0) << table << errors;
  std::istringstream lines(table);
  int rows = 0, count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    if (count == 0) {
      EXPECT_EQ(line.rfind("通番", 0), 0u) << line;
    } else if (std::regex_match(line, std::regex("\\d{8} +C0\\d +\\S+ +OK +OK +OK +0000"))) {
      ++rows;
    } else {
      EXPECT_EQ(line, "5 center(s) run: 5 OK, 0 failed");
    }
  }
  EXPECT_EQ(rows, 5) << table;
  EXPECT_EQ(count, 7) << table;
  EXPECT_NE(errors.find("\tC01\tstart\t"), std::string::npos) << errors;
  EXPECT_NE(errors.find("メール送受信中"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("抽出中"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("<6>"), std::string::npos) << errors;
}

// Under systemd (standard error the stream $JOURNAL_STREAM names) every line of standard error
// carries its priority, so that journalctl -p err shows a failed run; standard output does not.
// A JOURNAL_STREAM inherited by a program whose standard error went elsewhere adds nothing.
TEST_P(RunCommandTest, OnTheJournalEachLineCarriesItsPriority) {
  WriteSettings(1);  // nobody listens for C02's mail
  const std::string out = tmp_.File("out.txt"), err = tmp_.File("err.txt");
  test::WriteFileBytes(err, "");
  struct stat st {};
  ASSERT_EQ(stat(err.c_str(), &st), 0);
  const std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
  const std::string base = "EDI_BASE=" + tmp_.path().string();
  EXPECT_EQ(RunProgram({EdiProgram(), "run", "C01", "C02"}, out, err, {base, "JOURNAL_STREAM=" + stream}), 1);
  const std::string journal = ReadFileBytes(err);
  std::istringstream lines(journal);
  int failures = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(std::regex_search(line, std::regex("^<[346]>"))) << line;
    if (line.find("\tsend\t5100\t") != std::string::npos || line.find("\tend\t5100") != std::string::npos) {
      EXPECT_EQ(line.rfind("<3>", 0), 0u) << line;
      ++failures;
    }
    if (line.find("\tstart\t") != std::string::npos) {
      EXPECT_EQ(line.rfind("<6>", 0), 0u) << line;
    }
  }
  EXPECT_EQ(failures, 2) << journal;
  EXPECT_EQ(ReadFileBytes(out).find('<'), std::string::npos);

  EXPECT_EQ(RunProgram({EdiProgram(), "run", "C01"}, out, err, {base, "JOURNAL_STREAM=1:2"}), 0);
  EXPECT_EQ(ReadFileBytes(err).find("<6>"), std::string::npos) << ReadFileBytes(err);
}

// With the settings in $XDG_CONFIG_HOME/edi (no EDI_BASE), the run lock and the logs land in
// $XDG_STATE_HOME/edi, made by the first run; nothing is written beside the settings.
TEST_P(RunCommandTest, UserSettingsKeepTheirStateInTheUsersStateFolder) {
  WriteSettings(1);
  const std::string config = tmp_.File("config/edi"), state = tmp_.File("state");
  fs::create_directories(config);
  fs::copy_file(state_.Where.SettingsPath(), config + "/EDI.ini");
  const std::string out = tmp_.File("out.txt");
  const int status = RunProgram({"/usr/bin/env", "-u", "EDI_BASE", EdiProgram(), "run", "C01"}, out, {},
                                {"XDG_CONFIG_HOME=" + tmp_.File("config"), "XDG_STATE_HOME=" + state});
  EXPECT_EQ(status, 0) << ReadFileBytes(out);
  EXPECT_TRUE(fs::is_regular_file(state + "/edi/edi-run.lock"));
  EXPECT_NE(ReadFileBytes(state + "/edi/OPERATION.LOG").find("\tC01\tend\t0000"), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(config), fs::directory_iterator()), 1);  // EDI.ini alone
  EXPECT_FALSE(fs::exists(tmp_.File("OPERATION.LOG")));
}

// [ALERT]: a batch in which a center failed sends one mail through the [MAPI] server to every
// address of MailTo, naming each failed center with its serial, code and reason (never a
// password); a good batch sends none, unless On=always; a batch that cannot start sends one too.
TEST_P(RunCommandTest, AFailedBatchSendsOneAlertNamingTheFailedCenters) {
  test::SmtpSink server(tmp_.File("mail"));
  WriteSettings(server.port());
  const std::string ini = ReadFileBytes(state_.Where.SettingsPath());
  auto alertSettings = [&](const std::string& lines) {
    test::WriteFileBytes(state_.Where.SettingsPath(),
                         ini + "[ALERT]\r\nMailTo=ops@localhost, duty@localhost\r\n" + lines);
  };
  alertSettings("");
  // C03 saves its file into a folder that is not there: its send fails.
  database_->Db().ExecuteSql("UPDATE FL1903EDI制御マスタ SET QTX送信ファイルパス = ? WHERE センターコード = 'C03'",
                             {tmp_.File("no-such-folder/C03.CII")});
  const std::string base = "EDI_BASE=" + tmp_.path().string();
  auto run = [&](std::vector<std::string> centers) {
    std::vector<std::string> argv = {EdiProgram(), "run"};
    argv.insert(argv.end(), centers.begin(), centers.end());
    return RunProgram(argv, tmp_.File("out.txt"), tmp_.File("err.txt"), {base});
  };
  auto parsed = [&](const std::string& eml, const char* part) {
    const std::string folder = tmp_.File("parsed");
    fs::remove_all(folder);
    EXPECT_TRUE(test::ParseMail(eml, folder));
    return ReadFileBytes(folder + "/" + part);
  };

  EXPECT_EQ(run({"C01", "C03"}), 1) << ReadFileBytes(tmp_.File("err.txt"));
  std::vector<std::string> mails = server.Messages();
  ASSERT_EQ(mails.size(), 1u);
  const std::string envelope = ReadFileBytes(mails[0].substr(0, mails[0].size() - 4) + ".env");
  EXPECT_NE(envelope.find("to=ops@localhost\n"), std::string::npos) << envelope;
  EXPECT_NE(envelope.find("to=duty@localhost\n"), std::string::npos) << envelope;
  EXPECT_NE(parsed(mails[0], "subject.txt").find("EDI: 1 of 2 center(s) failed on "), std::string::npos);
  const std::string body = parsed(mails[0], "body.txt");
  EXPECT_TRUE(std::regex_search(body, std::regex("\nC03  serial 00000002  code 5100  extraction OK, conversion OK, "
                                                 "send 送信ｴﾗｰ\r?\n    \\S.*no-such-folder")))
      << body;
  EXPECT_NE(body.find("Ended 0000: C01 (00000001)"), std::string::npos) << body;
  EXPECT_EQ(body.find(database_->Login().password), std::string::npos) << body;
  EXPECT_NE(ReadFileBytes(tmp_.File("OPERATION.LOG")).find("\talert\t\tsent to ops@localhost duty@localhost"),
            std::string::npos);

  // A good batch: no alert; with On=always, one.
  EXPECT_EQ(run({"C01"}), 0);
  EXPECT_EQ(server.Messages().size(), 1u);
  alertSettings("On=always\r\n");
  EXPECT_EQ(run({"C01"}), 0);
  mails = server.Messages();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(parsed(mails[1], "subject.txt").find("EDI: every center ended 0000 on "), std::string::npos);

  // A batch that cannot start (no center on the list).
  alertSettings("");
  database_->Exec("UPDATE FL1903EDI制御マスタ SET 相手先種別 = '9'");
  EXPECT_EQ(run({"--all"}), 3);
  mails = server.Messages();
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_NE(parsed(mails[2], "subject.txt").find("EDI: the batch could not start on "), std::string::npos);
  EXPECT_NE(parsed(mails[2], "body.txt").find("該当するデータがありませんでした"), std::string::npos);
}

// An alert that cannot be sent is logged, and the run ends as it would have.
TEST_P(RunCommandTest, AFailedAlertIsLoggedAndFailsNothing) {
  WriteSettings(1);  // nobody listens: C02's mail and the alert fail
  test::WriteFileBytes(state_.Where.SettingsPath(),
                       ReadFileBytes(state_.Where.SettingsPath()) + "[ALERT]\r\nMailTo=ops@localhost\r\n");
  const int status = RunProgram({EdiProgram(), "run", "C01", "C02"}, tmp_.File("out.txt"), tmp_.File("err.txt"),
                                {"EDI_BASE=" + tmp_.path().string()});
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(std::regex_search(ReadFileBytes(tmp_.File("OPERATION.LOG")), std::regex("\talert\t9999\tError 7: ")))
      << ReadFileBytes(tmp_.File("OPERATION.LOG"));
  EXPECT_NE(ReadFileBytes(tmp_.File("out.txt")).find("2 center(s) run: 1 OK, 1 failed"), std::string::npos);
}

// A center whose message group has an unknown 格納モード: the conversion of that local file fails
// with 0102 (its row), the run ends 7200, no CII file is put in place and nothing is sent.
TEST_P(RunCommandTest, AnUnknownStorageModeFailsTheRunAndNothingIsSent) {
  database_->Exec(
      "UPDATE FL1916メッセージグループ情報マスタ SET 格納モード = 'X' "
      "WHERE 相手先コード = 'M1          ' AND 情報区分 = '0100'");
  WriteSettings(1);
  setenv("EDI_BASE", tmp_.path().c_str(), 1);
  const int status = RunProgram({EdiProgram(), "run", "--operator", "0000001", "C01"}, tmp_.File("output.txt"));
  unsetenv("EDI_BASE");
  const std::string text = ReadFileBytes(tmp_.File("output.txt"));
  EXPECT_EQ(status, 1) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\n\\d{8} +C01 +\\S+ +OK +変換ｴﾗｰ +7200"))) << text;
  EXPECT_NE(text.find("_SND_C01_________0100.LOC ended with 0102"), std::string::npos) << text;

  auto rows = History(1);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0]["終了コード"], "7200");
  std::map<std::string, std::string> conversions;  // local file: end code
  for (auto& row : rows) {
    EXPECT_NE(row["処理種別"], "20");
    if (row["処理種別"] == "32") conversions[fs::path(row["ファイル名"]).filename().string()] = row["終了コード"];
  }
  EXPECT_EQ(conversions["00000001_SND_C01_________0100.LOC"], "0102");
  EXPECT_EQ(conversions["00000001_SND_C01_________0200.LOC"], "0000");

  EXPECT_FALSE(fs::exists(tmp_.File("out/00000001_SND_C01_________.CII")));
  EXPECT_FALSE(fs::exists(tmp_.File("qtx-send/C01SEND.CII")));
  EXPECT_TRUE(fs::is_empty(tmp_.File("partner")));
  EXPECT_FALSE(fs::exists(tmp_.File("QTX/100BTCP/Zkeyin.dat")));
}

// The transfer package's status codes are the package's own: one that reads like a code of ours
// (9100, our stop; 5101, a cancelled save dialog) ends the run 5002 with the package's code in the
// reason, the run is archived, and the batch goes on with the next center.
TEST_P(RunCommandTest, APackageStatusThatReadsLikeOursIsATransferFailure) {
  std::int32_t serial = 0;
  for (const std::string status : {"9100", "5101"}) {
    SCOPED_TRACE(status);
    DemoSettings s;
    s.packageSettings = "FAIL=status-" + status + "\n";
    WriteDemoSettings(s);
    setenv("EDI_BASE", tmp_.path().c_str(), 1);
    const int exit = RunProgram({EdiProgram(), "run", "--json", "C01", "C03"}, tmp_.File("output.txt"));
    unsetenv("EDI_BASE");
    const std::string text = ReadFileBytes(tmp_.File("output.txt"));
    EXPECT_EQ(exit, 1) << text;
    EXPECT_EQ(text.find("stopped by"), std::string::npos) << text;
    const std::regex c01("\"center\":\"C01\".*\"send\":\"5002\",\"code\":\"5002\",\"reason\":\"[^\"]*status " + status);
    EXPECT_TRUE(std::regex_search(text, c01)) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\"center\":\"C03\".*\"code\":\"0000\""))) << text;
    serial += 2;
    EXPECT_EQ(History(serial - 1)[0]["終了コード"], "5002");
    EXPECT_EQ(History(serial)[0]["終了コード"], "0000");
    const std::string stem = app::SerialText(serial - 1);
    EXPECT_TRUE(fs::exists(tmp_.File("old/" + stem + "_SND_C01_________.CII")));
    EXPECT_TRUE(fs::exists(tmp_.File("old/" + stem + ".sha256")));
  }
}

// --json: a stage not reached is null, also for a run that never began.
TEST_P(RunCommandTest, JsonGivesNullForStagesNotReached) {
  WriteSettings(1, "FAIL_MAKER_M1=no-status\n");
  setenv("EDI_BASE", tmp_.path().c_str(), 1);
  RunProgram({EdiProgram(), "run", "--json", "C01"}, tmp_.File("failed.txt"));
  WriteSettings(1, "", false);
  RunProgram({EdiProgram(), "run", "--json", "C01"}, tmp_.File("refused.txt"));
  unsetenv("EDI_BASE");
  EXPECT_NE(ReadFileBytes(tmp_.File("failed.txt"))
                .find("\"extraction\":\"4100\",\"conversion\":null,\"send\":null,\"code\":\"4100\""),
            std::string::npos)
      << ReadFileBytes(tmp_.File("failed.txt"));
  EXPECT_NE(ReadFileBytes(tmp_.File("refused.txt"))
                .find("\"serial\":null,\"center\":\"C01\",\"method\":\"TCP手順\",\"extraction\":null,"
                      "\"conversion\":null,\"send\":null,\"code\":\"9999\""),
            std::string::npos)
      << ReadFileBytes(tmp_.File("refused.txt"));
}

// EDI.ini changed while the program runs into what start-up would refuse: the next run is refused
// before it takes a serial, naming the key; the run before it ran.
TEST_P(RunCommandTest, SettingsStartUpWouldRefuseRefuseTheNextRun) {
  struct Case {
    const char* key;
    std::string k407365, more;
  };
  const Case cases[] = {
      {"[K407365] MINIMAIZE", "MINIMAIZE=abc\nDEMOMODE=0\n", ""},
      {"[PERF] Threads", "MINIMAIZE=0\nDEMOMODE=0\n", "[PERF]\nThreads=abc\n"},
  };
  std::int32_t serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    WriteSettings(1);
    for (CenterEntry& e : rows_.Entries) e = {};
    rows_.Entries.assign(2, {});
    rows_.Entries[0].CenterCode = "C03";
    rows_.Entries[1].CenterCode = "C05";
    for (CenterEntry& e : rows_.Entries) e.Selected = true;
    Stages stages = DefaultStages();
    stages.Extraction = [&](const app::RunContext& run, RunServices&) {
      // The file changes while the first center runs.
      DemoSettings bad;
      bad.k407365 = c.k407365;
      bad.moreSections = c.more;
      WriteDemoSettings(bad);
      return Outcome::Success();
    };
    stages.Conversion = stages.Send = [](const app::RunContext&, RunServices&) { return Outcome::Success(); };
    ui_.messages.clear();
    BatchRun(state_, rows_, stages);
    ++serial;
    EXPECT_EQ(rows_.Entries[0].RunCode, kResultOk);
    EXPECT_EQ(rows_.Entries[0].Serial, serial);
    EXPECT_EQ(rows_.Entries[1].Serial, 0);
    EXPECT_EQ(rows_.Entries[1].StateText(Stage::kExtraction), "設定ｴﾗｰ");
    EXPECT_NE(rows_.Entries[1].Reason.find(c.key), std::string::npos) << rows_.Entries[1].Reason;
    EXPECT_TRUE(History(serial + 1).empty());
    ASSERT_EQ(ui_.messages.size(), 1u);
    // A sentence for the operator, then the setting for support.
    EXPECT_EQ(ui_.messages[0].rfind(std::string("C05: ") + kSettingsProblemMessage + "\n(EDI.ini " + c.key, 0), 0u)
        << ui_.messages[0];
  }
}

EDI_RUN_TEST_BACKENDS(RunCommandTest);

}  // namespace
}  // namespace edi::run
