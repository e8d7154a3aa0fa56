// The loopback mail server of the tests.
#include "testsupport/SmtpSink.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "testsupport/Program.h"
#include "testsupport/TempDir.h"

// Runs a Python mail server as a child process and ties its life to the object through two pipes.
// The constructor spawns it and reads its port from the first line of its output; the destructor
// closes the pipe to its input and waits for it to end. Mails come back through the folder and not
// through the pipes, and ParseMail takes one such file apart with a second script.
extern char** environ;

namespace edi::test {

SmtpSink::SmtpSink(const std::string& folder, const std::vector<std::string>& extraArgs) : folder_(folder) {
  std::filesystem::create_directories(folder);
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv = {"/usr/bin/python3", TestDataPath("run/smtp_sink.py"), folder};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  std::vector<char*> args;
  // args points into the strings of argv, so argv must not change between here and the spawn.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // If the child kept this write end of its own input, it would never see the end of file there.
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent gives up the child's ends; with out[1] still open here, the read loop below would
  // hang if the server died without a word.
  close(in[0]);
  close(out[1]);
  stdin_ = in[1];
  // Programs started later must not inherit this end: their copy would keep the server's input
  // open after the destructor closed it, and waitpid would go on waiting.
  fcntl(stdin_, F_SETFD, FD_CLOEXEC);
  if (rc != 0) throw std::runtime_error("cannot start the mail server");
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  // atoi gives 0 for an empty line or an error text, so both end in the exception.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the mail server did not start: " + line);
}

SmtpSink::~SmtpSink() {
  // Has to come before waitpid: the end of its input is what tells the server to stop.
  close(stdin_);
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) kill(pid_, SIGKILL);
}

std::vector<std::string> SmtpSink::Messages() const {
  std::vector<std::string> found;
  for (auto& e : std::filesystem::directory_iterator(folder_)) {
    if (e.path().extension() == ".eml") found.push_back(e.path().string());
  }
  // A directory is listed in no set order; the arrival order rests on the file names sorting that
  // way.
  std::sort(found.begin(), found.end());
  return found;
}

bool ParseMail(const std::string& eml, const std::string& outFolder) {
  const ProgramRun parsed = Program("/usr/bin/python3").Run({TestDataPath("run/parse_mail.py"), eml, outFolder});
  return parsed.ended && parsed.exitCode == 0;
}

}  // namespace edi::test
