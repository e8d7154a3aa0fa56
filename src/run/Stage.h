#pragma once
// What a stage of a run is given besides the run itself, and the shape of a stage.
#include <functional>
#include <string>

#include "app/OperatorInterface.h"
#include "app/RunContext.h"
#include "app/Settings.h"
#include "base/Outcome.h"
#include "db/DbConnection.h"

namespace edi::run {

struct RunServices {
  db::DbConnection& db;
  app::OperatorInterface& ui;
  const app::Settings& settings;  // as read when the run began
  std::string errorLogPath;       // ERR.LOG
};

using StageCall = std::function<Outcome(const app::RunContext& run, RunServices& services)>;

}  // namespace edi::run
