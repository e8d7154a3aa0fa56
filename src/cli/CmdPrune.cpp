// edi prune: the files of old runs removed from the work, archive, command and status folders.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "base/Numbers.h"
#include "cli/Command.h"
#include "cli/Configure.h"
#include "run/BatchRun.h"
#include "run/CenterList.h"
#include "run/HeadlessOperator.h"
#include "run/Prune.h"
#include "run/RunLog.h"

namespace edi::cli {
namespace {

// Turns the command line into an age in days and a dry-run flag, then has run::PruneRuns remove,
// or only list, the files of runs that old. ParseArguments fills PruneArguments and returns
// trouble as text; Prune takes the age from the option or else from the KeepDays setting.
// Configuring comes first and the run lock second, because the lock and the log are both built
// from the configured state. Results go to standard output, complaints through Complain, and the
// exit status tells whether a file was left behind.
struct PruneArguments {
  std::optional<int> olderThan;
  bool dryRun = false;
};

// Empty when the arguments are right, else what is wrong with them.
std::string ParseArguments(const std::vector<std::string>& args, PruneArguments& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dry-run") {
      out.dryRun = true;
    } else if (args[i] == "--older-than") {
      // The bound is tested before ++i, so --older-than as the last argument gives nullopt and
      // ends in the same message as a bad number, without reading past args.
      const std::optional<std::int64_t> days = i + 1 < args.size() ? CountArgument(args[++i], 36500) : std::nullopt;
      if (!days) return "--older-than takes a number of days from 0 to 36500";
      out.olderThan = static_cast<int>(*days);
    } else {
      return "unknown argument " + args[i];
    }
  }
  return {};
}

int Prune(const std::vector<std::string>& args) {
  PruneArguments parsed;
  if (std::string wrong = ParseArguments(args, parsed); !wrong.empty()) return WrongUsage("prune", wrong);

  app::AppState state;
  run::CenterRows noRows;
  run::HeadlessOperator ui(noRows, platform::WriteStandardError, false);
  state.ui = &ui;
  if (!ConfigureLikeStartup("prune", state)) return kExitCannotStart;
  const app::Settings& settings = state.config;
  // The setting is looked at only without --older-than, so a KeepDays value in error does not stop
  // a command that names its own age.
  if (!parsed.olderThan) {
    if (!settings.keepDays.Ok()) {
      Complain("edi prune: " + std::string(app::kSettingsErrorMessage) + ": " + settings.keepDays.error);
      return kExitCannotStart;
    }
    // Zero in the setting counts as no age at all, while an explicit --older-than 0 holds a value,
    // skips this branch and reaches PruneRuns as 0.
    if (settings.keepDays.value == 0) {
      return WrongUsage("prune", "give --older-than DAYS, or set [ARCHIVE] KeepDays in EDI.ini");
    }
    parsed.olderThan = settings.keepDays.value;
  }

  // Not while a run works on the files.
  const std::unique_ptr<platform::RunLock> lock = run::TakeRunLock(state.where);
  // A refused lock is still an object, so Held() decides. When held, it stays in scope until Prune
  // returns and so covers the whole removal.
  if (!lock->Held()) {
    Complain("edi prune: " + run::RunLockRefusal(*lock));
    return kExitCannotStart;
  }
  run::RunLog log(settings, settings, {}, run::EventWriterOf(state, state.operatorCode));
  const run::PruneReport report = run::PruneRuns(*state.db, settings, {*parsed.olderThan, parsed.dryRun}, log);
  for (const std::string& path : report.removed)
    std::printf("%s %s\n", parsed.dryRun ? "would remove" : "removed", path.c_str());
  std::printf("%zu file(s) of %zu run(s) started before %s %s\n", report.removed.size(), report.runs.size(),
              report.before.c_str(), parsed.dryRun ? "would be removed (dry run: nothing was)" : "removed");
  for (const std::string& failure : report.failures) Complain("edi prune: not removed: " + failure);
  // One failure is enough for kExitFailed, even when other files were removed and listed above.
  return report.failures.empty() ? kExitOk : kExitFailed;
}

const Registration kRegistration{{
    "prune",
    "[--older-than DAYS] [--dry-run]",
    "removes the files of runs older than DAYS days (default [ARCHIVE] KeepDays) from the work and archive folders",
    Prune,
    "  --older-than DAYS  runs started before the day DAYS days ago (0: before today); without it\n"
    "                     [ARCHIVE] KeepDays of EDI.ini\n"
    "  --dry-run          only list what would be removed\n"
    "\n"
    "Removes the files of every ended run started before that day whose names begin with its\n"
    "serial from EDIOUTFIL, OLD_FILE (the archived copies and the archive's record) and MGSTPATH\n"
    "(the status files), and its command files (EDI + serial) from PRPATH. A run that has not ended\n"
    "is never touched, nor are the history rows. Prints each file removed; each run pruned gets a\n"
    "line \"prune\" in the operational log, and edi resend of such a run is refused with that\n"
    "reason. It takes the run lock, so it waits for no run and no run for it.\n"
    "exit status: 0 done, 1 a file could not be removed, 2 wrong usage, 3 could not start\n"
    "(settings, database, another run holds the lock)\n",
}};

}  // namespace
}  // namespace edi::cli
