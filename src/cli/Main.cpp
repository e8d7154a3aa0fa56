// The edi command-line tool: help, version, and the sub-command to run.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/ResultCode.h"
#include "cli/Command.h"
#include "platform/StandardError.h"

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
       "could not start (settings, database connection, center list; edi run: another run holds the run lock): "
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

std::string CommandUsage(const Command& c) {
  return "usage: edi " + c.name + (c.usage.empty() ? "" : " ") + c.usage + "\n";
}

std::string CommandHelp(const Command& c) {
  std::string text = CommandUsage(c) + "\n" + c.summary + "\n";
  if (!c.details.empty()) text += "\n" + c.details + (c.details.back() == '\n' ? "" : "\n");
  return text;
}

std::string Usage() {
  std::string text =
      "usage: edi COMMAND [ARGS]\n"
      "       edi help COMMAND | edi COMMAND --help\n"
      "       edi --version\n\ncommands:\n";
  std::vector<Command> commands = Commands();
  std::sort(commands.begin(), commands.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  for (const Command& c : commands) text += "  " + c.name + " " + c.usage + "\n      " + c.summary + "\n";
  text += "\nexit status:\n";
  for (const ExitCode& e : ExitCodes()) text += "  " + std::to_string(e.status) + "  " + e.meaning + "\n";
  text += "  128 + N  edi run: stopped by signal N (SIGTERM 143, SIGINT 130); the run's open rows are closed with " +
          kRunStopped.Text() + "\n";
  text +=
      "\nsettings: EDI.ini in $EDI_BASE, else two folders above the program when it is there,\n"
      "else $XDG_CONFIG_HOME/edi, else /etc/edi (edi check-config shows which).\n";
  return text;
}

// What the command produces, on standard output.
void Print(const std::string& text) { std::fputs(text.c_str(), stdout); }

// Help after a complaint, on standard error.
void Hint(const std::string& text) { platform::WriteStandardError(platform::Severity::kNotice, text); }

bool AsksForHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; });
}

}  // namespace

void Complain(const std::string& text) { platform::WriteStandardError(platform::Severity::kError, text); }

int WrongUsage(const std::string& command, const std::string& why) {
  if (!why.empty()) Complain("edi " + command + ": " + why);
  if (const Command* c = Find(command)) {
    Hint(CommandUsage(*c) + "(edi help " + command + " tells more)");
  }
  return kExitUsage;
}

}  // namespace edi::cli

int main(int argc, char** argv) {
  using namespace edi::cli;
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    Hint(Usage());
    return kExitUsage;
  }
  const std::string& name = words[0];
  if (name == "--help" || name == "-h") {
    Print(Usage());
    return kExitOk;
  }
  if (name == "--version") {
    std::printf("edi %s\n", EDI_VERSION);
    return kExitOk;
  }
  if (name == "help") {
    if (words.size() == 1) {
      Print(Usage());
      return kExitOk;
    }
    const Command* c = words.size() == 2 ? Find(words[1]) : nullptr;
    if (!c) {
      Complain("edi help: no command '" + (words.size() == 2 ? words[1] : std::string()) + "'");
      Hint(Usage());
      return kExitUsage;
    }
    Print(CommandHelp(*c));
    return kExitOk;
  }

  const Command* c = Find(name);
  if (!c) {
    Complain("edi: unknown command '" + name + "'");
    Hint(Usage());
    return kExitUsage;
  }
  const std::vector<std::string> args(words.begin() + 1, words.end());
  if (AsksForHelp(args)) {
    Print(CommandHelp(*c));
    return kExitOk;
  }
  try {
    return c->run(args);
  } catch (const std::exception& e) {
    Complain("edi " + name + ": " + e.what());
    return kExitFailed;
  }
}
