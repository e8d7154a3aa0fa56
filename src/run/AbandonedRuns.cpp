// Closing this machine's runs whose process is gone.
#include "run/AbandonedRuns.h"

#include <unistd.h>

#include "db/CenterLock.h"
#include "db/History.h"
#include "db/RunEvents.h"
#include "run/RunLog.h"

namespace edi::run {

// Walks the start events still open for this machine and ends each run whose process is gone. For
// each start it tests the process, takes the center's lock, closes the open history rows and only
// then logs the end; a step that does not succeed moves on to the next start.
void CloseAbandonedRuns(const app::AppState& state, const app::Settings& settings, platform::OperationLog::Echo echo) {
  if (!state.db) return;
  db::DbConnection& db = *state.db;
  const std::string& machine = state.machineName;
  RunLog log(settings, state.config, std::move(echo), EventWriterOf(state, state.operatorCode));
  std::vector<db::RunEvent> starts;
  try {
    starts = db::OpenStartsOf(db, machine);
  } catch (const db::DbError&) {
    return;
  }
  for (const db::RunEvent& start : starts) {
    if (!platform::ProcessIsGone(start.process)) continue;
    // Whoever holds the center may still be writing these rows (a machine of the same name).
    db::CenterLock center(db, start.center);
    // The lock object lives to the end of this pass, so closing the rows and logging the end both
    // happen under it.
    if (!center.Taken()) continue;
    // Rows that could not be closed get no end event, so the log never reports a closing that did
    // not happen.
    if (!db::History(db).CloseOpenRows(start.serial, kRunStopped).Ok()) continue;
    const bool resend = start.event == db::kEventResend;
    log.SetRun(start.serial, start.center);
    // The end of a run goes to branch 0, the run's own row; a resend's end names no branch.
    log.Write(resend ? db::kEventResendEnd : db::kEventEnd, kRunStopped,
              std::string("the ") + (resend ? "resend" : "run") + " of process " + std::to_string(start.process.id) +
                  " on " + machine +
                  " is gone without ending it (killed, or the machine stopped): its open rows are closed by process " +
                  std::to_string(getpid()),
              resend ? std::nullopt : std::optional<std::int16_t>(0));
  }
}

}  // namespace edi::run
