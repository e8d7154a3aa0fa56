// The built edi tool run from a private folder, with a time limit, for the tests of each tool.
#include "testsupport/EdiTool.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

// Puts the built program into a temporary folder, starts it with fork and execve, and reads its
// output back from files. Run is Start followed by Wait. A StartedTool owns the child's pid until
// Wait reaps it or the destructor kills it; -1 means there is nothing to reap. The test fixture
// adds a database and a settings folder, and FolderState records a folder's contents for
// comparison.
extern char** environ;

namespace edi::test {

namespace fs = std::filesystem;

// program_ stays empty, and Available() false, when the program is not there or can be neither
// linked nor copied.
EdiTool::EdiTool() {
  const char* build = std::getenv("EDI_BUILD_DIR");
  const std::string built = std::string(build && *build ? build : "build") + "/src/cli/edi";
  std::error_code ec;
  if (!fs::is_regular_file(built, ec)) return;
  fs::create_directories(dir_.File("bin"));
  const std::string program = dir_.File("bin/edi");
  fs::create_hard_link(built, program, ec);
  // A hard link cannot cross file systems, hence the copy; its success also clears the link's
  // error in ec.
  if (ec) fs::copy_file(built, program, ec);
  if (!ec) program_ = program;
}

ToolRun EdiTool::Run(const std::vector<std::string>& args, const std::string& base, std::chrono::seconds limit,
                     const ToolEnvironment& variables) const {
  if (program_.empty()) return {};
  return Start(args, base, variables).Wait(limit);
}

StartedTool EdiTool::Start(const std::vector<std::string>& args, const std::string& base,
                           const ToolEnvironment& variables) const {
  // The first run writes stdout.txt and the second stdout-2.txt, because started_ is already
  // raised when the name is built.
  const std::string number = started_++ == 0 ? "" : "-" + std::to_string(started_);
  const std::string outPath = dir_.File("stdout" + number + ".txt"), errPath = dir_.File("stderr" + number + ".txt");
  if (program_.empty()) return StartedTool(-1, outPath, errPath);
  std::vector<std::string> argv{program_};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargs;
  // The pointers lead into argv's strings, so argv must not change from here until execve.
  for (auto& a : argv) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  ToolEnvironment set = variables;
  // Set after the caller's variables are copied, so base wins over an EDI_BASE among them.
  set["EDI_BASE"] = base;
  std::vector<std::string> env;
  for (const auto& [name, value] : set) env.push_back(name + "=" + value);
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // An inherited entry is left out when its name is in set, or the child would get two values
    // for it.
    if (!set.count(std::string(entry.substr(0, entry.find('='))))) env.emplace_back(entry);
  }
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  // The arrays are built before the fork because the child of a threaded process may make only
  // async-signal-safe calls until execve. A failed fork gives -1, which StartedTool takes as
  // nothing started.
  pid_t pid = fork();
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    // _exit, unlike exit, does not run the test process's exit handlers or flush its copied stdio
    // buffers.
    if (out < 0 || err < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(cargs[0], cargs.data(), cenv.data());
    _exit(127);
  }
  return StartedTool(pid, outPath, errPath);
}

StartedTool::StartedTool(StartedTool&& other) noexcept
    : pid_(other.pid_), outPath_(std::move(other.outPath_)), errPath_(std::move(other.errPath_)) {
  // Without this the moved-from object's destructor would kill the process that now belongs to the
  // new one.
  other.pid_ = -1;
}

StartedTool::~StartedTool() {
  // kill() takes 0 as the whole process group and -1 as every process it may signal, so neither
  // may reach it.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
}

void StartedTool::Signal(int signal) const {
  if (pid_ > 0) kill(pid_, signal);
}

std::string StartedTool::OutputSoFar() const { return ReadFileBytes(outPath_) + ReadFileBytes(errPath_); }

ToolRun StartedTool::Wait(std::chrono::seconds limit) {
  ToolRun run;
  if (pid_ <= 0) return run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      run.ended = true;
      break;
    }
    // A failing waitpid is handled like the time limit. The deadline is tested after the poll, so
    // even a limit of zero notices a run that has already ended.
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The child is reaped and its pid may be reused, so the destructor must no longer signal it.
  pid_ = -1;
  // A run ended by a signal keeps exitCode -1 although ended is true.
  if (run.ended && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = ReadFileBytes(outPath_);
  run.err = ReadFileBytes(errPath_);
  return run;
}

void DemoToolTest::SetUp() {
  // GTEST_SKIP returns from SetUp, so db_ stays null in a skipped test.
  if (!tool_.Available()) GTEST_SKIP() << "no edi program built";
  db_ = TestDatabase::Create(GetParam());
  db_->LoadDemoData();
  const char* data = std::getenv("EDI_TEST_DATA");
  WriteFileBytes(base_.File("EDI.ini"), ReadFileBytes(std::string(data ? data : "tests/data") + "/settings/EDI.ini"));
  // The log-in section goes into the copied EDI.ini, so the copy has to come first.
  db_->WriteLoginSection(base_.File("EDI.ini"));
}

std::map<std::string, std::string> FolderState(const std::string& folder) {
  std::map<std::string, std::string> state;
  std::error_code ec;
  // A folder that cannot be opened gives an empty map, and an error while stepping ends the walk
  // with the entries found so far.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    std::string name = p.lexically_relative(folder).string();
    // Looks at the link itself, so a dangling link or a link to a folder is recorded as a link.
    fs::file_status s = fs::symlink_status(p);
    switch (s.type()) {
      case fs::file_type::regular: state[name] = "file:" + ReadFileBytes(p.string()); break;
      case fs::file_type::directory: state[name] = "folder"; break;
      case fs::file_type::symlink: state[name] = "link:" + fs::read_symlink(p).string(); break;
      case fs::file_type::fifo: state[name] = "fifo"; break;
      case fs::file_type::character: state[name] = "character device"; break;
      default: state[name] = "other"; break;
    }
  }
  return state;
}

}  // namespace edi::test
