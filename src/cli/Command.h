#pragma once
// Sub-commands of the `edi` tool. Each Cmd*.cpp file registers one with a static Registration.
#include <functional>
#include <string>
#include <vector>

namespace edi::cli {

struct Command {
  std::string name;
  std::string usage;    // one line: arguments
  std::string summary;  // one line: what it does
  // Arguments after the sub-command's name; returns the exit status.
  std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<Command>& Commands();

struct Registration {
  explicit Registration(Command c) { Commands().push_back(std::move(c)); }
};

}  // namespace edi::cli
