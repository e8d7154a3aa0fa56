#pragma once
// The JSON lines of edi's --json outputs read back by Python's json module, a parser that is not
// ours.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/Program.h"
#include "testsupport/TempDir.h"

namespace edi::test {

using JsonFields = std::map<std::string, std::string>;  // a null reads as "null"

// Every line of the text parsed as JSON by Python; each object's members as texts (numbers as
// written, null as "null"). A line that is not a JSON object fails the test.
inline std::vector<JsonFields> ParseJsonLines(const std::string& text) {
  TempDir dir;
  WriteFileBytes(dir.File("lines.json"), text);
  const std::string program =
      "import json, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    o = json.loads(line)\n"
      "    assert isinstance(o, dict), line\n"
      "    print('\\x1f'.join(k + '=' + ('null' if v is None else str(v)) for k, v in o.items()))\n";
  const ProgramRun parsed = Program("/usr/bin/python3").Run({"-c", program, dir.File("lines.json")});
  EXPECT_EQ(parsed.exitCode, 0) << parsed.err << "\n" << text;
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

// Whether some JSON line of the text has the member with exactly the value, as Python reads it.
inline bool JsonLinesHold(const std::string& text, const std::string& key, const std::string& value) {
  TempDir dir;
  WriteFileBytes(dir.File("check.json"), text);
  const ProgramRun r =
      Program("/usr/bin/python3")
          .Run({"-c",
                "import json, sys\n"
                "values = [json.loads(l).get(sys.argv[2]) for l in open(sys.argv[1], encoding='utf-8')]\n"
                "sys.exit(0 if sys.argv[3] in values else 1)",
                dir.File("check.json"), key, value});
  return r.exitCode == 0;
}

}  // namespace edi::test
