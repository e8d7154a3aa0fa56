// Programs run by the tests: the built ones from a private folder, each run with its own
// environment, its output caught in files and a time limit.
#include "testsupport/Program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

// Runs programs for tests through fork and execve. Built places a program in a temporary folder,
// Under returns a copy with a command put in front, and Start joins command, path and arguments
// into one child process; Run is Start followed by Wait. A StartedProgram owns the child's pid and
// its output folder until Wait reaps the child or the destructor kills it. ScopedVariable instead
// changes the test process's own environment and restores it.
extern char** environ;

namespace edi::test {

namespace fs = std::filesystem;

namespace {

// The test process's environment with the run's variables set or removed.
std::vector<std::string> RunEnvironment(const ProgramEnvironment& variables) {
  std::vector<std::string> env;
  for (const auto& [name, value] : variables) {
    // A nullopt adds nothing here, but its name still counts in the loop below, which drops the
    // inherited entry; together that removes the variable.
    if (value) env.push_back(name + "=" + *value);
  }
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (!variables.count(std::string(entry.substr(0, entry.find('='))))) env.emplace_back(entry);
  }
  return env;
}

// The pointers lead into the strings of texts, which must outlive them unchanged; execve needs the
// closing null.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

Program Program::Built(const std::string& relative) {
  const char* build = std::getenv("EDI_BUILD_DIR");
  const std::string built = std::string(build && *build ? build : "build") + "/" + relative;
  // Shared, so that copies of the Program, such as those Under makes, keep the folder until the
  // last one goes.
  auto folder = std::make_shared<TempDir>();
  std::error_code ec;
  // An empty path makes Available() false, and Start then launches nothing.
  if (!fs::is_regular_file(built, ec)) return Program(folder, "");
  fs::create_directories(folder->File("bin"));
  // Only the file name is kept: src/gui/edi-send becomes bin/edi-send in the folder.
  const std::string program = folder->File("bin/" + fs::path(built).filename().string());
  fs::create_hard_link(built, program, ec);
  if (ec) fs::copy_file(built, program, ec);
  return Program(folder, ec ? "" : program);
}

Program Program::Edi() { return Built("src/cli/edi"); }
Program Program::EdiSend() { return Built("src/gui/edi-send"); }

Program::Program(std::string path) : path_(std::move(path)) {}

bool Program::Available() const {
  std::error_code ec;
  // The path is taken as it stands: neither this check nor execve searches PATH, so a bare command
  // name will not do.
  return !path_.empty() && fs::is_regular_file(path_, ec);
}

std::string Program::ErrorLogPath() const { return (fs::path(path_).parent_path() / "ERR.LOG").string(); }

ProgramRun Program::Run(const std::vector<std::string>& args, const ProgramEnvironment& environment,
                        std::chrono::seconds limit) const {
  return Start(args, environment).Wait(limit);
}

Program Program::Under(const std::vector<std::string>& wrapper) const {
  Program wrapped = *this;
  // Inserted in front, so the command added last is the outermost: Under({"a"}).Under({"b"}) runs
  // b, then a, then the program.
  wrapped.wrapper_.insert(wrapped.wrapper_.begin(), wrapper.begin(), wrapper.end());
  return wrapped;
}

StartedProgram Program::Start(const std::vector<std::string>& args, const ProgramEnvironment& environment) const {
  // A folder for each run keeps the output of runs going at the same time apart.
  auto outputs = std::make_unique<TempDir>();
  const std::string outPath = outputs->File("stdout.txt"), errPath = outputs->File("stderr.txt");
  // Checks the program alone; a wrapper that cannot be executed shows up as exit code 127.
  if (!Available()) return StartedProgram(-1, std::move(outputs));
  std::vector<std::string> argv = wrapper_;
  argv.push_back(path_);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = RunEnvironment(environment);
  std::vector<char*> cargs = Pointers(argv), cenv = Pointers(env);

  // Everything that allocates is done before this point. A failed fork returns -1, and Wait then
  // gives a default ProgramRun.
  const pid_t pid = fork();
  if (pid == 0) {
    // Only what is safe between fork and exec from here on.
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    // Has to come before the closing below, which also closes the descriptors just opened when
    // they are 3 or higher.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Nothing else of the test process (its database connections, its servers' pipes) goes along.
    if (close_range(3, ~0U, 0) != 0) {
      // Where the kernel refuses close_range, descriptors 3 to 1023 are closed one by one.
      for (int fd = 3; fd < 1024; ++fd) close(fd);
    }
    // cargs[0] is the wrapper's command when there is one, so that too must be a path.
    execve(cargs[0], cargs.data(), cenv.data());
    _exit(127);
  }
  return StartedProgram(pid, std::move(outputs));
}

StartedProgram::StartedProgram(pid_t pid, std::unique_ptr<TempDir> outputs) : pid_(pid), outputs_(std::move(outputs)) {}

StartedProgram::StartedProgram(StartedProgram&& other) noexcept
    : pid_(other.pid_), outputs_(std::move(other.outputs_)) {
  // Leaves one owner of the pid; otherwise the moved-from object's destructor would kill the run.
  other.pid_ = -1;
}

StartedProgram::~StartedProgram() {
  // Nothing was started, or Wait has already reaped it; kill() with 0 or -1 would reach other
  // processes.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  // Reaps the killed child, so that it does not stay as a zombie, before the output folder is
  // released.
  waitpid(pid_, &status, 0);
}

void StartedProgram::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

std::string StartedProgram::OutputSoFar() const {
  return ReadFileBytes(outputs_->File("stdout.txt")) + ReadFileBytes(outputs_->File("stderr.txt"));
}

ProgramRun StartedProgram::Wait(std::chrono::seconds limit) {
  ProgramRun run;
  if (pid_ <= 0) return run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // WNOHANG returns 0 while the child still runs, which leads to the short sleep and another
    // poll.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      run.ended = true;
      break;
    }
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once reaped, the pid may belong to another process, so Signal and the destructor must not use
  // it.
  pid_ = -1;
  if (run.ended && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  // A run killed at the limit keeps signal 0, because ended is false; a run ended by
  // Signal(SIGTERM) reports SIGTERM.
  if (run.ended && WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = ReadFileBytes(outputs_->File("stdout.txt"));
  run.err = ReadFileBytes(outputs_->File("stderr.txt"));
  return run;
}

namespace {

void SetVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedVariable::ScopedVariable(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  // Copied into a string because the pointer from getenv may not survive the setenv that follows.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  SetVariable(name_, value);
}

// old_ is nullopt when the variable was not set before, so it is removed again. Nested scopes of
// one name must end in reverse order.
ScopedVariable::~ScopedVariable() { SetVariable(name_, old_); }

bool ProcessAlive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The line reads like "42 (name) S 1", and the name may itself hold spaces or brackets, so the
  // last bracket is sought; the state letter stands two places after it.
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace edi::test
