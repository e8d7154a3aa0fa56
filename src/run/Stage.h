#pragma once
// What a stage of a run is given besides the run itself, and the shape of a stage.
#include <functional>
#include <string>

#include "app/OperatorInterface.h"
#include "app/RunContext.h"
#include "app/Settings.h"
#include "base/Outcome.h"
#include "base/Result.h"
#include "db/DbConnection.h"
#include "platform/Process.h"
#include "platform/SafeFile.h"

namespace edi::run {

struct RunServices {
  db::DbConnection& db;
  app::OperatorInterface& ui;
  const app::Settings& settings;  // as read when the run began
  std::string errorLogPath;       // ERR.LOG
  // True once the run is to stop (a signal to the command-line tool); empty: never.
  std::function<bool()> stopRequested = {};
  // Gets each failed attempt of a send that is tried again, for the operational log ("send"
  // lines); empty: nobody.
  std::function<void(const Outcome& attempt)> noteRetry = {};
  // Waits the seconds before a send is tried again; false when a stop came first. Empty: the wait
  // of WaitBeforeRetry (run/SendStep.h). Tests give one that does not wait.
  std::function<bool(int seconds)> waitBeforeRetry = {};
  // Gets, in words, every entry under a run's name that a stage did not read because it is no
  // regular file (a link, a FIFO), for the operational log ("skipped" lines); empty: nobody.
  platform::SkippedNote noteSkipped = {};
};

// How a stage waits for an outside program: the operator interface keeps painting, and a stop
// ends the program.
inline platform::WaitHooks WaitHooksOf(RunServices& services) {
  platform::WaitHooks hooks;
  hooks.whileWaiting = [&ui = services.ui] { ui.WhileOutsideProgramRuns(); };
  hooks.stopRequested = services.stopRequested;
  return hooks;
}

// A stage's step; it runs through edi::Guarded (base/Result.h): anything it throws is 9999 with
// what it said.
using StageCall = std::function<Outcome(const app::RunContext& run, RunServices& services)>;

}  // namespace edi::run
