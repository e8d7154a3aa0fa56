#pragma once
// The centers of the main screen: FL1903EDI制御マスタ rows with 相手先種別 "1", by center code,
// each with its tick and the state of its run, and whether a batch run is going on. The desktop
// screen and the command-line tool each keep one; the batch run works on it. A row's state is
// data (each stage's state, code and reason); the grid's texts are made from it by StageText.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/OperatorInterface.h"
#include "base/Outcome.h"
#include "base/ResultCode.h"
#include "db/DbConnection.h"

namespace edi::run {

// The state of a grid row, and its colour ([COLOR]).
enum class RowState : std::int16_t {
  kNotRun = 0,   // 通常
  kRunning = 1,  // 処理中
  kDone = 2,     // 処理済
  // 処理中: not run, because another run held the center (on this machine or another of the site);
  // the next press of the run button runs it
  kHeld = 3,
  kFailed = 9,  // エラー
};

// The three stages of a run, in their order (and the grid's columns 4 to 6).
enum class Stage : std::uint8_t { kExtraction, kConversion, kSend };
inline constexpr std::array<Stage, 3> kStages = {Stage::kExtraction, Stage::kConversion, Stage::kSend};

// Where a stage of a row's run is.
enum class StageState : std::uint8_t {
  kNotReached,            // (empty)
  kRunning,               // 抽出中, 変換中, 送信中
  kOk,                    // OK
  kFailed,                // 抽出ｴﾗｰ, 変換ｴﾗｰ, 送信ｴﾗｰ
  kStopped,               // 中断: the run was stopped in or before this stage
  kSettingsFailed,        // 設定ｴﾗｰ: the settings do not allow a run (no serial was taken)
  kNoSerial,              // 通番ｴﾗｰ: no serial could be taken
  kDeliveredNotRecorded,  // 送信済: the partner has the file, its history row could not be written
  kHeldElsewhere,         // 他端末処理中: another run holds the center (no serial was taken)
  kLockFailed,            // ﾛｯｸｴﾗｰ: the center's lock could not be tried (no serial was taken)
};

// A stage of a row's run: its state and, once it ended, its code (kResultOk, or the run's code
// for the stage that failed) and reason.
struct StageResult {
  StageState state = StageState::kNotReached;
  std::optional<ResultCode> code;
  std::string reason;
};

// The grid's text of a stage in a state ("抽出中", "OK", "送信ｴﾗｰ", "中断", ...; empty: not reached).
std::string StageText(Stage stage, StageState state);
// The name of a stage in the operational log ("extraction", "conversion", "send").
const char* StageEvent(Stage stage);

// One row of the grid.
struct CenterEntry {
  bool selected = false;  // ticked
  std::string centerCode;
  std::string centerName;
  std::string sendMethod;
  std::string sendMethodName;  // 区分マスタ name shown in column 3
  std::array<StageResult, 3> stages;
  RowState rowState = RowState::kNotRun;
  // Of the last run (the batch run fills them): its serial (0 when none could be taken), its
  // code (none before it ended) and, for a failure, the reason in words.
  std::int32_t serial = 0;
  std::optional<ResultCode> runCode;
  std::string reason;

  StageResult& Of(Stage stage) { return stages[static_cast<std::size_t>(stage)]; }
  const StageResult& Of(Stage stage) const { return stages[static_cast<std::size_t>(stage)]; }
  // The grid's text of a stage.
  std::string StateText(Stage stage) const { return StageText(stage, Of(stage).state); }
};

struct CenterRows {
  std::vector<CenterEntry> entries;
  bool runBusy = false;  // a batch run is going on
};

// Shown when there is no center to list.
inline const char* const kNoDataMessage = "該当するデータがありませんでした";

// Fills rows.Entries (with the send method's 区分マスタ name). An empty or failing query shows
// "該当するデータがありませんでした" through ui and fails.
Outcome LoadCenterList(db::DbConnection* db, app::OperatorInterface& ui, CenterRows& rows);

}  // namespace edi::run
