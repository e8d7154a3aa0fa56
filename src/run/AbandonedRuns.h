#pragma once
// Runs left open by a process that is gone: a run or resend killed outright (SIGKILL, a power
// loss) never closes its history rows. The next run or resend started on the same machine closes
// them.
#include "app/AppState.h"
#include "app/Settings.h"
#include "platform/OperationLog.h"

namespace edi::run {

// Closes the runs and resends this machine (state.machineName) began whose history rows are still
// open and whose process is gone (platform/ProcessIdentity.h): their open rows end with "9100" (as
// their detail code too, unless one was written), and the run's events (and the operational log of
// the settings, echoed where echo says) get its end ("end", or "resend-end" for a resend) with
// "9100" and the reason. Rows of other machines are never touched, nor a run whose center is held
// (it may still run). A database that cannot be read closes nothing.
void CloseAbandonedRuns(const app::AppState& state, const app::Settings& settings, platform::OperationLog::Echo echo);

}  // namespace edi::run
