// The edi command-line tool: finds the sub-command and runs it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"

namespace edi::cli {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace edi::cli

namespace {

void PrintUsage() {
  std::fprintf(stderr, "usage: edi COMMAND [ARGS]\n\ncommands:\n");
  auto commands = edi::cli::Commands();
  std::sort(commands.begin(), commands.end(), [](auto& a, auto& b) { return a.name < b.name; });
  for (const auto& c : commands) {
    std::fprintf(stderr, "  %s %s\n      %s\n", c.name.c_str(), c.usage.c_str(), c.summary.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
    PrintUsage();
    return argc < 2 ? 2 : 0;
  }
  std::string name = argv[1];
  for (const auto& c : edi::cli::Commands()) {
    if (c.name == name) {
      std::vector<std::string> args(argv + 2, argv + argc);
      try {
        return c.run(args);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "edi %s: %s\n", name.c_str(), e.what());
        return 1;
      }
    }
  }
  std::fprintf(stderr, "edi: unknown command '%s'\n", name.c_str());
  PrintUsage();
  return 2;
}
