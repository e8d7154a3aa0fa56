// The batch run driver: the run lock, one RowRun per ticked center, the run value built when the
// run opens, and the one guard that turns anything a stage throws into "9999" with its reason.
#include "run/BatchRun.h"

#include <algorithm>
#include <optional>

#include "app/RunContext.h"
#include "app/RunFileNames.h"
#include "base/Text.h"
#include "db/ConnectString.h"
#include "db/History.h"
#include "platform/ErrorLog.h"
#include "platform/OperationLog.h"
#include "platform/RunLock.h"
#include "run/BatchAlert.h"
#include "run/ConversionStep.h"
#include "run/ExtractionStep.h"
#include "run/SendStep.h"

namespace edi::run {

namespace {

// The grid column of each stage and its texts.
struct StageTexts {
  std::string CenterEntry::*field;
  const char* running;
  const char* failed;
  const char* event;  // in the operational log
};
const StageTexts kExtractTexts{&CenterEntry::ExtractState, "抽出中", "抽出ｴﾗｰ", "extraction"};
const StageTexts kConvertTexts{&CenterEntry::ConvertState, "変換中", "変換ｴﾗｰ", "conversion"};
const StageTexts kSendTexts{&CenterEntry::SendState, "送信中", "送信ｴﾗｰ", "send"};
constexpr const char* kSerialFailedText = "通番ｴﾗｰ";
constexpr const char* kOkText = "OK";

// What the batch tells the operator once it is over.
struct BatchReport {
  std::vector<std::string> archiveFailures;
  std::vector<std::string> notices;  // each once

  void Notice(const std::string& text) {
    if (std::find(notices.begin(), notices.end(), text) == notices.end()) notices.push_back(text);
  }
};

class RowRun {
 public:
  RowRun(app::AppState& state, CenterRows& rows, int row, const Stages& stages, BatchReport& report)
      : state_(state),
        row_(row),
        entry_(rows.Entries[row]),
        stages_(stages),
        report_(report),
        log_(state.Where.ErrorLogPath()) {}

  // False when a stop ended the run.
  bool Run() {
    SetRowState(1);
    const app::Settings settings = stages_.SettingsForRun ? stages_.SettingsForRun(state_) : state_.Config;
    const platform::OperationLog log(settings.OperationLog.value, stages_.logEcho);
    opLog_ = &log;
    secrets_ = {TrimBlanks(settings.Login.value.Password), TrimBlanks(state_.Config.Login.value.Password),
                TrimBlanks(settings.Mail.value.password)};
    std::optional<app::ControlRow> control;
    if (state_.Db) control = app::LoadControlRow(*state_.Db, entry_.CenterCode);
    // Nothing starts, and no serial is taken, without the folders the run needs.
    if (std::string problem = app::RunFolderProblem(settings, control && control->sendMethod == "Z");
        !problem.empty()) {
      SetStateText(kExtractTexts.field, kSettingsFailedText);
      SetRowState(9);
      report_.Notice(entry_.CenterCode + ": " + problem);
      entry_.Serial = 0;
      entry_.RunCode = kResultFailure;
      entry_.Reason = problem;
      Log("settings", kResultFailure, problem);
      opLog_ = nullptr;
      return true;
    }

    std::int32_t serial = 0;
    Outcome outcome = OpenRun(serial);
    serial_ = entry_.Serial = serial;
    app::RunContext run = app::MakeRunContext(serial, entry_.CenterCode, settings.Paths, std::nullopt,
                                              state_.OperatorCode, state_.ProgramId);
    if (!outcome.Ok()) {
      SetStateText(kExtractTexts.field, kSerialFailedText);
      SetRowState(9);
      Log("serial", outcome.code, outcome.reason);
    } else {
      Log("start", "", "operator " + state_.OperatorCode);
      run.control = std::move(control);
      RunServices services{*state_.Db, *state_.Ui, settings, state_.Where.ErrorLogPath(), stages_.StopRequested};
      services.noteRetry = [this](const Outcome& attempt) { Log("send", attempt.code, attempt.reason); };
      outcome = RunStages(run, services);
    }
    const bool stopped = outcome.code == kRunStopped;
    entry_.RunCode = outcome.code;
    entry_.Reason = Scrubbed(outcome.reason);

    // A stopped run's files are half-done: none is archived.
    if (!stopped) Archive(run.folders, serial, 1);
    if (entry_.RowState != 9) SetRowState(2);
    CloseRun(serial, outcome.code);
    if (!stopped) Archive(run.folders, serial, 0);
    Log("end", outcome.code, "");
    opLog_ = nullptr;
    return !stopped;
  }

 private:
  bool StopRequested() const { return stages_.StopRequested && stages_.StopRequested(); }

  void SetStateText(std::string CenterEntry::*field, const std::string& text) {
    entry_.*field = text;
    state_.Ui->RowChanged(row_);
  }

  void SetRowState(std::int16_t rowState) {
    entry_.RowState = rowState;
    state_.Ui->RowChanged(row_);
  }

  Outcome OpenRun(std::int32_t& serial) {
    db::RunRequest request{"S", "1", "02", entry_.CenterCode, 0, {}};
    Outcome outcome = Guarded([&] {
      if (!state_.Db) return Outcome::Failure(kResultFailure, "no database connection");
      db::History history(*state_.Db);
      ResultCode code = history.OpenRun(request);
      return code == kResultOk ? Outcome::Success()
                               : Outcome::Failure(code, "no serial number could be taken: " + history.LastError());
    });
    serial = request.serial;
    return outcome;
  }

  Outcome RunStages(const app::RunContext& run, RunServices& services) {
    const std::pair<const StageTexts*, const StageCall*> steps[] = {
        {&kExtractTexts, &stages_.Extraction},
        {&kConvertTexts, &stages_.Conversion},
        {&kSendTexts, &stages_.Send},
    };
    for (const auto& [texts, call] : steps) {
      Outcome outcome = Outcome::Failure(kRunStopped, "the run was stopped before its next stage");
      if (!StopRequested()) {
        SetStateText(texts->field, texts->running);
        state_.Ui->ShowRunning(entry_.CenterCode, entry_.CenterName, texts->running);
        outcome = Guarded([&] { return (*call)(run, services); });
        // A stage that failed because the stop ended its outside program was stopped.
        if (!outcome.Ok() && StopRequested() && outcome.code != kDeliveredNotRecorded) {
          outcome = Outcome::Failure(kRunStopped, "the run was stopped: " + outcome.reason);
        }
      }
      if (!outcome.Ok()) Log(texts->event, outcome.code, outcome.reason);
      if (outcome.code == kRunStopped) {
        SetStateText(texts->field, kStoppedText);
        SetRowState(9);
        return outcome;
      }
      if (outcome.code == kDeliveredNotRecorded) {
        // Never shown as a failed send: the partner has the file.
        SetStateText(texts->field, kDeliveredNotRecordedText);
        SetRowState(9);
        const std::string note = entry_.CenterCode + " (serial " + run.serialText + "): " + kDeliveredNotRecordedText +
                                 ", " + outcome.reason;
        log_.Write(std::stoi(kDeliveredNotRecorded), note, 1);
        report_.Notice(note);
        return outcome;
      }
      if (!outcome.Ok()) {
        SetStateText(texts->field, texts->failed);
        SetRowState(9);
        return outcome;
      }
      SetStateText(texts->field, kOkText);
    }
    return Outcome::Success();
  }

  void Archive(const app::PathSettings& folders, std::int32_t serial, int which) {
    for (std::string& failure : ArchiveRunFiles(folders, serial, which)) {
      Log("archive", kResultFailure, "not copied to " + folders.OldFileFolder + ": " + failure);
      report_.archiveFailures.push_back(std::move(failure));
    }
  }

  // A reason as the log may hold it: no password of the settings in it, whatever a driver or a
  // server repeated.
  std::string Scrubbed(std::string text) const {
    for (const std::string& secret : secrets_) text = db::ScrubSecret(std::move(text), secret);
    return text;
  }

  void Log(const char* event, const std::string& code, const std::string& text) {
    if (!opLog_) return;
    opLog_->Write({"", serial_, entry_.CenterCode, event, code, Scrubbed(text)});
  }

  // Closes the run's row with the run's code, keeping a detail code a stage wrote there; a stopped
  // run closes every other row it left open too. A row that cannot be closed fails the run.
  void CloseRun(std::int32_t serial, const ResultCode& code) {
    if (!state_.Db || serial == 0) return;
    db::History history(*state_.Db);
    db::CloseRequest close;
    close.serial = serial;
    close.branch = 0;
    close.bpid = close.infoKind = close.storageMode = close.detailCode = close.fileName = " ";
    close.endCode = code;
    close.keepWrittenDetail = true;
    close.result = kResultFailure;  // what CloseBranch hands back when the row is not there
    ResultCode closed = history.CloseBranch(close);
    if (closed == kResultOk && code == kRunStopped) closed = history.CloseOpenRows(serial, kRunStopped);
    if (closed != kResultOk) {
      const std::string note = entry_.CenterCode + " (serial " + app::SerialText(serial) +
                               "): the run's history row could not be closed: " + history.LastError();
      log_.Write(9999, note, 1);
      report_.Notice(note);
      SetRowState(9);
    }
  }

  app::AppState& state_;
  const int row_;
  CenterEntry& entry_;
  const Stages& stages_;
  BatchReport& report_;
  platform::ErrorLog log_;
  const platform::OperationLog* opLog_ = nullptr;  // while Run runs
  std::vector<std::string> secrets_;
  std::int32_t serial_ = 0;
};

// The settings as a run reads them now.
app::Settings CurrentSettings(const app::AppState& state, const Stages& stages) {
  return stages.SettingsForRun ? stages.SettingsForRun(state) : state.Config;
}

void Report(app::AppState& state, const BatchReport& report) {
  if (!report.archiveFailures.empty()) {
    platform::ErrorLog log(state.Where.ErrorLogPath());
    std::string message = "次のファイルを " + state.Config.Paths.OldFileFolder + " へ複写できませんでした。";
    for (const std::string& f : report.archiveFailures) {
      log.Write(9999, "ファイル複写エラー " + f, 1);
      message += "\n" + f;
    }
    state.Ui->ShowMessage(message);
  }
  if (!report.notices.empty()) {
    std::string message;
    for (const std::string& n : report.notices) message += (message.empty() ? "" : "\n") + n;
    state.Ui->ShowMessage(message);
  }
}

}  // namespace

Stages DefaultStages() {
  Stages stages;
  stages.Extraction = ExtractionStep;
  stages.Conversion = ConversionStep;
  stages.Send = [](const app::RunContext& run, RunServices& services) { return SendStep(run, services); };
  stages.SettingsForRun = [](const app::AppState& state) {
    return app::ReadSettings(state.Where.SettingsPath(), state.Where);
  };
  return stages;
}

std::unique_ptr<platform::RunLock> TakeRunLock(const app::Locations& where) {
  // A folder that cannot be made shows in the lock's own refusal.
  app::PrepareStateFolders(where);
  return std::make_unique<platform::RunLock>(where.RunLockPath());
}

std::string RunLockRefusal(const platform::RunLock& lock) {
  return std::string(lock.HeldElsewhere() ? kRunRefusedMessage : kLockUnusableMessage) + "\n(" + lock.Refusal() + ")";
}

double RowStateColor(const app::StateColors& colors, std::int16_t rowState) {
  switch (rowState) {
    case 1: return colors.BusyColor;
    case 2: return colors.DoneColor;
    case 9: return colors.ErrorColor;
    default: return colors.NormalColor;
  }
}

BatchOutcome BatchRun(app::AppState& state, CenterRows& rows, const Stages& stages) {
  BatchOutcome outcome;
  auto waiting = [&rows](const CenterEntry& e) { return e.RowState == 0 && e.Selected == -1; };
  if (std::none_of(rows.Entries.begin(), rows.Entries.end(), waiting)) return outcome;

  // One batch at a time per site, in this program and any other.
  const std::unique_ptr<platform::RunLock> lock = TakeRunLock(state.Where);
  if (!lock->Held()) {
    outcome.refused = true;
    const app::Settings settings = CurrentSettings(state, stages);
    AlertStartFailure(settings, state.MachineName, RunLockRefusal(*lock), stages.logEcho);
    state.Ui->ShowMessage(RunLockRefusal(*lock));
    return outcome;
  }

  BatchReport report;
  std::vector<CenterEntry> ran;  // the entries of this batch, as their runs left them
  rows.RunBusy = true;
  for (std::size_t i = 0; i < rows.Entries.size(); ++i) {
    if (stages.StopRequested && stages.StopRequested()) {
      outcome.stopped = true;
      break;
    }
    if (!waiting(rows.Entries[i])) continue;
    state.Ui->ShowProgress();
    state.Ui->SetBusyPointer(true);
    const bool ended = RowRun(state, rows, static_cast<int>(i), stages, report).Run();
    ran.push_back(rows.Entries[i]);
    state.Ui->HideProgress();
    state.Ui->SetBusyPointer(false);
    if (!ended) {
      outcome.stopped = true;
      break;
    }
  }
  rows.RunBusy = false;
  // The alert goes before the messages, which may wait for the operator.
  const app::Settings settings = CurrentSettings(state, stages);
  AlertAndLog(settings, BatchAlertMail(settings.Alert.value, state.MachineName, ran), stages.logEcho);
  Report(state, report);
  return outcome;
}

}  // namespace edi::run
