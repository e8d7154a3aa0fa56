#pragma once
// The edi and edi-send programs of the build, run as an operator runs them: their exit status and
// what they wrote on standard output and standard error, and JSON lines read back by Python's
// json module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "testsupport/TempDir.h"

namespace edi::test {

inline std::string BuildProgram(const std::string& relative) {
  const char* build = std::getenv("EDI_BUILD_DIR");
  return std::string(build && *build ? build : "build") + "/" + relative;
}
inline std::string EdiProgram() { return BuildProgram("src/cli/edi"); }
inline std::string EdiSendProgram() { return BuildProgram("src/gui/edi-send"); }

struct Ran {
  int status = -1;
  std::string out, err;
};

// Runs argv with standard output and standard error caught in files of the folder.
inline Ran RunCaught(const std::vector<std::string>& argv, const TempDir& dir) {
  const std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
  std::vector<std::string> shell = {
      "/bin/sh", "-c", "out=$1; err=$2; shift 2; exec \"$@\" >\"$out\" 2>\"$err\" </dev/null", "sh", out, err};
  shell.insert(shell.end(), argv.begin(), argv.end());
  platform::ProcessOutcome outcome = platform::RunAndWait(shell);
  EXPECT_TRUE(outcome.Ran()) << outcome.error;
  return {outcome.exitCode, ReadFileBytes(out), ReadFileBytes(err)};
}

inline Ran RunEdi(std::vector<std::string> args, const TempDir& dir) {
  args.insert(args.begin(), EdiProgram());
  return RunCaught(args, dir);
}

using JsonFields = std::map<std::string, std::string>;  // a null reads as "null"

// Every line of the text parsed as JSON by Python; each object's members as texts (numbers as
// written, null as "null"). A line that is not a JSON object fails the test.
inline std::vector<JsonFields> ParseJsonLines(const std::string& text, const TempDir& dir) {
  WriteFileBytes(dir.File("lines.json"), text);
  const std::string program =
      "import json, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    o = json.loads(line)\n"
      "    assert isinstance(o, dict), line\n"
      "    print('\\x1f'.join(k + '=' + ('null' if v is None else str(v)) for k, v in o.items()))\n";
  Ran parsed = RunCaught({"/usr/bin/python3", "-c", program, dir.File("lines.json")}, dir);
  EXPECT_EQ(parsed.status, 0) << parsed.err << "\n" << text;
  std::vector<JsonFields> objects;
  std::istringstream lines(parsed.out);
  for (std::string line; std::getline(lines, line);) {
    JsonFields fields;
    std::istringstream members(line);
    for (std::string member; std::getline(members, member, '\x1f');) {
      const std::size_t eq = member.find('=');
      fields[member.substr(0, eq)] = member.substr(eq + 1);
    }
    objects.push_back(fields);
  }
  return objects;
}

// Sets an environment variable for the test's lifetime and restores the old value at the end.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace edi::test
