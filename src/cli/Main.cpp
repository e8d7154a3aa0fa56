// The edi command-line tool: help, version, and the sub-command to run.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/ResultCode.h"
#include "cli/Command.h"

#ifndef EDI_VERSION
#define EDI_VERSION "0"
#endif

namespace edi::cli {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

const std::vector<ExitCode>& ExitCodes() {
  static const std::vector<ExitCode> codes = {
      {kExitOk, "done; edi run: every run ended 0000"},
      {kExitFailed, "the work did not succeed; edi run: some center's run ended with another code"},
      {kExitUsage, "wrong usage (unknown command, option or argument): nothing was done"},
      {kExitCannotStart,
       "could not start (settings, database connection, center list; edi run: another run holds the base folder): "
       "nothing was done"},
  };
  return codes;
}

namespace {

const Command* Find(const std::string& name) {
  for (const Command& c : Commands()) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

void PrintCommandUsage(std::FILE* out, const Command& c) {
  std::fprintf(out, "usage: edi %s%s%s\n", c.name.c_str(), c.usage.empty() ? "" : " ", c.usage.c_str());
}

void PrintCommandHelp(std::FILE* out, const Command& c) {
  PrintCommandUsage(out, c);
  std::fprintf(out, "\n%s\n", c.summary.c_str());
  if (!c.details.empty()) std::fprintf(out, "\n%s%s", c.details.c_str(), c.details.back() == '\n' ? "" : "\n");
}

void PrintUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: edi COMMAND [ARGS]\n"
               "       edi help COMMAND | edi COMMAND --help\n"
               "       edi --version\n\ncommands:\n");
  std::vector<Command> commands = Commands();
  std::sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  for (const Command& c : commands) {
    std::fprintf(out, "  %s %s\n      %s\n", c.name.c_str(), c.usage.c_str(), c.summary.c_str());
  }
  std::fprintf(out, "\nexit status:\n");
  for (const ExitCode& e : ExitCodes()) std::fprintf(out, "  %d  %s\n", e.status, e.meaning);
  std::fprintf(
      out,
      "  128 + N  edi run: stopped by signal N (SIGTERM 143, SIGINT 130); the run's open rows are closed with %s\n",
      kRunStopped.Text().c_str());
  std::fprintf(out,
               "\nsettings: EDI.ini in $EDI_BASE, else two folders above the program when it is there,\n"
               "else $XDG_CONFIG_HOME/edi, else /etc/edi (edi check-config shows which).\n");
}

bool AsksForHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; });
}

}  // namespace

int WrongUsage(const std::string& command, const std::string& why) {
  if (!why.empty()) std::fprintf(stderr, "edi %s: %s\n", command.c_str(), why.c_str());
  if (const Command* c = Find(command)) {
    PrintCommandUsage(stderr, *c);
    std::fprintf(stderr, "(edi help %s tells more)\n", command.c_str());
  }
  return kExitUsage;
}

}  // namespace edi::cli

int main(int argc, char** argv) {
  using namespace edi::cli;
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::string& name = words[0];
  if (name == "--help" || name == "-h") {
    PrintUsage(stdout);
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("edi %s\n", EDI_VERSION);
    return kExitOk;
  }
  if (name == "help") {
    if (words.size() == 1) {
      PrintUsage(stdout);
      return kExitOk;
    }
    const Command* c = words.size() == 2 ? Find(words[1]) : nullptr;
    if (!c) {
      std::fprintf(stderr, "edi help: no command '%s'\n", words.size() == 2 ? words[1].c_str() : "");
      PrintUsage(stderr);
      return kExitUsage;
    }
    PrintCommandHelp(stdout, *c);
    return kExitOk;
  }

  const Command* c = Find(name);
  if (!c) {
    std::fprintf(stderr, "edi: unknown command '%s'\n", name.c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  const std::vector<std::string> args(words.begin() + 1, words.end());
  if (AsksForHelp(args)) {
    PrintCommandHelp(stdout, *c);
    return kExitOk;
  }
  try {
    return c->run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "edi %s: %s\n", name.c_str(), e.what());
    return kExitFailed;
  }
}
