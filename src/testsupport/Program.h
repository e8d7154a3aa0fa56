#pragma once
// A program run by a test as an operator runs it: the built edi and edi-send, or any other
// program (python3, ...). Each run gets its own environment on top of the test process's (which is
// never changed), standard input from /dev/null, its standard output and standard error caught
// apart, and a time limit after which it is killed; or it is started in the background, to be
// signalled and waited for.
//
// The built programs are found under $EDI_BUILD_DIR (the test command sets the variable) and run
// from a private folder of their own, so that their ERR.LOG lands there; a test skips itself when
// the program is not built (Available()).
//
//   Program edi = Program::Edi();
//   ProgramRun run = edi.Run({"run", "C01"}, site.Environment());
//   EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

namespace edi::test {

// What one run of a program did.
struct ProgramRun {
  bool ended = false;  // it ended by itself within the time limit
  int exitCode = -1;   // its exit status when it exited, else -1
  int signal = 0;      // the signal that ended it, else 0
  std::string out;     // standard output
  std::string err;     // standard error

  // Both, standard output first.
  std::string Output() const { return out + err; }
};

// The variables of one run that differ from the test process's own: a value sets the variable,
// nullopt removes it.
using ProgramEnvironment = std::map<std::string, std::optional<std::string>>;

// A run started in the background. A run still going when this goes is killed.
class StartedProgram {
 public:
  StartedProgram(pid_t pid, std::unique_ptr<TempDir> outputs);
  StartedProgram(StartedProgram&& other) noexcept;
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  ~StartedProgram();

  // The process ID; -1 when the program could not be started.
  pid_t Pid() const { return pid_; }
  void Signal(int signal) const;
  // Waits for its end; at the limit it is killed (ended stays false).
  ProgramRun Wait(std::chrono::seconds limit = std::chrono::seconds(60));
  // What it has written so far on standard output and standard error.
  std::string OutputSoFar() const;

 private:
  pid_t pid_ = -1;
  std::unique_ptr<TempDir> outputs_;
};

class Program {
 public:
  // The built edi ($EDI_BUILD_DIR/src/cli/edi) and edi-send ($EDI_BUILD_DIR/src/gui/edi-send), each
  // linked (or copied) into a private folder.
  static Program Edi();
  static Program EdiSend();
  // Any other program, run where it is.
  explicit Program(std::string path);

  bool Available() const;
  const std::string& Path() const { return path_; }
  // ERR.LOG of a built program: beside it, in its private folder.
  std::string ErrorLogPath() const;

  // Runs the program with the arguments to its end; at the limit it is killed.
  ProgramRun Run(const std::vector<std::string>& args, const ProgramEnvironment& environment = {},
                 std::chrono::seconds limit = std::chrono::seconds(60)) const;
  // Starts it in the background.
  StartedProgram Start(const std::vector<std::string>& args, const ProgramEnvironment& environment = {}) const;
  // The same program run under a command, e.g. {"/usr/bin/strace", "-f", "-o", trace}.
  Program Under(const std::vector<std::string>& wrapper) const;

 private:
  Program(std::shared_ptr<TempDir> folder, std::string path) : folder_(std::move(folder)), path_(std::move(path)) {}
  static Program Built(const std::string& relative);

  std::shared_ptr<TempDir> folder_;  // the private folder of a built program
  std::string path_;
  std::vector<std::string> wrapper_;
};

// Whether a process is still there (a zombie no longer counts).
bool ProcessAlive(pid_t pid);

// Sets a variable of the test process's own environment (nullopt: removes it) until this goes,
// for code under test that reads it in the test process; a program gets its variables per run.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace edi::test
