// The batch run driver: the run lock, one RowRun per ticked center, the run value built when the
// run opens, and the one guard that turns anything a stage throws into "9999" with its reason.
#include "run/BatchRun.h"

#include <algorithm>
#include <optional>

#include "app/RunContext.h"
#include "app/RunFileNames.h"
#include "base/OperatorText.h"
#include "base/Text.h"
#include "db/ConnectString.h"
#include "db/History.h"
#include "db/RunEvents.h"
#include "platform/ErrorLog.h"
#include "platform/OperationLog.h"
#include "platform/RunLock.h"
#include "run/AbandonedRuns.h"
#include "run/BatchAlert.h"
#include "run/CenterHold.h"
#include "run/ConversionStep.h"
#include "run/ExtractionStep.h"
#include "run/Prune.h"
#include "run/RunLog.h"
#include "run/SendStep.h"

namespace edi::run {

namespace {

// What the batch tells the operator once it is over.
struct BatchReport {
  std::vector<std::string> archiveFailures;
  std::vector<std::string> notices;  // each once

  void Notice(const std::string& text) {
    if (std::find(notices.begin(), notices.end(), text) == notices.end()) notices.push_back(text);
  }
};

// The settings as a run reads them now.
app::Settings CurrentSettings(const app::AppState& state, const Stages& stages) {
  return stages.settingsForRun ? stages.settingsForRun(state) : state.config;
}

class RowRun {
 public:
  RowRun(app::AppState& state, CenterRows& rows, int row, const Stages& stages, BatchReport& report)
      : state_(state),
        row_(row),
        entry_(rows.entries[row]),
        stages_(stages),
        report_(report),
        errorLog_(state.where.ErrorLogPath()) {}

  // False when a stop ended the run.
  bool Run() {
    entry_.stages = {};
    SetRowState(RowState::kRunning);
    const app::Settings settings = CurrentSettings(state_, stages_);
    RunLog log(settings, state_.config, stages_.logEcho, EventWriterOf(state_, state_.operatorCode));
    log.SetRun(0, entry_.centerCode);
    log_ = &log;
    std::optional<app::ControlRow> control;
    if (state_.db) control = app::LoadControlRow(*state_.db, entry_.centerCode);
    // Nothing starts, and no serial is taken, with settings that start-up would refuse or without
    // the folders the run needs.
    if (std::string problem = app::RunSettingsProblem(settings, control && control->sendMethod == "Z");
        !problem.empty()) {
      report_.Notice(entry_.centerCode + ": " + WithDetail(kSettingsProblemMessage, problem));
      EndWithoutSerial(StageState::kSettingsFailed, "settings", Outcome::Failure(kResultFailure, problem));
      return true;
    }

    // One run of the center across the site: nothing starts while another run holds it.
    CenterHold hold;
    if (state_.db) hold = HoldCenter(*state_.db, entry_.centerCode);
    if (!hold.outcome.Ok()) {
      const bool held = hold.outcome.code == kCenterHeldElsewhere;
      report_.Notice(held ? hold.outcome.reason : entry_.centerCode + ": " + hold.outcome.reason);
      EndWithoutSerial(held ? StageState::kHeldElsewhere : StageState::kLockFailed, "lock", hold.outcome,
                       held ? RowState::kHeld : RowState::kFailed);
      return true;
    }

    Result<std::int32_t> opened = OpenRun();
    if (!opened) {
      // A serial exists only once its row is written: nothing is logged under one, no row is
      // closed and nothing is archived.
      EndWithoutSerial(StageState::kNoSerial, "serial", opened.Failure());
      return true;
    }
    const std::int32_t serial = entry_.serial = *opened;
    log.SetRun(serial, entry_.centerCode);
    app::RunContext run = app::MakeRunContext(serial, entry_.centerCode, settings.paths, std::nullopt,
                                              state_.operatorCode, state_.programId);
    Log(db::kEventStart, std::nullopt, "operator " + state_.operatorCode, 0);
    run.control = std::move(control);
    RunServices services{*state_.db, *state_.ui, settings, state_.where.ErrorLogPath(), stages_.stopRequested};
    log.NoteInto(services);
    const Outcome outcome = RunStages(run, services);
    entry_.runCode = outcome.code;
    entry_.reason = Scrubbed(outcome.reason);

    // A stopped run's files are half-done: none is archived.
    if (!outcome.stopped) Archive(run.folders, serial, 1);
    if (entry_.rowState != RowState::kFailed) SetRowState(RowState::kDone);
    CloseRun(serial, outcome);
    if (!outcome.stopped) Archive(run.folders, serial, 0);
    Log(db::kEventEnd, outcome.code, "", 0);
    log_ = nullptr;
    return !outcome.stopped;
  }

 private:
  bool StopRequested() const { return stages_.stopRequested && stages_.stopRequested(); }

  void SetStage(Stage stage, StageState state, std::optional<ResultCode> code = std::nullopt, std::string reason = {}) {
    StageResult& result = entry_.Of(stage);
    result.state = state;
    result.code = code;
    result.reason = std::move(reason);
    state_.ui->RowChanged(row_);
  }

  void SetRowState(RowState rowState) {
    entry_.rowState = rowState;
    state_.ui->RowChanged(row_);
  }

  // A run that could not begin (settings, the center held elsewhere, no serial): its first column
  // says why, the event is logged under no serial, and nothing else happens.
  void EndWithoutSerial(StageState state, const char* event, const Outcome& failure,
                        RowState rowState = RowState::kFailed) {
    entry_.serial = 0;
    entry_.runCode = failure.code;
    entry_.reason = Scrubbed(failure.reason);
    SetStage(Stage::kExtraction, state, failure.code, entry_.reason);
    SetRowState(rowState);
    Log(event, failure.code, failure.reason);
    log_ = nullptr;
  }

  Result<std::int32_t> OpenRun() {
    if (!state_.db) return Outcome::Failure(kResultFailure, "no serial number could be taken: no database connection");
    db::RunRequest request;
    request.centerCode = entry_.centerCode;
    Result<std::int32_t> serial = db::History(*state_.db).OpenRun(request);
    if (!serial) return Outcome::Failure(kResultFailure, "no serial number could be taken: " + serial.Failure().reason);
    return serial;
  }

  Outcome RunStages(const app::RunContext& run, RunServices& services) {
    const std::pair<Stage, const StageCall*> steps[] = {
        {Stage::kExtraction, &stages_.extraction},
        {Stage::kConversion, &stages_.conversion},
        {Stage::kSend, &stages_.send},
    };
    for (const auto& [stage, call] : steps) {
      Outcome outcome = Outcome::Stopped("the run was stopped before its next stage");
      log_->MarkRows();
      if (!StopRequested()) {
        SetStage(stage, StageState::kRunning);
        state_.ui->ShowRunning(entry_.centerCode, entry_.centerName, StageText(stage, StageState::kRunning));
        outcome = Guarded([&] { return (*call)(run, services); });
        // A stage that failed because the stop ended its outside program was stopped.
        outcome = StoppedIfAsked(std::move(outcome), stages_.stopRequested, "the run");
      }
      if (!outcome.Ok()) Log(StageEvent(stage), outcome.code, outcome.reason, StageRow());
      if (outcome.stopped) {
        SetStage(stage, StageState::kStopped, outcome.code, Scrubbed(outcome.reason));
        SetRowState(RowState::kFailed);
        return outcome;
      }
      if (outcome.code == kDeliveredNotRecorded) {
        // Never shown as a failed send: the partner has the file.
        SetStage(stage, StageState::kDeliveredNotRecorded, outcome.code, Scrubbed(outcome.reason));
        SetRowState(RowState::kFailed);
        const std::string note = entry_.centerCode + " (serial " + run.serialText +
                                 "): " + StageText(stage, StageState::kDeliveredNotRecorded) + ", " + outcome.reason;
        errorLog_.Write(kDeliveredNotRecorded, note);
        report_.Notice(entry_.centerCode + " (通番 " + run.serialText +
                       "): " + OperatorMessage(kDeliveredNotRecorded, outcome.reason));
        return outcome;
      }
      if (!outcome.Ok()) {
        SetStage(stage, StageState::kFailed, outcome.code, Scrubbed(outcome.reason));
        SetRowState(RowState::kFailed);
        return outcome;
      }
      SetStage(stage, StageState::kOk, kResultOk);
    }
    return Outcome::Success();
  }

  platform::SkippedNote NoteSkipped() {
    return [this](const std::string& text) { Log("skipped", std::nullopt, text); };
  }

  void Archive(const app::PathSettings& folders, std::int32_t serial, int which) {
    for (std::string& failure : ArchiveRunFiles(folders, serial, which, NoteSkipped())) {
      Log("archive", kResultFailure, "not copied to " + folders.oldFileFolder + ": " + failure);
      report_.archiveFailures.push_back(std::move(failure));
    }
  }

  std::string Scrubbed(std::string text) const { return log_ ? log_->Scrubbed(std::move(text)) : text; }

  void Log(const char* event, std::optional<ResultCode> code, const std::string& text,
           std::optional<std::int16_t> branch = std::nullopt) {
    if (log_) log_->Write(event, code, text, branch);
  }

  // The history row the running stage added last; nothing when it added none.
  std::optional<std::int16_t> StageRow() const { return log_ ? log_->RowSinceMark() : std::nullopt; }

  // Closes the run's row with the run's code, keeping a detail code a stage wrote there; a stopped
  // run closes every other row it left open too. A row that cannot be closed fails the run.
  void CloseRun(std::int32_t serial, const Outcome& outcome) {
    if (!state_.db) return;
    db::History history(*state_.db);
    db::CloseRequest close;
    close.serial = serial;
    close.branch = 0;
    close.bpid = close.infoKind = close.storageMode = close.fileName = " ";
    close.detailCode = std::nullopt;
    close.endCode = outcome.code;
    close.keepWrittenDetail = true;
    Outcome closed = history.CloseBranch(close);
    if (closed.Ok() && outcome.stopped) closed = history.CloseOpenRows(serial, kRunStopped);
    if (!closed.Ok()) {
      const std::string note = entry_.centerCode + " (serial " + app::SerialText(serial) +
                               "): the run's history row could not be closed: " + closed.reason;
      errorLog_.Write(kResultFailure, note);
      report_.Notice(entry_.centerCode + " (通番 " + app::SerialText(serial) +
                     "): " + WithDetail(kRunRowNotClosedMessage, closed.reason));
      SetRowState(RowState::kFailed);
    }
  }

  app::AppState& state_;
  const int row_;
  CenterEntry& entry_;
  const Stages& stages_;
  BatchReport& report_;
  platform::ErrorLog errorLog_;
  RunLog* log_ = nullptr;  // while Run runs
};

// [ARCHIVE] KeepDays: the files of older runs removed after each batch (run/Prune.h), still
// holding the run lock; what was removed goes to the run's log.
void PruneAfterBatch(app::AppState& state, const app::Settings& settings, RunLog& log) {
  if (!settings.keepDays.Ok()) {
    log.Write("prune", kResultFailure, settings.keepDays.error);
    return;
  }
  if (settings.keepDays.value == 0 || !state.db) return;
  try {
    PruneRuns(*state.db, settings, {settings.keepDays.value, false}, log);
  } catch (const std::exception& e) {
    log.Write("prune", kResultFailure, std::string("the history cannot be read: ") + e.what());
  }
}

void Report(app::AppState& state, const BatchReport& report) {
  if (!report.archiveFailures.empty()) {
    platform::ErrorLog log(state.where.ErrorLogPath());
    std::string message = "次のファイルを " + state.config.paths.oldFileFolder + " へ複写できませんでした。";
    for (const std::string& f : report.archiveFailures) {
      log.Write(kResultFailure, "ファイル複写エラー " + f);
      message += "\n" + f;
    }
    state.ui->ShowMessage(message);
  }
  if (!report.notices.empty()) {
    std::string message;
    for (const std::string& n : report.notices) message += (message.empty() ? "" : "\n") + n;
    state.ui->ShowMessage(message);
  }
}

}  // namespace

Stages DefaultStages() {
  Stages stages;
  stages.extraction = ExtractionStep;
  stages.conversion = ConversionStep;
  stages.send = [](const app::RunContext& run, RunServices& services) { return SendStep(run, services); };
  stages.settingsForRun = [](const app::AppState& state) {
    return app::ReadSettings(state.where.SettingsPath(), state.where);
  };
  return stages;
}

std::unique_ptr<platform::RunLock> TakeRunLock(const app::Locations& where) {
  // A folder that cannot be made shows in the lock's own refusal.
  app::PrepareStateFolders(where);
  return std::make_unique<platform::RunLock>(where.RunLockPath());
}

std::string RunLockRefusal(const platform::RunLock& lock) {
  return std::string(lock.HeldByAnother() ? kRunRefusedMessage : kLockUnusableMessage) + "\n(" + lock.Refusal() + ")";
}

double RowStateColor(const app::StateColors& colors, RowState rowState) {
  switch (rowState) {
    case RowState::kRunning:
    case RowState::kHeld: return colors.busyColor;
    case RowState::kDone: return colors.doneColor;
    case RowState::kFailed: return colors.errorColor;
    case RowState::kNotRun: break;
  }
  return colors.normalColor;
}

BatchOutcome BatchRun(app::AppState& state, CenterRows& rows, const Stages& stages) {
  BatchOutcome outcome;
  // A center held elsewhere did not run: the next press of the button runs it.
  auto waiting = [](const CenterEntry& e) {
    return (e.rowState == RowState::kNotRun || e.rowState == RowState::kHeld) && e.selected;
  };
  if (std::none_of(rows.entries.begin(), rows.entries.end(), waiting)) return outcome;

  // One batch at a time per site, in this program and any other.
  const std::unique_ptr<platform::RunLock> lock = TakeRunLock(state.where);
  if (!lock->Held()) {
    outcome.refused = true;
    AlertStartFailure(state, CurrentSettings(state, stages), state.machineName, RunLockRefusal(*lock), stages.logEcho);
    state.ui->ShowMessage(RunLockRefusal(*lock));
    return outcome;
  }

  // Runs of this machine that a process left open when it was killed.
  CloseAbandonedRuns(state, state.config, stages.logEcho);

  BatchReport report;
  std::vector<CenterEntry> ran;  // the entries of this batch, as their runs left them
  rows.runBusy = true;
  for (std::size_t i = 0; i < rows.entries.size(); ++i) {
    if (stages.stopRequested && stages.stopRequested()) {
      outcome.stopped = true;
      break;
    }
    if (!waiting(rows.entries[i])) continue;
    state.ui->ShowProgress();
    state.ui->SetBusyPointer(true);
    const bool ended = RowRun(state, rows, static_cast<int>(i), stages, report).Run();
    ran.push_back(rows.entries[i]);
    state.ui->HideProgress();
    state.ui->SetBusyPointer(false);
    if (!ended) {
      outcome.stopped = true;
      break;
    }
  }
  rows.runBusy = false;
  // The alert goes before the messages, which may wait for the operator.
  const app::Settings settings = CurrentSettings(state, stages);
  RunLog log(settings, state.config, stages.logEcho, EventWriterOf(state, state.operatorCode));
  AlertAndLog(settings, BatchAlertMail(settings.alert.value, state.machineName, ran), log);
  PruneAfterBatch(state, settings, log);
  Report(state, report);
  return outcome;
}

}  // namespace edi::run
