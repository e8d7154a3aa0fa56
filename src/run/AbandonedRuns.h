#pragma once
// Runs left open by a process that is gone: a run or resend killed outright (SIGKILL, a power
// loss) never closes its history rows. The next run or resend started on the same machine closes
// them.
#include <string>

#include "db/DbConnection.h"
#include "run/RunJournal.h"

namespace edi::run {

// Closes the runs and resends this machine began whose history rows are still open and whose
// process is gone (platform/ProcessIdentity.h): their open rows end with "9100" (as their detail
// code too, unless one was written), and the journal gets the run's end ("end", or "resend-end"
// for a resend) with "9100" and the reason. Rows of other machines are never touched, nor a run
// whose center is held (it may still run). Returns how many runs it closed; a database that
// cannot be read closes nothing.
int CloseAbandonedRuns(db::DbConnection& db, RunJournal& journal, const std::string& machine);

}  // namespace edi::run
