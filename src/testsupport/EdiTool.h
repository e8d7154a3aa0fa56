#pragma once
// The built edi tool, run as an operator runs it, for the tests of each tool: from a private
// folder of its own (so that its ERR.LOG lands there), with the settings of a given folder
// ($EDI_BASE), its output caught in files, and a time limit after which it is killed.
//
// The program is found as $EDI_BUILD_DIR/src/cli/edi (the test command sets the variable); a test
// skips itself when it is not there.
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

class EdiTool {
 public:
  EdiTool();  // links (or copies) the built program into a private folder
  EdiTool(const EdiTool&) = delete;
  EdiTool& operator=(const EdiTool&) = delete;

  bool Available() const { return !program_.empty(); }
  // "edi args..." with EDI_BASE=base and the test's environment otherwise.
  ToolRun Run(const std::vector<std::string>& args, const std::string& base,
              std::chrono::seconds limit = std::chrono::seconds(60)) const;
  // The ERR.LOG beside the program.
  std::string ErrorLogPath() const { return dir_.File("bin/ERR.LOG"); }

 private:
  TempDir dir_;
  std::string program_;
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
