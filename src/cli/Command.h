#pragma once
// Sub-commands of the `edi` tool. Each Cmd*.cpp file registers one with a static Registration.
//
// Conventions every command keeps: `edi help NAME` and `edi NAME --help` print its usage on
// standard output and exit 0; wrong usage prints the complaint and the usage on standard error
// and exits kExitUsage; what the command produces goes to standard output, complaints and
// progress to standard error.
#include <functional>
#include <string>
#include <vector>

namespace edi::cli {

// Exit statuses of the tool; ExitCodes() lists them for the help text.
inline constexpr int kExitOk = 0;           // done; `edi run`: every run ended "0000"
inline constexpr int kExitFailed = 1;       // the work did not succeed; `edi run`: some center failed
inline constexpr int kExitUsage = 2;        // wrong usage: nothing was done
inline constexpr int kExitCannotStart = 3;  // settings, database or center list: nothing was done

struct ExitCode {
  int status;
  const char* meaning;
};
const std::vector<ExitCode>& ExitCodes();

struct Command {
  std::string name;
  std::string usage;    // one line: arguments
  std::string summary;  // one line: what it does
  // Arguments after the sub-command's name; returns the exit status.
  std::function<int(const std::vector<std::string>& args)> run;
  // Further lines of `edi help NAME`: the options and arguments, one per line.
  std::string details = {};
};

std::vector<Command>& Commands();

struct Registration {
  explicit Registration(Command c) { Commands().push_back(std::move(c)); }
};

// A complaint (a failure, a refusal, a reason): one or more lines on standard error, as errors
// (the journal's priority <3> under systemd).
void Complain(const std::string& text);

// Wrong usage of a command: "edi NAME: why" (when why is given) and the command's usage on
// standard error. Returns kExitUsage.
int WrongUsage(const std::string& command, const std::string& why = {});

}  // namespace edi::cli
