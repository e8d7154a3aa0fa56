// Send method "S" against a real OpenSSH server on loopback (testsupport/SshServer.h): the bytes
// that arrive, the host keys and log-ins that are refused, a stop half-way, and what is left on
// the server after each.
#include "transport/SftpTransport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

#include "testsupport/Site.h"
#include "testsupport/SshServer.h"

namespace edi::transport {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

const char* const kPassword = "sftp-Secret-93";

// Every entry of a folder and its bytes ("<folder>" for a folder).
std::map<std::string, std::string> Entries(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& e : fs::directory_iterator(folder)) {
    entries[e.path().filename().string()] = e.is_directory() ? "<folder>" : ReadFileBytes(e.path().string());
  }
  return entries;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(gen() & 0xFF);
  return bytes;
}

class SftpTransportTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::SshServer::Available()) GTEST_SKIP() << "sshd is not installed (scripts/setup.sh installs it)";
  }

  // [SFTP] as a run reads it from EDI.ini; known_hosts holds the lines given.
  app::Checked<app::SftpSettings> Settings(const std::string& keyFile, const std::string& knownHostsLines,
                                           const std::string& more = "TimeoutSeconds=10\n") {
    WriteFileBytes(site_.File("known_hosts"), knownHostsLines);
    site_.WriteSettingsText("[SFTP]\nKeyFile=" + keyFile + "\nKnownHosts=" + site_.File("known_hosts") + "\n" + more);
    return app::ReadSettings(site_.SettingsPath(), site_.Base()).sftp;
  }
  app::Checked<app::SftpSettings> Settings(const test::SshServer& server) {
    return Settings(server.ClientKey(), server.KnownHostsLine() + "\n");
  }

  // A local file to send.
  std::string LocalFile(const std::string& bytes, const std::string& name = "00000123_SND_C01_________.CII") {
    WriteFileBytes(site_.File(name), bytes);
    return site_.File(name);
  }

  test::Site site_;
};

TEST_F(SftpTransportTest, DeliversTheExactBytesUnderTheFinalNameAndReplacesAnEarlierFile) {
  test::SshServer server;
  const auto settings = Settings(server);
  // Every byte value, CR LF and NUL among them, over many SFTP packets.
  const std::string first = RandomBytes(300 * 1024 + 7, 1);
  Outcome sent = SftpSend(settings, server.Url(), LocalFile(first), "00000123_SND_C01_________.CII");
  ASSERT_TRUE(sent.Ok()) << sent.code << " " << sent.reason << "\n" << server.Log();
  EXPECT_EQ(Entries(server.Folder()), (std::map<std::string, std::string>{{"00000123_SND_C01_________.CII", first}}));
  struct stat st {};
  ASSERT_EQ(stat((server.Folder() + "00000123_SND_C01_________.CII").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  // The same name again: the file there is replaced, and nothing else is left.
  const std::string second = RandomBytes(1000, 2);
  sent = SftpSend(settings, server.Url(), LocalFile(second), "00000123_SND_C01_________.CII");
  ASSERT_TRUE(sent.Ok()) << sent.reason;
  EXPECT_EQ(Entries(server.Folder()), (std::map<std::string, std::string>{{"00000123_SND_C01_________.CII", second}}));
}

TEST_F(SftpTransportTest, TheUrlNamesTheFolderAndMayNameTheFile) {
  test::SshServer server;
  const auto settings = Settings(server);
  fs::create_directories(server.Folder() + "in box");
  struct Case {
    std::string rest;     // after the server's folder in the URL
    std::string arrives;  // where the file arrives, under the server's folder
  } cases[] = {
      {"", "RUN.CII"},
      {"ORDERS.CII", "ORDERS.CII"},
      {"in%20box/", "in box/RUN.CII"},
      {"in%20box/%E6%B3%A8%E6%96%87.CII", "in box/注文.CII"},
      {"say%20%22hi%22%5C.CII", "say \"hi\"\\.CII"},  // quotes and a backslash in the rename's words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rest);
    const Outcome sent = SftpSend(settings, server.Url(c.rest), LocalFile("bytes of " + c.rest), "RUN.CII");
    ASSERT_TRUE(sent.Ok()) << sent.reason;
    EXPECT_EQ(ReadFileBytes(server.Folder() + c.arrives), "bytes of " + c.rest);
    fs::remove(server.Folder() + c.arrives);
  }
  EXPECT_EQ(Entries(server.Folder()), (std::map<std::string, std::string>{{"in box", "<folder>"}}));
  EXPECT_TRUE(fs::is_empty(server.Folder() + "in box"));
}

// An unknown host key, a changed one and a key the server does not know: refused with their codes
// before anything is sent; known_hosts is never added to.
TEST_F(SftpTransportTest, RefusedHostKeysAndLogInsLeaveNothingOnTheServer) {
  test::SshServer server;
  // The server's own key, listed for another port.
  const std::string own = server.KnownHostsLine();
  const std::string otherHost = "[127.0.0.1]:1" + own.substr(own.find(' '));
  struct Case {
    const char* name;
    std::string key;
    std::string knownHosts;
    ResultCode code;
    const char* said;  // in the reason
  } cases[] = {
      {"unknown host", server.ClientKey(), otherHost + "\n", kSftpHostKeyUnknown, "is not in [SFTP] KnownHosts"},
      {"empty known_hosts", server.ClientKey(), "", kSftpHostKeyUnknown, "ssh-ed25519 SHA256:"},
      {"changed host key", server.ClientKey(), server.ChangedKnownHostsLine() + "\n", kSftpHostKeyChanged,
       "differs from the one"},
      {"wrong client key", test::SshServer::NewKey(site_.Base(), "stranger"), server.KnownHostsLine() + "\n",
       kSftpLoginRefused, "refused the log-in of user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto settings = Settings(c.key, c.knownHosts);
    const Outcome sent = SftpSend(settings, server.Url(), LocalFile("never sent"), "RUN.CII");
    EXPECT_EQ(sent.code, c.code) << sent.reason;
    EXPECT_NE(sent.reason.find(c.said), std::string::npos) << sent.reason;
    EXPECT_FALSE(sent.mayPass);
    EXPECT_TRUE(fs::is_empty(server.Folder()));
    EXPECT_EQ(ReadFileBytes(site_.File("known_hosts")), c.knownHosts);
  }
  // The line the reason offers for an unknown host is the server's own.
  const Outcome unknown = SftpSend(Settings(server.ClientKey(), ""), server.Url(), LocalFile("x"), "RUN.CII");
  EXPECT_NE(unknown.reason.find("\"" + server.KnownHostsLine() + "\""), std::string::npos) << unknown.reason;
}

TEST_F(SftpTransportTest, TheListingShowsTheFolderAndRefusesAsASendDoes) {
  test::SshServer server;
  WriteFileBytes(server.Folder() + "A.CII", "a");
  WriteFileBytes(server.Folder() + "B.CII", "b");
  Result<std::vector<std::string>> listing = ListSftpFolder(Settings(server), server.Url("ignored-name.CII"));
  ASSERT_TRUE(listing.Ok()) << listing.Failure().reason;
  std::sort(listing->begin(), listing->end());
  EXPECT_EQ(*listing, (std::vector<std::string>{"A.CII", "B.CII"}));
  EXPECT_EQ(ListSftpFolder(Settings(server.ClientKey(), ""), server.Url()).Failure().code, kSftpHostKeyUnknown);
  EXPECT_EQ(Entries(server.Folder()).size(), 2u);
}

// An upload stopped half-way: the run's stop code, and neither the final name nor the temporary
// file is left.
TEST_F(SftpTransportTest, AnUploadStoppedHalfWayLeavesNoFileOfTheFinalName) {
  test::SshServer server({.uploadBytesPerSecond = 256 * 1024});
  const std::string bytes = RandomBytes(2 * 1024 * 1024, 3);
  const std::string part = server.Folder() + ".RUN.CII.part";
  std::uintmax_t seen = 0;
  platform::WaitHooks wait;
  wait.stopRequested = [&] {
    std::error_code ec;
    seen = fs::file_size(part, ec);
    return !ec && seen > 0;
  };
  const Outcome sent = SftpSend(Settings(server), server.Url(), LocalFile(bytes), "RUN.CII", wait);
  EXPECT_EQ(sent.code, kRunStopped) << sent.reason;
  EXPECT_GT(seen, 0u);
  EXPECT_LT(seen, bytes.size());
  EXPECT_TRUE(fs::is_empty(server.Folder())) << Entries(server.Folder()).begin()->first;
}

// Failures after which the partner has nothing and that may pass (no server, a server that does
// not answer in time), and those that do not: a folder that is not there, a final name the rename
// cannot take. The temporary file is removed in each.
TEST_F(SftpTransportTest, OnlyConnectionsNotMadeAndTimeOutsMayPass) {
  test::SshServer server;
  fs::create_directories(server.Folder() + "RUN.CII");  // a folder where the file would go
  // A port that takes connections but never says a word.
  const int silent = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 4), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string silentUrl =
      "sftp://" + server.User() + "@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  const std::string nobodyUrl = "sftp://" + server.User() + "@127.0.0.1:1/";

  struct Case {
    const char* name;
    std::string url;
    bool mayPass;
    const char* said;
  } cases[] = {
      {"nobody listens", nobodyUrl, true, "Couldn't connect"},
      {"no answer in time", silentUrl, true, "Timeout"},
      {"no such folder", server.Url("missing/"), false, "uploading .RUN.CII.part"},
      {"the final name is a folder", server.Url(), false, "renaming .RUN.CII.part to RUN.CII"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome sent = SftpSend(Settings(server.ClientKey(), server.KnownHostsLine() + "\n", "TimeoutSeconds=1\n"),
                                  c.url, LocalFile("bytes"), "RUN.CII");
    EXPECT_EQ(sent.code, kSftpTransferFailed);
    EXPECT_EQ(sent.mayPass, c.mayPass) << sent.reason;
    EXPECT_NE(sent.reason.find(c.said), std::string::npos) << sent.reason;
    EXPECT_EQ(Entries(server.Folder()), (std::map<std::string, std::string>{{"RUN.CII", "<folder>"}}));
  }
  close(silent);
}

// Settings and destinations that cannot work are refused before any connection, and no password
// of the settings or of the URL appears in a reason.
TEST_F(SftpTransportTest, SettingsAndDestinationsThatCannotWorkAreRefusedBeforeConnecting) {
  const std::string key = site_.File("key");
  WriteFileBytes(key, "not looked at");
  fs::create_directories(site_.File("a-folder"));
  const std::string known =
      "[127.0.0.1]:1 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFQq0ZSc1UXQKfQVT3S8grFZwKWAFfhNtro78hGo+mOt\n";
  const std::string url = "sftp://edi@127.0.0.1:1/in/";
  struct Case {
    const char* name;
    std::string ini;  // the [SFTP] lines
    std::string url;
    std::string said;
  } cases[] = {
      {"no KnownHosts", "KeyFile=" + key + "\n", url, "KnownHosts is not set"},
      {"KnownHosts not there", "KeyFile=" + key + "\nKnownHosts=" + site_.File("none") + "\n", url,
       "KnownHosts " + site_.File("none") + " cannot be read"},
      {"KnownHosts a folder", "KeyFile=" + key + "\nKnownHosts=" + site_.File("a-folder") + "\n", url,
       "not a regular file"},
      {"no key, no password allowed", "KnownHosts=" + site_.File("kh") + "\nPassword=" + kPassword + "\n", url,
       "KeyFile is not set"},
      {"key file not there", "KeyFile=" + site_.File("none") + "\nKnownHosts=" + site_.File("kh") + "\n", url,
       "KeyFile " + site_.File("none") + " cannot be read"},
      {"timeout not a number", "KeyFile=" + key + "\nKnownHosts=" + site_.File("kh") + "\nTimeoutSeconds=soon\n", url,
       "[SFTP] TimeoutSeconds"},
      {"password in the URL", "KeyFile=" + key + "\nKnownHosts=" + site_.File("kh") + "\n",
       std::string("sftp://edi:") + kPassword + "@127.0.0.1:1/in/", "belongs in EDI.ini [SFTP] Password"},
      {"not sftp", "KeyFile=" + key + "\nKnownHosts=" + site_.File("kh") + "\n", "ftp://edi@127.0.0.1/in/",
       "not an sftp:// URL"},
      {"no user", "KeyFile=" + key + "\nKnownHosts=" + site_.File("kh") + "\n", "sftp://127.0.0.1/in/",
       "names no user"},
      {"a query", "KeyFile=" + key + "\nKnownHosts=" + site_.File("kh") + "\n", "sftp://edi@127.0.0.1/in/?x=1",
       "holds a ? or #"},
      {"a control character", "KeyFile=" + key + "\nKnownHosts=" + site_.File("kh") + "\n",
       "sftp://edi@127.0.0.1/in/a%0Ab", "control characters"},
      {"empty", "KeyFile=" + key + "\nKnownHosts=" + site_.File("kh") + "\n", "  ", "it is empty"},
      {"a password in a URL that is none", "KeyFile=" + key + "\nKnownHosts=" + site_.File("kh") + "\n",
       std::string("sftp://edi:") + kPassword + "@127.0.0.1:1/in box/", "sftp://edi:***@127.0.0.1:1/in box/"},
  };
  WriteFileBytes(site_.File("kh"), known);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteSjisFile(site_.File("EDI.ini"), "[SFTP]\n" + c.ini);
    const auto settings = app::ReadSettings(site_.File("EDI.ini"), site_.Base()).sftp;
    const Outcome sent = SftpSend(settings, c.url, LocalFile("x"), "RUN.CII");
    EXPECT_EQ(sent.code, kSftpTransferFailed);
    EXPECT_FALSE(sent.mayPass);
    EXPECT_NE(sent.reason.find(c.said), std::string::npos) << sent.reason;
    EXPECT_EQ(sent.reason.find(kPassword), std::string::npos) << sent.reason;
  }
}

TEST_F(SftpTransportTest, APasswordLogInIsTriedOnlyWhenAllowedAndNeverShown) {
  test::SshServer server;  // it takes keys only
  const auto settings =
      Settings("", server.KnownHostsLine() + "\n", std::string("AllowPassword=1\nPassword=") + kPassword + "\n");
  const Outcome sent = SftpSend(settings, server.Url(), LocalFile("x"), "RUN.CII");
  EXPECT_EQ(sent.code, kSftpLoginRefused) << sent.reason;
  EXPECT_NE(sent.reason.find("by the password"), std::string::npos) << sent.reason;
  EXPECT_EQ(sent.reason.find(kPassword), std::string::npos) << sent.reason;
  EXPECT_TRUE(fs::is_empty(server.Folder()));
}

}  // namespace
}  // namespace edi::transport
