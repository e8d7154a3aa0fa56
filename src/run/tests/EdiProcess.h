#pragma once
// The built edi tool as a process of its own for the end-to-end tests of a run: started in the
// background, waited for with a time limit, signalled, and the processes it started looked at.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace edi::run {

inline std::string EdiProgram() {
  const char* build = std::getenv("EDI_BUILD_DIR");
  return std::string(build ? build : "build") + "/src/cli/edi";
}

// Starts a program in the background with its output going to outputPath (standard error to
// errorPath when given), with further variables in its environment.
inline pid_t StartProgram(std::vector<std::string> argv, const std::string& outputPath,
                          const std::string& errorPath = {}, const std::vector<std::string>& moreEnvironment = {}) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<std::string> variables = moreEnvironment;
  for (char** e = environ; *e; ++e) variables.emplace_back(*e);
  std::vector<char*> env;
  for (auto& v : variables) env.push_back(v.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (errorPath.empty()) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Runs a program to its end; its output goes to outputPath (standard error to errorPath when
// given).
inline int RunProgram(std::vector<std::string> argv, const std::string& outputPath, const std::string& errorPath = {},
                      const std::vector<std::string>& moreEnvironment = {}) {
  pid_t pid = StartProgram(std::move(argv), outputPath, errorPath, moreEnvironment);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit status of a started program once it has ended, or nullopt when it has not ended within
// the time (it is then killed).
inline std::optional<int> WaitForExit(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Whether a process is still there (a zombie no longer counts).
inline bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace edi::run
