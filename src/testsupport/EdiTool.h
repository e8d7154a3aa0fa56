#pragma once
// The built edi tool, run as an operator runs it, for the tests of each tool: from a private
// folder of its own (so that its ERR.LOG lands there), with the settings of a given folder
// ($EDI_BASE), its output caught in files, and a time limit after which it is killed.
//
// The program is found as $EDI_BUILD_DIR/src/cli/edi (the test command sets the variable); a test
// skips itself when it is not there.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"

namespace edi::test {

struct ToolRun {
  bool ended = false;  // it ended by itself within the time limit
  int exitCode = -1;   // its exit status when it exited, else -1
  std::string out;     // standard output
  std::string err;     // standard error
};

// Variables set for one run of the tool besides EDI_BASE (e.g. EDI_MACHINE_NAME).
using ToolEnvironment = std::map<std::string, std::string>;

// A run of the tool started in the background.
class StartedTool {
 public:
  StartedTool(pid_t pid, std::string outPath, std::string errPath)
      : pid_(pid), outPath_(std::move(outPath)), errPath_(std::move(errPath)) {}
  StartedTool(StartedTool&& other) noexcept;
  StartedTool(const StartedTool&) = delete;
  StartedTool& operator=(const StartedTool&) = delete;
  ~StartedTool();  // a run still going is killed

  pid_t Pid() const { return pid_; }
  // Waits for its end; at the limit it is killed (ended stays false).
  ToolRun Wait(std::chrono::seconds limit = std::chrono::seconds(60));
  void Signal(int signal) const;
  // What it has written so far on standard output and standard error.
  std::string OutputSoFar() const;

 private:
  pid_t pid_ = -1;
  std::string outPath_, errPath_;
};

class EdiTool {
 public:
  EdiTool();  // links (or copies) the built program into a private folder
  EdiTool(const EdiTool&) = delete;
  EdiTool& operator=(const EdiTool&) = delete;

  bool Available() const { return !program_.empty(); }
  // "edi args..." with EDI_BASE=base, the variables given, and the test's environment otherwise.
  ToolRun Run(const std::vector<std::string>& args, const std::string& base,
              std::chrono::seconds limit = std::chrono::seconds(60), const ToolEnvironment& variables = {}) const;
  // The same, started in the background (its output in files of its own).
  StartedTool Start(const std::vector<std::string>& args, const std::string& base,
                    const ToolEnvironment& variables = {}) const;
  // The ERR.LOG beside the program.
  std::string ErrorLogPath() const { return dir_.File("bin/ERR.LOG"); }

 private:
  TempDir dir_;
  std::string program_;
  mutable int started_ = 0;
};

// A test of the tool over a fresh database of each backend with the demo data: the built tool and
// a base folder whose EDI.ini is the test data's ($EDI_TEST_DATA/settings/EDI.ini) with the
// database's log-in section. Skips itself when the tool is not built (a SetUp that does more
// returns when IsSkipped()).
class DemoToolTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override;

  EdiTool tool_;
  TempDir base_;
  std::unique_ptr<TestDatabase> db_;
};

// Every entry below folder, by path relative to it, with its kind and, for a regular file, its
// bytes (links are not followed): a folder's state, to compare before and after a run.
std::map<std::string, std::string> FolderState(const std::string& folder);

}  // namespace edi::test
