// edi resend: a past run's archived send file(s) sent again through the center's send method.
#include <csignal>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/RunFileNames.h"
#include "cli/Command.h"
#include "cli/Configure.h"
#include "platform/StopSignals.h"
#include "run/CenterList.h"
#include "run/HeadlessOperator.h"
#include "run/Resend.h"

namespace edi::cli {
namespace {

// Sends one past run again by its serial number and reports the outcome three ways: text on
// standard output, complaints, and the exit status. ParseArguments checks the serial and operator
// code; Resend then catches stop signals, configures the state, and passes the request with its
// stop and log hooks to run::Resend. The operator code travels both in the state and in the
// request. Refusals are sorted out first and print no result line, so whatever reaches standard
// output belongs to a resend that was neither refused nor kept out by the lock.
struct ResendArguments {
  std::int32_t serial = 0;
  std::string operatorCode;
};

// Empty when the arguments are right, else what is wrong with them.
std::string ParseArguments(const std::vector<std::string>& args, ResendArguments& out) {
  bool serialGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--operator") {
      // The argument after --operator is taken as the code whatever it looks like, even when it
      // starts with a dash.
      if (++i >= args.size()) return "--operator needs a code";
      out.operatorCode = args[i];
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else {
      // Ten digits are enough for the largest 32-bit serial, 2147483647, and few enough that
      // std::stoll cannot overflow. The length counts leading zeros, so 00000000012 with its 11
      // characters is refused.
      const bool digits = !a.empty() && a.size() <= 10 && a.find_first_not_of("0123456789") == std::string::npos;
      // The order matters: !digits ends the test before std::stoll, which would throw on text such
      // as "abc". The range is checked in 64 bits, so 2147483648 passes the digit test but is
      // refused here instead of wrapping in the cast below. A second serial is refused as well.
      if (serialGiven || !digits || std::stoll(a) < 1 || std::stoll(a) > std::numeric_limits<std::int32_t>::max()) {
        return "one serial number from 1 is expected, not " + a;
      }
      out.serial = static_cast<std::int32_t>(std::stoll(a));
      serialGiven = true;
    }
  }
  if (!serialGiven) return "the serial number of the run is missing";
  return {};
}

int Resend(const std::vector<std::string>& args) {
  ResendArguments parsed;
  if (std::string wrong = ParseArguments(args, parsed); !wrong.empty()) return WrongUsage("resend", wrong);

  // SIGTERM and SIGINT stop the resend in order, as they stop a run.
  platform::CatchStopSignals();
  app::AppState state;
  run::CenterRows noRows;
  // Standard output holds what was sent; the mail lines and messages go to standard error.
  run::HeadlessOperator ui(noRows, run::ToStandardError, false);
  state.ui = &ui;
  if (!ConfigureLikeStartup("resend", state)) return kExitCannotStart;
  state.operatorStatus = "00";
  state.operatorCode = parsed.operatorCode;

  run::ResendServices services;
  services.stopRequested = platform::StopRequested;
  services.logEcho = run::EchoLogLine;
  // Unattended: method "W" copies to the configured path without asking.
  const run::ResendOutcome resent =
      run::Resend(state, {parsed.serial, parsed.operatorCode, run::SaveChoice::UsePathWithoutAsking}, services);
  const Outcome& outcome = resent.outcome;
  // A refused lock is told apart before the other refusals because it has its own exit status: the
  // command could not start, whereas a refusal below concerns the run itself.
  if (resent.lockRefused) {
    Complain("edi resend: " + outcome.reason);
    return kExitCannotStart;
  }
  if (resent.refused) {
    Complain("edi resend: refused (" + outcome.code.Text() + "): " + outcome.reason +
             "; nothing was sent and the history is unchanged");
    return kExitFailed;
  }

  const std::string serial = app::SerialText(parsed.serial);
  // The middle text is reached only when Ok() is false, so a file that was delivered but not
  // recorded still ends in a failure status; the wording alone keeps the user from sending it
  // twice.
  const char* said = outcome.Ok() ? "sent again"
                     : outcome.code == kDeliveredNotRecorded
                         ? "sent again, but its history row could not be written: do not send it again"
                         : "not sent";
  std::printf("%s %s %s: %s (%s)\n", serial.c_str(), resent.centerCode.c_str(), resent.sendMethod.c_str(), said,
              outcome.code.Text().c_str());
  // The files are listed whatever the outcome was, so they also appear under a line that says "not
  // sent".
  for (const run::ResentFile& f : resent.files) {
    std::printf("  %s  %llu bytes  SHA-256 %s\n", f.name.c_str(), static_cast<unsigned long long>(f.digest.size),
                f.digest.sha256.c_str());
  }
  // Both conditions are needed: a signal that arrives without having stopped the resend leaves the
  // status to the outcome's own code.
  if (outcome.stopped && platform::StopRequested()) {
    const int signal = platform::StopSignal();
    platform::WriteStandardError(platform::Severity::kError,
                                 std::string("stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM"));
    // The shell convention for death by signal: SIGINT is 2 and gives 130, SIGTERM is 15 and gives
    // 143.
    return 128 + signal;
  }
  return outcome.Ok() ? kExitOk : kExitFailed;
}

const Registration kRegistration{{
    "resend",
    "SERIAL [--operator CODE]",
    "sends a past run's archived send file(s) again through the center's send method as configured now",
    Resend,
    "  SERIAL           the run (edi history lists them)\n"
    "  --operator CODE  the operator, for the operational log\n"
    "\n"
    "Sends the run's files from the archive folder OLD_FILE, not the work folder, and only when\n"
    "each is as it was archived (its size and SHA-256 kept in OLD_FILE/SERIAL8.sha256): method Z\n"
    "through the TCP transfer package and M by mail send the CII file (an XML center's mail: its\n"
    "XML documents), W copies the file of the data format to the configured QTX送信ファイルパス\n"
    "without asking. Each attempt adds a row 20 of the serial with detail code 5300 ([RETRY]\n"
    "applies); the run's own rows are not changed. Prints the run, the method and the code, and\n"
    "each file sent with its size and SHA-256; the operational log's lines, the mail lines and the\n"
    "messages go to standard error.\n"
    "A run that is not there, not ended or not completely converted, whose files are not in the\n"
    "archive (or were archived before sizes and SHA-256 were kept) or have changed since, is\n"
    "refused with its code (5310, 5311) and the reason: nothing is sent, the history is unchanged;\n"
    "so is a run whose center another run holds, on this machine or another of the site (9200).\n"
    "exit status: 0 sent, 1 not sent or refused, 2 wrong usage, 3 could not start (settings,\n"
    "database, another run holds the run lock), 128 + N stopped by signal N\n",
}};

}  // namespace
}  // namespace edi::cli
