#pragma once
// A real mail server on loopback for the tests: tests/data/run/smtp_sink.py (aiosmtpd) writing
// every message it receives into a folder, stopped when this object goes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

extern char** environ;

namespace edi::test {

class SmtpSink {
 public:
  // extraArgs: e.g. {"--user", "u", "--password", "p"} or {"--refuse-login"}.
  SmtpSink(const std::string& folder, const std::vector<std::string>& extraArgs = {}) : folder_(folder) {
    std::filesystem::create_directories(folder);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv = {"/usr/bin/python3", TestDataPath("run/smtp_sink.py"), folder};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    fcntl(stdin_, F_SETFD, FD_CLOEXEC);
    if (rc != 0) throw std::runtime_error("cannot start the mail server");
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the mail server did not start: " + line);
  }
  ~SmtpSink() {
    close(stdin_);
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) kill(pid_, SIGKILL);
  }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const { return port_; }
  std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
  // The received messages (.eml files), in arrival order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> found;
    for (auto& e : std::filesystem::directory_iterator(folder_)) {
      if (e.path().extension() == ".eml") found.push_back(e.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

// Parses a received message with Python's own mail parser into outFolder (subject.txt, body.txt,
// attachments/<name>). Returns false when the parser failed.
inline bool ParseMail(const std::string& eml, const std::string& outFolder) {
  std::vector<std::string> argv = {"/usr/bin/python3", TestDataPath("run/parse_mail.py"), eml, outFolder};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace edi::test
