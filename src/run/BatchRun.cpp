#include "run/BatchRun.h"

#include <filesystem>

#include "run/ConversionStep.h"
#include "platform/ErrorLog.h"
#include "db/History.h"
#include "run/ExtractionStep.h"
#include "run/SendStep.h"
#include "app/RunFileNames.h"

namespace edi::run {

namespace fs = std::filesystem;

namespace {

// The grid column of each stage and its texts.
struct StageTexts {
  std::string app::CenterEntry::*field;
  const char* running;
  const char* failed;
};
const StageTexts kExtractTexts{&app::CenterEntry::ExtractState, "抽出中", "抽出ｴﾗｰ"};
const StageTexts kConvertTexts{&app::CenterEntry::ConvertState, "変換中", "変換ｴﾗｰ"};
const StageTexts kSendTexts{&app::CenterEntry::SendState, "送信中", "送信ｴﾗｰ"};
constexpr const char* kSerialFailedText = "通番ｴﾗｰ";
constexpr const char* kOkText = "OK";

void SetStateText(app::AppState& state, std::string app::CenterEntry::*field, const std::string& text) {
  state.Centers[state.CurrentRow].*field = text;
  state.Ui->RowChanged(state.CurrentRow);
}

// Runs one stage, turning anything it throws into "9999".
template <typename Call>
ResultCode Guarded(Call&& call) {
  try {
    return call();
  } catch (...) {
    return kResultFailure;
  }
}

class RowRun {
 public:
  RowRun(app::AppState& state, const Stages& stages, std::vector<std::string>& archiveFailures)
      : state_(state), stages_(stages), archiveFailures_(archiveFailures),
        entry_(state.Centers[state.CurrentRow]) {}

  void Run() {
    SetRowState(state_, 1);
    const std::string center = entry_.CenterCode;
    std::int32_t serial = 0;
    ResultCode code = OpenRun(center, serial);
    if (code != kResultOk) {
      SetStateText(state_, kExtractTexts.field, kSerialFailedText);
      SetRowState(state_, 9);
    } else {
      code = RunStages(center, serial);
    }

    Archive(serial, 1);
    if (entry_.RowState != 9) SetRowState(state_, 2);
    CloseRun(serial, code);
    Archive(serial, 0);
  }

 private:
  ResultCode OpenRun(const std::string& center, std::int32_t& serial) {
    db::RunRequest request{"S", "1", "02", center, 0, {}};
    ResultCode code = Guarded([&] {
      if (!state_.Db) return kResultFailure;
      return db::History(*state_.Db).OpenRun(request);
    });
    serial = request.serial;
    return code;
  }

  ResultCode RunStages(const std::string& center, std::int32_t serial) {
    const std::pair<const StageTexts*, std::function<ResultCode()>> steps[] = {
        {&kExtractTexts, [&] { return stages_.Extraction(state_, center, serial); }},
        {&kConvertTexts, [&] { return stages_.Conversion(state_, center, serial); }},
        {&kSendTexts, [&] { return stages_.Send(state_, center, serial, state_.ProgramId); }},
    };
    for (const auto& [texts, call] : steps) {
      SetStateText(state_, texts->field, texts->running);
      ResultCode code = Guarded(call);
      if (code != kResultOk) {
        SetStateText(state_, texts->field, texts->failed);
        SetRowState(state_, 9);
        return code;
      }
      SetStateText(state_, texts->field, kOkText);
    }
    return kResultOk;
  }

  void Archive(std::int32_t serial, int which) {
    for (std::string& failure : ArchiveRunFiles(state_, serial, which)) {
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
    Guarded([&] { return db::History(*state_.Db).CloseBranch(close); });
  }

  app::AppState& state_;
  const Stages& stages_;
  std::vector<std::string>& archiveFailures_;
  app::CenterEntry& entry_;
};

void ReportArchiveFailures(app::AppState& state, const std::vector<std::string>& failures) {
  if (failures.empty()) return;
  platform::ErrorLog log(state.ErrorLogPath());
  std::string message = "次のファイルを " + state.OldFileFolder + " へ複写できませんでした。";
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
  stages.Conversion = run::ConversionStep;
  stages.Send = [](app::AppState& state, const std::string& center, std::int32_t serial,
                   const std::string& programId) { return SendStep(state, center, serial, programId); };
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

void SetRowState(app::AppState& state, std::int16_t rowState) {
  state.Centers[state.CurrentRow].RowState = rowState;
  state.Ui->RowChanged(state.CurrentRow);
}

std::vector<std::string> ArchiveRunFiles(app::AppState& state, std::int32_t serial, int which) {
  const std::string folder = which == 0 ? state.InFolder : state.OutFolder;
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
    fs::copy_file(source, state.OldFileFolder + name, fs::copy_options::overwrite_existing, ec);
    if (ec) failures.push_back(folder + name + ": " + ec.message());
  }
  return failures;
}

void BatchRun(app::AppState& state, const Stages& stages) {
  std::vector<std::string> archiveFailures;
  state.RunBusy = true;
  for (std::size_t i = 0; i < state.Centers.size(); ++i) {
    const app::CenterEntry& entry = state.Centers[i];
    if (entry.RowState != 0 || entry.Selected != -1) continue;
    state.CurrentRow = static_cast<std::int16_t>(i);
    state.Ui->ShowProgress();
    state.Ui->SetBusyPointer(true);
    RowRun(state, stages, archiveFailures).Run();
    state.Ui->HideProgress();
    state.Ui->SetBusyPointer(false);
  }
  state.RunBusy = false;
  ReportArchiveFailures(state, archiveFailures);
}

}  // namespace edi::run
