#pragma once
// A real OpenSSH server on loopback for the tests of send method "S": Debian's sshd with a host
// key, a configuration, an authorised client key and a folder to send into of its own, all in a
// temporary folder, listening on a free port of 127.0.0.1 (never 22), logging in only the user the
// tests run as and only by key, stopped when this object goes. The test command installs the
// package (scripts/setup.sh); as root, sshd wants its privilege separation folder /run/sshd, which
// is made when missing, as the package's service would make it.
#include <optional>
#include <string>

#include "testsupport/Program.h"
#include "testsupport/TempDir.h"

namespace edi::test {

struct SshServerOptions {
  // The most bytes a second the SFTP server takes from the client (0: no limit), through
  // tests/data/run/slow_sftp.py: an upload that takes its time, to be stopped half-way.
  long uploadBytesPerSecond = 0;
};

class SshServer {
 public:
  // Throws std::runtime_error with sshd's log when it does not start.
  explicit SshServer(const SshServerOptions& options = {});
  ~SshServer();
  SshServer(const SshServer&) = delete;
  SshServer& operator=(const SshServer&) = delete;

  // Whether sshd and ssh-keygen are installed (a test skips itself without them).
  static bool Available();

  int Port() const { return port_; }
  const std::string& User() const { return user_; }
  // The folder the tests send into, empty at first: an absolute path ending "/".
  std::string Folder() const { return dir_.File("remote") + "/"; }
  // "sftp://user@127.0.0.1:PORT" + Folder() + rest.
  std::string Url(const std::string& rest = "") const;
  // The server's line for a known_hosts file, "[127.0.0.1]:PORT ssh-ed25519 AAAA...".
  std::string KnownHostsLine() const;
  // A line for the same host and port with another key of the same type: a changed host key.
  std::string ChangedKnownHostsLine() const;
  // The private key the server lets in (mode 0600).
  std::string ClientKey() const { return dir_.File("client"); }
  // A new private key (mode 0600) that the server does not know, in folder.
  static std::string NewKey(const std::string& folder, const std::string& name);
  // What sshd logged so far.
  std::string Log() const { return ReadFileBytes(dir_.File("sshd.log")); }

 private:
  bool Start(int port);
  void Stop();

  TempDir dir_;
  SshServerOptions options_;
  std::string user_;
  int port_ = 0;
  std::optional<StartedProgram> sshd_;
};

}  // namespace edi::test
