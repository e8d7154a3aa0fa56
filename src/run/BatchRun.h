#pragma once
// The run button: every ticked center not yet run goes through extraction, conversion and
// sending, with its history row, grid states and archive copies.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "base/ResultCode.h"

namespace edi::run {

// The three stages; tests replace them.
struct Stages {
  std::function<ResultCode(app::AppState&, const std::string& center, std::int32_t serial)> Extraction;
  std::function<ResultCode(app::AppState&, const std::string& center, std::int32_t serial)> Conversion;
  std::function<ResultCode(app::AppState&, const std::string& center, std::int32_t serial,
                           const std::string& programId)>
      Send;
};

Stages DefaultStages();

// Runs every entry whose RowState is 0 and Selected is -1, in list order. RunBusy is raised for
// the whole batch. Archive copy failures are written to ERR.LOG and shown after the run.
void BatchRun(app::AppState& state, const Stages& stages = DefaultStages());

// Records a row state and recolours the row (through the operator interface).
void SetRowState(app::AppState& state, std::int16_t rowState);

// The text colour of a row in the given state (0 normal, 1 busy, 2 done, 9 error).
double RowStateColor(const app::StateColors& colors, std::int16_t rowState);

// Copies every file of InFolder (which 0) or OutFolder (otherwise) whose name begins with the
// serial as eight digits to OldFileFolder. Returns the files that could not be copied, each as
// its path followed by ": " and the reason (a folder that cannot be listed counts as one).
std::vector<std::string> ArchiveRunFiles(app::AppState& state, std::int32_t serial, int which);

}  // namespace edi::run
