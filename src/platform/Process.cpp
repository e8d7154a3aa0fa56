// Starting outside programs without a shell and waiting for them.
#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/SafeFile.h"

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

// A descriptor that becomes readable when the process ends (pidfd_open); none where the system has
// no such descriptors.
FileHandle ExitDescriptor(pid_t pid) { return FileHandle(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))); }

// Waits until the process of the exit descriptor has ended, a signal came or the time is up.
void WaitForExit(const FileHandle& exit, std::chrono::milliseconds most) {
  const auto ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(most.count(), 0));
  if (!exit.IsOpen()) {
    // Without the descriptor the wait is plain steps of the interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  pollfd p{exit.Fd(), POLLIN, 0};
  poll(&p, 1, ms);  // an end, a signal (EINTR) and the time up all end the wait alike
}

// Waits for the program's end, which wakes it at once, running whileWaiting about every interval
// meanwhile (and before the first wait) and ending the process group when a stop is asked for;
// false (errno set) when waiting fails.
bool WaitWithHooks(pid_t pid, int& status, const WaitHooks& hooks, bool& stopped) {
  using Clock = std::chrono::steady_clock;
  const FileHandle exit = ExitDescriptor(pid);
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
    WaitForExit(exit, wait);
  }
}

// The files a program name may be: as given when it holds "/", else each folder of PATH in turn
// (an empty entry is the current folder), as a shell looks it up.
std::vector<std::string> Candidates(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  const std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::vector<std::string> candidates;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = folders.find(':', start);
    const std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    candidates.push_back((folder.empty() ? "." : folder) + "/" + program);
    if (colon == std::string::npos) return candidates;
    start = colon + 1;
  }
}

// Tells the parent why the child could not start, and ends the child.
[[noreturn]] void ReportAndExit(int report, int error) {
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

// The child's side of the start, between vfork and exec. It shares this process's memory until
// then, so it only makes system calls and writes nothing but its own stack and errno (which the
// caller reads only when there was no child).
// It leads a process group of its own, ends when this process ends (SIGKILL at the death of the
// thread that started it: the run's, which waits for it), gets the default signal dispositions
// and an empty mask, runs in the folder and keeps only standard input, output and error open.
// Why it could not start goes back through report as an errno value.
[[noreturn]] void ExecInChild(const std::vector<char*>& args, const std::vector<std::string>& candidates,
                              const char* folder, pid_t parent, int report) {
  setpgid(0, 0);
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ReportAndExit(report, errno);
  if (getppid() != parent) _exit(127);  // the parent is gone already
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &defaults, nullptr);
  sigset_t empty;
  sigemptyset(&empty);
  sigprocmask(SIG_SETMASK, &empty, nullptr);
  if (folder && chdir(folder) != 0) ReportAndExit(report, errno);
  if (report > 3) close_range(3, static_cast<unsigned>(report) - 1, 0);
  close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
  int error = ENOENT;
  for (const std::string& candidate : candidates) {
    execve(candidate.c_str(), args.data(), environ);
    // Another folder of PATH may still hold it; anything else is final.
    if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) ReportAndExit(report, errno);
    if (errno == EACCES || error != EACCES) error = errno;
  }
  ReportAndExit(report, error);
}

// Starts the child (vfork: no copy of this process's page tables, a millisecond and more for a
// large process) and returns its process id, or -1 with errno set. Every signal stays blocked
// until the child has set its own dispositions, so that none of this process's handlers runs in
// the child. A function of its own, so that the caller's variables are not live across vfork.
[[gnu::noinline]] pid_t StartChild(const std::vector<char*>& args, const std::vector<std::string>& candidates,
                                   const char* folder, int report) {
  const pid_t parent = getpid();
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = vfork();
  if (pid == 0) ExecInChild(args, candidates, folder, parent, report);
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return pid;
}

}  // namespace

ProcessOutcome RunAndWait(const std::vector<std::string>& argv, const std::optional<std::string>& workingFolder,
                          const WaitHooks& hooks) {
  ProcessOutcome out;
  if (argv.empty() || argv[0].empty()) {
    out.error = "no program given";
    return out;
  }

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const std::vector<std::string> candidates = Candidates(argv[0]);
  const bool inFolder = workingFolder && !workingFolder->empty();
  const std::string where = inFolder ? " in " + *workingFolder : "";

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    out.error = Reason("cannot prepare the start of " + argv[0], errno);
    return out;
  }
  const pid_t pid = StartChild(args, candidates, inFolder ? workingFolder->c_str() : nullptr, report[1]);
  const int forkError = errno;
  close(report[1]);
  if (pid < 0) {
    close(report[0]);
    out.error = Reason("could not start " + argv[0] + where, forkError);
    return out;
  }
  setpgid(pid, pid);  // also here, so that the group is there before anything signals it
  int execError = 0;
  ssize_t got;
  while ((got = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got > 0) {  // the program did not start: the child has ended
    int status = 0;
    WaitBlocking(pid, status);
    out.error = Reason("could not start " + argv[0] + where, execError);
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
