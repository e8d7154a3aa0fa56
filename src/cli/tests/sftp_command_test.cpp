// Send method "S" end to end: the demo center C03 sends by SFTP to a real OpenSSH server on
// loopback through the real edi tool (edi run, edi resend, edi check-config --sftp), with the
// history rows, the operational log and what the server holds afterwards.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "cli/tests/CliTest.h"
#include "run/tests/DemoRunFixture.h"
#include "testsupport/SshServer.h"

namespace edi::test {
namespace {

namespace fs = std::filesystem;

const char* const kCii = "00000001_SND_C03_________.CII";
const char* const kPassword = "sftp-Secret-57";

class SftpCommand : public DemoRunTest {
 protected:
  void SetUp() override {
    DemoRunTest::SetUp();
    if (!SshServer::Available()) GTEST_SKIP() << "sshd is not installed (scripts/setup.sh installs it)";
  }

  // C03 sends by SFTP to the URL; [SFTP] with the key and the known_hosts lines given.
  void SendBySftp(const std::string& url, const std::string& key, const std::string& knownHosts,
                  const std::string& more = "") {
    database_->Db().ExecuteSql(
        "UPDATE FL1903EDI制御マスタ SET 送受信方式 = 'S', QTX送信ファイルパス = ? WHERE センターコード = 'C03'", {url});
    WriteFileBytes(tmp_.File("known_hosts"), knownHosts);
    DemoSettings s;
    s.moreSections =
        "[SFTP]\nKeyFile=" + key + "\nKnownHosts=" + tmp_.File("known_hosts") + "\nTimeoutSeconds=10\n" + more;
    WriteDemoSettings(s);
  }
  void SendBySftp(const SshServer& server) {
    SendBySftp(server.Url(), server.ClientKey(), server.KnownHostsLine() + "\n");
  }

  Ran Edi(const std::vector<std::string>& args) {
    ScopedEnv base("EDI_BASE", tmp_.path().string());
    return RunEdi(args, outputs_);
  }

  TempDir outputs_;
};

TEST_P(SftpCommand, ARunDeliversTheFileAndAResendDeliversItAgain) {
  SshServer server;
  SendBySftp(server);
  const Ran ran = Edi({"run", "--operator", "0000001", "C03"});
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err << server.Log();
  EXPECT_TRUE(std::regex_search(ran.out, std::regex("\n00000001 +C03 +\\S+ +OK +OK +OK +0000"))) << ran.out;
  const std::string sent = ReadFileBytes(tmp_.File(std::string("out/") + kCii));
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(ReadFileBytes(server.Folder() + kCii), sent);
  EXPECT_EQ(std::distance(fs::directory_iterator(server.Folder()), fs::directory_iterator()), 1);
  auto rows = History(1);
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows.back()["処理種別"], "20");
  EXPECT_EQ(rows.back()["終了コード"], "0000");

  // The partner's file is still there and the work folder holds other bytes now: the resend
  // replaces it with the archived bytes.
  WriteFileBytes(tmp_.File(std::string("out/") + kCii), "not this");
  const Ran resent = Edi({"resend", "1", "--operator", "0000002"});
  EXPECT_EQ(resent.status, 0) << resent.out << resent.err;
  EXPECT_NE(resent.out.find("00000001 C03 S: sent again (0000)\n"), std::string::npos) << resent.out;
  EXPECT_EQ(ReadFileBytes(server.Folder() + kCii), ReadFileBytes(tmp_.File(std::string("old/") + kCii)));
  EXPECT_EQ(ReadFileBytes(server.Folder() + kCii), sent);
  EXPECT_EQ(std::distance(fs::directory_iterator(server.Folder()), fs::directory_iterator()), 1);
  rows = History(1);
  EXPECT_EQ(rows.back()["処理種別"], "20");
  EXPECT_EQ(rows.back()["詳細コード"], "5300");
  EXPECT_EQ(rows.back()["終了コード"], "0000");
  EXPECT_TRUE(std::regex_search(resent.err, std::regex("\t00000001\tC03\tresend\t\toperator 0000002, method S")))
      << resent.err;
}

// A host key that is unknown or changed, and a key the server does not know: the run ends with
// the code, the grid shows the send's failure, the reason is in the operational log, and the
// server holds nothing. No password appears anywhere.
TEST_P(SftpCommand, RefusedHostKeysAndLogInsEndTheRunWithTheirCodes) {
  SshServer server;
  const std::string own = server.KnownHostsLine();
  struct Case {
    const char* name;
    std::string key;
    std::string knownHosts;
    ResultCode code;
    const char* said;
  } cases[] = {
      {"unknown host key", server.ClientKey(), "[127.0.0.1]:1" + own.substr(own.find(' ')) + "\n", kSftpHostKeyUnknown,
       "is not in .SFTP. KnownHosts"},
      {"changed host key", server.ClientKey(), server.ChangedKnownHostsLine() + "\n", kSftpHostKeyChanged,
       "differs from the one .SFTP. KnownHosts"},
      {"unknown client key", SshServer::NewKey(tmp_.path().string(), "stranger"), own + "\n", kSftpLoginRefused,
       "refused the log-in"},
  };
  std::int32_t serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++serial;
    SendBySftp(server.Url(), c.key, c.knownHosts, std::string("AllowPassword=1\nPassword=") + kPassword + "\n");
    const Ran ran = Edi({"run", "C03"});
    EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
    EXPECT_TRUE(std::regex_search(ran.out, std::regex(" +OK +OK +送信ｴﾗｰ +" + c.code.Text()))) << ran.out;
    EXPECT_TRUE(std::regex_search(ran.err, std::regex("\tC03\tsend\t" + c.code.Text() + "\t[^\n]*" + c.said)))
        << ran.err;
    EXPECT_EQ(History(serial)[0]["終了コード"], c.code);
    EXPECT_EQ((ran.out + ran.err).find(kPassword), std::string::npos);
    EXPECT_TRUE(fs::is_empty(server.Folder()));
    EXPECT_EQ(ReadFileBytes(tmp_.File("known_hosts")), c.knownHosts);
  }
  const std::string log = ReadFileBytes(tmp_.File("OPERATION.LOG"));
  EXPECT_EQ(log.find(kPassword), std::string::npos);
}

TEST_P(SftpCommand, CheckConfigChecksTheKeysAndAsksEveryServerOnlyWithSftp) {
  SshServer server;
  SendBySftp(server);
  WriteFileBytes(server.Folder() + "earlier.CII", "x");
  const Ran plain = Edi({"check-config"});
  EXPECT_NE(
      plain.out.find("OK       [SFTP] KnownHosts " + tmp_.File("known_hosts") + " (1 host key(s)) (SFTP centers C03)"),
      std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("OK       [SFTP] KeyFile " + server.ClientKey() + " (readable by its owner only)"),
            std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("OK       center C03: " + server.Url()), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("answers"), std::string::npos) << plain.out;

  const Ran asked = Edi({"check-config", "--sftp"});
  EXPECT_NE(asked.out.find("OK       center C03: " + server.Url() +
                           " answers, its host key is in KnownHosts, the log-in is taken, the folder lists 1 name(s)"),
            std::string::npos)
      << asked.out;
  EXPECT_EQ(std::distance(fs::directory_iterator(server.Folder()), fs::directory_iterator()), 1);

  // A key others may read, a known_hosts without the host: errors, and exit status 1.
  fs::permissions(server.ClientKey(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  WriteFileBytes(tmp_.File("known_hosts"), server.ChangedKnownHostsLine() + "\n");
  const Ran faulty = Edi({"check-config", "--sftp"});
  EXPECT_EQ(faulty.status, 1) << faulty.out;
  EXPECT_NE(
      faulty.out.find("error    [SFTP] KeyFile " + server.ClientKey() + ": group or others may use it (mode 0640"),
      std::string::npos)
      << faulty.out;
  EXPECT_NE(faulty.out.find("error    center C03: 5202 the host key of [127.0.0.1]:" + std::to_string(server.Port())),
            std::string::npos)
      << faulty.out;
}

EDI_RUN_TEST_BACKENDS(SftpCommand);

}  // namespace
}  // namespace edi::test
