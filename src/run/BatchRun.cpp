// The batch run driver: one RowRun per ticked center, the run value built when the run opens,
// and the one guard that turns anything a stage throws into "9999" with its reason.
#include "run/BatchRun.h"

#include <filesystem>

#include "app/RunContext.h"
#include "app/RunFileNames.h"
#include "db/History.h"
#include "platform/ErrorLog.h"
#include "run/ConversionStep.h"
#include "run/ExtractionStep.h"
#include "run/SendStep.h"

namespace edi::run {

namespace fs = std::filesystem;

namespace {

// The grid column of each stage and its texts.
struct StageTexts {
  std::string CenterEntry::*field;
  const char* running;
  const char* failed;
};
const StageTexts kExtractTexts{&CenterEntry::ExtractState, "抽出中", "抽出ｴﾗｰ"};
const StageTexts kConvertTexts{&CenterEntry::ConvertState, "変換中", "変換ｴﾗｰ"};
const StageTexts kSendTexts{&CenterEntry::SendState, "送信中", "送信ｴﾗｰ"};
constexpr const char* kSerialFailedText = "通番ｴﾗｰ";
constexpr const char* kOkText = "OK";

// Runs a step, turning anything it throws into "9999" with what it said.
template <typename Call>
Outcome Guarded(Call&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    return Outcome::Failure(kResultFailure, e.what());
  } catch (...) {
    return Outcome::Failure(kResultFailure, "unexpected failure");
  }
}

class RowRun {
 public:
  RowRun(app::AppState& state, CenterRows& rows, int row, const Stages& stages,
         std::vector<std::string>& archiveFailures)
      : state_(state), row_(row), entry_(rows.Entries[row]), stages_(stages),
        archiveFailures_(archiveFailures) {}

  void Run() {
    SetRowState(1);
    const app::Settings settings = stages_.SettingsForRun ? stages_.SettingsForRun(state_) : state_.Config;
    std::int32_t serial = 0;
    Outcome outcome = OpenRun(serial);
    app::RunContext run = app::MakeRunContext(serial, entry_.CenterCode, settings.Paths, std::nullopt,
                                              state_.OperatorCode, state_.ProgramId);
    if (!outcome.Ok()) {
      SetStateText(kExtractTexts.field, kSerialFailedText);
      SetRowState(9);
    } else {
      run.control = app::LoadControlRow(*state_.Db, entry_.CenterCode);
      RunServices services{*state_.Db, *state_.Ui, settings, state_.Where.ErrorLogPath()};
      outcome = RunStages(run, services);
    }

    Archive(run.folders, serial, 1);
    if (entry_.RowState != 9) SetRowState(2);
    CloseRun(serial, outcome.code);
    Archive(run.folders, serial, 0);
  }

 private:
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
      ResultCode code = db::History(*state_.Db).OpenRun(request);
      return code == kResultOk ? Outcome::Success() : Outcome::Failure(code, "no serial number could be taken");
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
      SetStateText(texts->field, texts->running);
      state_.Ui->ShowRunning(entry_.CenterCode, entry_.CenterName, texts->running);
      Outcome outcome = Guarded([&] { return (*call)(run, services); });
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
      archiveFailures_.push_back(std::move(failure));
    }
  }

  void CloseRun(std::int32_t serial, const ResultCode& code) {
    if (!state_.Db) return;
    db::CloseRequest close;
    close.serial = serial;
    close.branch = 0;
    close.bpid = close.infoKind = close.storageMode = close.detailCode = close.fileName = " ";
    close.endCode = code;
    Guarded([&] {
      db::History(*state_.Db).CloseBranch(close);
      return Outcome::Success();
    });
  }

  app::AppState& state_;
  const int row_;
  CenterEntry& entry_;
  const Stages& stages_;
  std::vector<std::string>& archiveFailures_;
};

void ReportArchiveFailures(app::AppState& state, const std::vector<std::string>& failures) {
  if (failures.empty()) return;
  platform::ErrorLog log(state.Where.ErrorLogPath());
  std::string message = "次のファイルを " + state.Config.Paths.OldFileFolder + " へ複写できませんでした。";
  for (const std::string& f : failures) {
    log.Write(9999, "ファイル複写エラー " + f, 1);
    message += "\n" + f;
  }
  state.Ui->ShowMessage(message);
}

}  // namespace

Stages DefaultStages() {
  Stages stages;
  stages.Extraction = ExtractionStep;
  stages.Conversion = ConversionStep;
  stages.Send = [](const app::RunContext& run, RunServices& services) { return SendStep(run, services); };
  stages.SettingsForRun = [](const app::AppState& state) {
    return app::ReadSettings(state.Where.SettingsPath(), state.Where.BaseFolder);
  };
  return stages;
}

double RowStateColor(const app::StateColors& colors, std::int16_t rowState) {
  switch (rowState) {
    case 1: return colors.BusyColor;
    case 2: return colors.DoneColor;
    case 9: return colors.ErrorColor;
    default: return colors.NormalColor;
  }
}

std::vector<std::string> ArchiveRunFiles(const app::PathSettings& folders, std::int32_t serial, int which) {
  const std::string& folder = which == 0 ? folders.InFolder : folders.OutFolder;
  std::vector<std::string> failures;
  std::vector<fs::path> sources;
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.is_regular_file() && app::BelongsToRun(entry.path().filename().string(), serial)) {
        sources.push_back(entry.path());
      }
    }
  } catch (const fs::filesystem_error& e) {
    failures.push_back(folder + ": " + e.code().message());
    return failures;
  }
  for (const fs::path& source : sources) {
    const std::string name = source.filename().string();
    std::error_code ec;
    fs::copy_file(source, folders.OldFileFolder + name, fs::copy_options::overwrite_existing, ec);
    if (ec) failures.push_back(folder + name + ": " + ec.message());
  }
  return failures;
}

void BatchRun(app::AppState& state, CenterRows& rows, const Stages& stages) {
  std::vector<std::string> archiveFailures;
  rows.RunBusy = true;
  for (std::size_t i = 0; i < rows.Entries.size(); ++i) {
    const CenterEntry& entry = rows.Entries[i];
    if (entry.RowState != 0 || entry.Selected != -1) continue;
    state.Ui->ShowProgress();
    state.Ui->SetBusyPointer(true);
    RowRun(state, rows, static_cast<int>(i), stages, archiveFailures).Run();
    state.Ui->HideProgress();
    state.Ui->SetBusyPointer(false);
  }
  rows.RunBusy = false;
  ReportArchiveFailures(state, archiveFailures);
}

}  // namespace edi::run
