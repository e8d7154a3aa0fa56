#pragma once
// The send stage of a run: the center's send method chooses the TCP transfer package ("Z"),
// mail ("M"), a file the operator picks ("W") or SFTP ("S", the file "W" would save); any other
// method sends nothing. A successful send records one history branch ("20").
//
// [RETRY] Count > 0: a send that failed for a reason that may pass (Outcome::mayPass: nothing
// reached the partner) is tried again after [RETRY] WaitSeconds, up to Count more times; every
// attempt then has a row "20" of its own, closed with the attempt's code ("0000", "5002",
// "5100", ...), further attempts with detail code "5301", and the stage ends with the last
// attempt's outcome. A failure that may have delivered the file, or that will not pass (a 5xx
// reply, a cancelled save dialog), is never tried again. With Count 0 a failed send writes no row.
#include <functional>

#include "app/OperatorInterface.h"
#include "app/RunContext.h"
#include "base/Outcome.h"
#include "run/FileRoute.h"
#include "run/Stage.h"

namespace edi::run {

struct SendOptions {
  SaveChoice saveChoice = SaveChoice::ByProgramId;  // how method "W" finds its destination
  // A send of the run's files again (run/Resend.h): every attempt has a row of its own with
  // detail code "5300", naming the run's archived file, whatever [RETRY] Count is.
  bool resend = false;
};

Outcome SendStep(const app::RunContext& run, RunServices& services, const SendOptions& options = {});

// Whether a send method sends the run's file (Z, M, W, S); any other sends nothing.
inline bool SendsFile(const std::string& method) {
  return method == "Z" || method == "M" || method == "W" || method == "S";
}
// Whether a send method needs the center's QTX送信ファイルパス (Z: the package's path, S: the URL).
inline bool NeedsTransferPath(const std::string& method) { return method == "Z" || method == "S"; }

// The wait before a further attempt: the seconds go by in short steps with the screens painted
// between them (ui.WhileOutsideProgramRuns); false as soon as stopRequested says so.
bool WaitBeforeRetry(int seconds, app::OperatorInterface& ui, const std::function<bool()>& stopRequested);

}  // namespace edi::run
