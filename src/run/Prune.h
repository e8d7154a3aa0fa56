#pragma once
// Retention: the files of runs older than some days removed from the folders where every run
// leaves some (the work folder EDIOUTFIL, the archive OLD_FILE, the extraction's command files in
// PRPATH and its status files in MGSTPATH), so that they do not grow for ever. A run's files are
// those whose names begin with its serial (the command files: "EDI" and the serial). Only runs
// that have ended are pruned, never a file of an open run, never a history row; each pruned run
// gets an event "prune" (the operational log and the runs' events), and the archive keeps a short record of the pruned
// serials (OLD_FILE/edi-pruned-runs.txt), so that a resend of such a run says why it cannot be.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "db/DbConnection.h"
#include "run/RunLog.h"

namespace edi::run {

struct PruneRequest {
  int olderThanDays = 0;  // runs started before today minus this many days
  bool dryRun = false;    // only say what would be removed
};

struct PruneReport {
  std::string before;                 // "yyyy/mm/dd": the runs started before this day
  std::vector<std::int32_t> runs;     // the ended runs older than that not pruned before, by serial
  std::vector<std::string> removed;   // the files removed (or that would be), by path
  std::vector<std::string> failures;  // files that could not be removed: path, ": ", the reason
};

// The record of the pruned runs in the archive folder.
inline const char* const kPrunedRunsFile = "edi-pruned-runs.txt";

// Removes the files of the ended runs started before the day olderThanDays days before today.
// Throws db::DbError when the history cannot be read (nothing is removed then).
PruneReport PruneRuns(db::DbConnection& db, const app::Settings& settings, const PruneRequest& request, RunLog& log);

// When the run's files were pruned ("yyyy/mm/dd hh:mm:ss", the prune of the range that holds it),
// from the archive's record; nullopt when they were not.
std::optional<std::string> PrunedWhen(const std::string& oldFileFolder, std::int32_t serial);

// The day a number of days before today, "yyyy/mm/dd".
std::string DaysBeforeToday(int days);

}  // namespace edi::run
