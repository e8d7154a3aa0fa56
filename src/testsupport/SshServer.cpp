// The tests' OpenSSH server: keys made by ssh-keygen, sshd started in the foreground on a free
// port of loopback, logging into sshd.log, and ended with SIGTERM.
#include "testsupport/SshServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace edi::test {

namespace {

// Runs an sshd of the tests' own, with its keys, configuration and log in the object's temporary
// folder. The constructor makes a host and a client key, admits the client key and tries up to
// five ports; Start writes the configuration for one port, launches sshd and returns once it
// answers. Stop ends the process, both for the destructor and after a failed start. Url and the
// known-hosts lines use port_, which Start sets on success.
constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kKeygen = "/usr/bin/ssh-keygen";
constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

// A new ed25519 key pair without a passphrase: path and path + ".pub".
void MakeKey(const std::string& path) {
  // ssh-keygen asks before it overwrites a key, so an earlier pair has to go first; removing a
  // missing file does no harm.
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".pub");
  const ProgramRun made = Program(kKeygen).Run({"-q", "-t", "ed25519", "-N", "", "-C", "edi-test", "-f", path});
  if (!made.ended || made.exitCode != 0) {
    throw std::runtime_error("ssh-keygen could not make " + path + ":\n" + made.Output());
  }
}

// "TYPE BASE64" of a public key file.
std::string PublicKey(const std::string& path) {
  // Reading two words drops the comment at the end of the line ("edi-test" for keys from MakeKey).
  std::istringstream in(ReadFileBytes(path));
  std::string type, key;
  in >> type >> key;
  return type + " " + key;
}

// A port of loopback that nobody listens on just now.
int FreePort() {
  // Binding to port 0 lets the kernel choose a port, and getsockname tells which. The socket is
  // closed before sshd takes the port, so another process can get in between; the constructor's
  // further attempts cover that. Returns 0 on failure, which Start turns down.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(s);
  return port;
}

// A completed connect is enough; nothing is sent or read, so sshd sees a client that leaves before
// logging in.
bool Answers(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return connected;
}

}  // namespace

// Covers what every server needs; one with uploadBytesPerSecond set also uses python3 and
// kSftpServer, which are not looked at here.
bool SshServer::Available() { return access(kSshd, X_OK) == 0 && access(kKeygen, X_OK) == 0; }

// Replaces an earlier pair of the same name in the folder.
std::string SshServer::NewKey(const std::string& folder, const std::string& name) {
  const std::string path = folder + "/" + name;
  MakeKey(path);
  return path;
}

SshServer::SshServer(const SshServerOptions& options) : options_(options) {
  if (!Available()) throw std::runtime_error("sshd is not installed (scripts/setup.sh installs openssh-server)");
  // The account running the tests is also the one logging in: its name goes into AllowUsers and
  // Url. An sshd not started by root can log in no other user.
  const passwd* me = getpwuid(geteuid());
  if (!me) throw std::runtime_error("the tests' user has no name");
  user_ = me->pw_name;
  std::filesystem::create_directories(dir_.File("remote"));
  MakeKey(dir_.File("host"));
  MakeKey(dir_.File("client"));
  WriteFileBytes(dir_.File("authorized_keys"), PublicKey(dir_.File("client.pub")) + "\n");
  // Started by root, sshd on Debian and Ubuntu refuses to run without this folder, which normally
  // comes with the system's own ssh service. It must not be writable by group or others, hence
  // 0755.
  if (geteuid() == 0 && !std::filesystem::is_directory("/run/sshd")) {
    std::filesystem::create_directories("/run/sshd");
    std::filesystem::permissions("/run/sshd", std::filesystem::perms(0755));
  }
  // Each attempt asks for a new port, since the last one may have been taken meanwhile.
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Start(FreePort())) return;
  }
  throw std::runtime_error("sshd did not start:\n" + Log());
}

SshServer::~SshServer() { Stop(); }

bool SshServer::Start(int port) {
  if (port <= 0) return false;
  const std::string d = dir_.path().string();
  // internal-sftp runs inside sshd itself. With a rate set, the script becomes the subsystem
  // instead and gets the rate and the real sftp-server as arguments.
  const std::string sftp = options_.uploadBytesPerSecond > 0
                               ? "/usr/bin/python3 " + TestDataPath("run/slow_sftp.py") + " " +
                                     std::to_string(options_.uploadBytesPerSecond) + " " + kSftpServer
                               : std::string("internal-sftp");
  // Written anew for each attempt, because the port is in it. With StrictModes on, sshd would turn
  // down authorized_keys below a folder that others can write to, such as /tmp. prohibit-password
  // still admits root by key, which tests run as root need.
  WriteFileBytes(dir_.File("sshd_config"), "Port " + std::to_string(port) +
                                               "\n"
                                               "ListenAddress 127.0.0.1\n"
                                               "HostKey " +
                                               d + "/host\nPidFile " + d + "/sshd.pid\nAuthorizedKeysFile " + d +
                                               "/authorized_keys\n"
                                               "AllowUsers " +
                                               user_ +
                                               "\n"
                                               "StrictModes no\nUsePAM no\nPubkeyAuthentication yes\n"
                                               "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                               "PermitRootLogin prohibit-password\nPermitTTY no\nX11Forwarding no\n"
                                               "AllowTcpForwarding no\nPrintMotd no\nLogLevel VERBOSE\n"
                                               "MaxStartups 50\nSubsystem sftp " +
                                               sftp + "\n");
  // Its log lines are appended to sshd.log; what it writes before its log is set up goes there
  // too once it has ended.
  sshd_.emplace(Program(kSshd).Start({"-D", "-E", dir_.File("sshd.log"), "-f", dir_.File("sshd_config")}));
  if (sshd_->Pid() <= 0) {
    sshd_.reset();
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < until) {
    // -D keeps sshd in the foreground, so this process is the listener itself and its end means a
    // failed start. It is checked before Answers because another program holding the port would
    // answer too.
    if (!ProcessAlive(sshd_->Pid())) {  // it ended: the port was taken, or worse
      Stop();
      return false;
    }
    if (Answers(port)) {
      port_ = port;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Stop();
  return false;
}

// Does nothing without a process, so it can run after a failed start and again in the destructor.
// The signal has to come before Wait, as sshd does not end by itself. What it printed is added to
// the log file, where the constructor's error message can pick it up.
void SshServer::Stop() {
  if (!sshd_) return;
  sshd_->Signal(SIGTERM);
  std::ofstream(dir_.File("sshd.log"), std::ios::binary | std::ios::app) << sshd_->Wait().Output();
  sshd_.reset();
}

// Folder() follows the port directly and so supplies the slash between them; rest is relative to
// that folder.
std::string SshServer::Url(const std::string& rest) const {
  return "sftp://" + user_ + "@127.0.0.1:" + std::to_string(port_) + Folder() + rest;
}

// known_hosts writes a port other than 22 as [host]:port; without the brackets a client would not
// find the entry for this server.
std::string SshServer::KnownHostsLine() const {
  return "[127.0.0.1]:" + std::to_string(port_) + " " + PublicKey(dir_.File("host.pub"));
}

// Makes a fresh key that sshd does not use, so a client given this line meets a host key that does
// not match. The server's own key stays as it is.
std::string SshServer::ChangedKnownHostsLine() const {
  const std::string other = NewKey(dir_.path().string(), "other-host");
  return "[127.0.0.1]:" + std::to_string(port_) + " " + PublicKey(other + ".pub");
}

}  // namespace edi::test
