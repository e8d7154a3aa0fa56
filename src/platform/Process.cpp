// Starting outside programs without a shell and waiting for them.
#include "platform/Process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

extern char** environ;

namespace edi::platform {

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;  // a word has begun (it may still be empty: "")
  const std::size_t n = commandLine.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = commandLine[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= n) {  // a backslash at the very end stays as it is
        word += c;
      } else if (commandLine[i + 1] == '\n') {
        ++i;  // line continuation: both vanish
        continue;
      } else {
        word += commandLine[++i];
      }
      inWord = true;
      continue;
    }
    if (c == '\'') {
      std::size_t close = commandLine.find('\'', i + 1);
      if (close == std::string::npos) throw CommandLineError("unterminated single quote in the command line");
      word.append(commandLine, i + 1, close - i - 1);
      i = close;
      inWord = true;
      continue;
    }
    if (c == '"') {
      std::size_t j = i + 1;
      for (; j < n && commandLine[j] != '"'; ++j) {
        char d = commandLine[j];
        if (d == '\\' && j + 1 < n) {
          char e = commandLine[j + 1];
          if (e == '$' || e == '`' || e == '"' || e == '\\') {
            word += e;
            ++j;
            continue;
          }
          if (e == '\n') {
            ++j;
            continue;
          }
        }
        word += d;
      }
      if (j >= n) throw CommandLineError("unterminated double quote in the command line");
      i = j;
      inWord = true;
      continue;
    }
    word += c;
    inWord = true;
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

namespace {

// Frees the spawn attributes and file actions on every path out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actionsReady = false, attrReady = false;
  ~SpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attrReady) posix_spawnattr_destroy(&attr);
  }
};

std::string Reason(const std::string& what, int err) { return what + ": " + std::strerror(err); }

// Blocks until the child ends; false (errno set) when waiting fails.
bool WaitBlocking(pid_t pid, int& status) {
  for (;;) {
    pid_t r = waitpid(pid, &status, 0);
    if (r == pid) return true;
    if (r == -1 && errno == EINTR) continue;
    return false;
  }
}

// A descriptor that becomes readable when the process ends (pidfd_open), closed when it goes;
// none where the system has no such descriptors.
class ExitDescriptor {
 public:
  explicit ExitDescriptor(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~ExitDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  ExitDescriptor(const ExitDescriptor&) = delete;
  ExitDescriptor& operator=(const ExitDescriptor&) = delete;

  // Waits until the process has ended, a signal came or the time is up.
  void Wait(std::chrono::milliseconds most) const {
    const auto ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(most.count(), 0));
    if (fd_ < 0) {
      // Without the descriptor the wait is plain steps of the interval.
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    pollfd p{fd_, POLLIN, 0};
    poll(&p, 1, ms);  // an end, a signal (EINTR) and the time up all end the wait alike
  }

 private:
  int fd_;
};

// Waits for the program's end, which wakes it at once, running whileWaiting about every interval
// meanwhile (and before the first wait) and ending the process group when a stop is asked for;
// false (errno set) when waiting fails.
bool WaitWithHooks(pid_t pid, int& status, const WaitHooks& hooks, bool& stopped) {
  using Clock = std::chrono::steady_clock;
  const ExitDescriptor exit(pid);
  std::optional<Clock::time_point> killAt;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r == -1 && errno != EINTR) return false;
    if (!stopped && hooks.stopRequested && hooks.stopRequested()) {
      stopped = true;
      kill(-pid, SIGTERM);
      killAt = Clock::now() + hooks.grace;
    }
    if (killAt && Clock::now() >= *killAt) {
      kill(-pid, SIGKILL);
      killAt.reset();
    }
    if (hooks.whileWaiting) hooks.whileWaiting();
    std::chrono::milliseconds wait = hooks.interval;
    if (killAt) {
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*killAt - Clock::now()));
    }
    exit.Wait(wait);
  }
}

}  // namespace

ProcessOutcome RunAndWait(const std::vector<std::string>& argv, const std::optional<std::string>& workingFolder,
                          const WaitHooks& hooks) {
  ProcessOutcome out;
  if (argv.empty() || argv[0].empty()) {
    out.error = "no program given";
    return out;
  }

  SpawnSetup setup;
  int rc = posix_spawn_file_actions_init(&setup.actions);
  if (rc != 0) {
    out.error = Reason("cannot prepare the start of " + argv[0], rc);
    return out;
  }
  setup.actionsReady = true;
  rc = posix_spawnattr_init(&setup.attr);
  if (rc != 0) {
    out.error = Reason("cannot prepare the start of " + argv[0], rc);
    return out;
  }
  setup.attrReady = true;

  if (workingFolder && !workingFolder->empty()) {
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions, workingFolder->c_str());
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  } else {
    rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  }
  sigset_t defaults, emptyMask;
  sigfillset(&defaults);
  sigemptyset(&emptyMask);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &emptyMask);
  if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attr, 0);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  }
  if (rc != 0) {
    out.error = Reason("cannot prepare the start of " + argv[0], rc);
    return out;
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  rc = posix_spawnp(&pid, argv[0].c_str(), &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) {
    std::string where = workingFolder && !workingFolder->empty() ? " in " + *workingFolder : "";
    out.error = Reason("could not start " + argv[0] + where, rc);
    return out;
  }
  out.started = true;

  int status = 0;
  const bool waited = hooks.whileWaiting || hooks.stopRequested ? WaitWithHooks(pid, status, hooks, out.stopped)
                                                                : WaitBlocking(pid, status);
  if (!waited) {
    out.error = Reason("could not wait for " + argv[0], errno);
    return out;
  }
  out.ended = true;
  if (WIFEXITED(status)) {
    out.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    out.signal = WTERMSIG(status);
  }
  return out;
}

}  // namespace edi::platform
