#pragma once
// Starting an outside program and waiting for its end, without a shell.
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace edi::platform {

// A command line that cannot be split into words (an unterminated quote).
class CommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits a command line into words the way a POSIX shell splits them, and nothing more: words are
// separated by blanks (space, tab, newline); single quotes keep everything up to the next single
// quote; double quotes keep everything up to the next double quote, where a backslash escapes
// only $ ` " \ and newline; outside quotes a backslash keeps the next character (a backslash and
// newline together vanish). Nothing is expanded ($, ~, *, ? stay as they are) and operator
// characters (| & ; < > ( )) are ordinary characters. Quotes next to other characters join them
// into one word; "" alone is one empty word. Throws CommandLineError for an unterminated quote.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

struct ProcessOutcome {
  bool started = false;  // the program was started
  bool ended = false;    // its end was seen (always true when started, unless waiting failed)
  int exitCode = -1;     // exit status when it exited normally, else -1
  int signal = 0;        // the signal that ended it, else 0
  bool stopped = false;  // it was ended because the caller asked to stop
  std::string error;     // why it could not be started or waited for; empty otherwise

  // Started and ended, whatever its exit status.
  bool Ran() const { return started && ended; }
};

// What the caller does while it waits. With neither function set the wait simply blocks. Either
// way the wait ends as soon as the program does (its end wakes the wait, not a poll).
struct WaitHooks {
  // Called about every interval while the program runs (the desktop keeps its window painted).
  std::function<void()> whileWaiting;
  // Asked about every interval (and when a signal interrupts the wait): true ends the program's
  // process group with SIGTERM, and with SIGKILL once grace has passed; the outcome is stopped.
  std::function<bool()> stopRequested;
  std::chrono::milliseconds interval{50};
  std::chrono::milliseconds grace{3000};
};

// Starts argv[0] with the arguments argv[1..] and waits, without a time limit, until it has
// ended. The program leads a process group of its own, so that it and what it starts can be
// ended together (and a terminal's Ctrl-C reaches the caller, which decides), and it ends with
// the caller: should the calling thread end without waiting for it (the process killed,
// SIGKILL, a crash), the program gets SIGKILL (what it started itself lives on in its process
// group). A program name without "/" is looked up
// in PATH; one with "/" is used as given (a relative one from workingFolder when that is given). When workingFolder is
// given the program runs there; the caller's current folder is never changed. The program inherits standard input,
// output and error and nothing else: every other open descriptor is closed in it, and its
// signal dispositions and mask are reset to the defaults. A program that cannot be started
// (missing, not executable, bad working folder) comes back with started == false and a reason.
ProcessOutcome RunAndWait(const std::vector<std::string>& argv,
                          const std::optional<std::string>& workingFolder = std::nullopt, const WaitHooks& hooks = {});

}  // namespace edi::platform
