// edi dump: a CII file shown for a person; needs no database.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cii/CiiDump.h"
#include "cli/Command.h"

namespace edi::cli {
namespace {

// Opens the file, writes its dump and then the warnings to standard output, and turns a malformed
// file into a message with the byte offset and exit status 1.
int Dump(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    return WrongUsage("dump", "one file is needed");
  }
  std::unique_ptr<cii::CiiInput> input;
  try {
    input = cii::CiiInput::OpenFile(args[0]);
  } catch (const std::exception& e) {
    Complain(std::string("edi dump: ") + e.what());
    return 1;
  }
  cii::DumpResult result = cii::DumpCii(*input, std::cout);
  cii::WriteDumpWarnings(result, std::cout);
  // Flushed before a possible complaint, so that what could be read ahead of the bad byte is
  // already out.
  std::cout.flush();
  if (!result.ok) {
    Complain("edi dump: " + args[0] + ": malformed at byte " + std::to_string(result.offset) + ": " + result.reason);
    return 1;
  }
  return 0;
}

const Registration kRegistration{{
    "dump",
    "CII",
    "shows a CII file: header fields, messages, elements, groups and repetitions",
    Dump,
}};

}  // namespace
}  // namespace edi::cli
