#pragma once
// The run button: every ticked center not yet run goes through extraction, conversion and
// sending, with its history row, grid states and archive copies.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Settings.h"
#include "platform/OperationLog.h"
#include "platform/RunLock.h"
#include "run/Archive.h"
#include "run/CenterList.h"
#include "run/Stage.h"

namespace edi::run {

// The three stages and where a run's settings come from; tests replace them.
struct Stages {
  StageCall extraction;
  StageCall conversion;
  StageCall send;
  // The settings a run works with, read when it begins; when empty, the start-up settings.
  std::function<app::Settings(const app::AppState&)> settingsForRun;
  // Where the lines of the operational log are written as well (edi run: standard error); empty:
  // only into the log.
  platform::OperationLog::Echo logEcho;
  // True once the batch is to stop (a signal to the command-line tool); empty: never.
  std::function<bool()> stopRequested;
};

// The real stages; each run reads EDI.ini again.
Stages DefaultStages();

// Shown when another batch run holds the run lock (app::Locations::RunLockPath).
inline const char* const kRunRefusedMessage = "他の処理が実行中のため、処理を開始できません。";
// Shown when the lock file cannot be opened or locked at all (a folder that cannot be written).
inline const char* const kLockUnusableMessage = "ロックファイルを使用できないため、処理を開始できません。";

// The run lock of the site, in its state folder (made when missing). Held() tells whether it was
// taken.
std::unique_ptr<platform::RunLock> TakeRunLock(const app::Locations& where);
// What a run that did not get the lock shows: kRunRefusedMessage while another run holds it,
// kLockUnusableMessage when the lock cannot be used, each with the reason on a second line.
std::string RunLockRefusal(const platform::RunLock& lock);
// What the operator is told after the batch, each followed by the center's reason in words: the
// settings are wrong or lack what the run needs (nothing began), and the run's history row could
// not be closed.
inline const char* const kSettingsProblemMessage = "EDI.ini の設定に誤りがあるため、処理を始めませんでした。";
inline const char* const kRunRowNotClosedMessage = "処理の履歴を終了できませんでした。";

struct BatchOutcome {
  bool refused = false;  // another batch run held the lock: nothing was run
  bool stopped = false;  // a stop ended the batch
};

// Runs every entry that is ticked and not run yet (or held elsewhere before), in list order,
// holding the lock of the base folder: while another batch run holds it, nothing is run and
// kRunRefusedMessage is shown with the reason. First it closes this machine's runs that a killed
// process left open (run/AbandonedRuns.h). Each center's run holds the center's lock across the
// site (run/CenterHold.h): a center that another run holds, here or on another machine, is not run
// ("他端末処理中", RowState::kHeld, kCenterHeldElsewhere, no serial taken; the message naming the
// holder is shown after the batch) and the batch goes on with the next center. rows.runBusy is raised for the whole
// batch. A stage that throws ends its center with "9999" and the reason; the next center still runs. A run whose
// settings name no usable folder fails before anything starts ("設定ｴﾗｰ", no serial taken, nothing written). A stop
// ends the run where it is: the outside program is ended, every open history row of the run is closed with "9100",
// nothing is archived and no further center runs. Archive copy failures, settings problems and sends that could not be
// recorded are written to ERR.LOG or shown after the batch. The operational log ([PATH] OPERATION_LOG) and the runs'
// events of the database get each run's start, every failure with its reason and each run's end (run/RunLog.h); the
// entry keeps the run's serial, each stage's state, code and reason, and the run's code and reason. After the batch (or
// when the lock was refused) the alert of [ALERT] is sent (run/BatchAlert.h) and its outcome
// logged ("alert"), before any message is shown; with [ARCHIVE] KeepDays the files of older runs
// are then removed (run/Prune.h).
BatchOutcome BatchRun(app::AppState& state, CenterRows& rows, const Stages& stages = DefaultStages());

// The text colour of a row in the given state (RowState::kHeld: the busy colour).
double RowStateColor(const app::StateColors& colors, RowState rowState);

}  // namespace edi::run
