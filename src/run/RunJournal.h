#pragma once
// What a run or a resend tells of itself: every event goes into this machine's operational log
// (and its echo: edi run's standard error) and into the runs' events of the database
// (db/RunEvents.h), where every machine of the site reads it. Reasons are written without any
// password of the settings, whatever a driver or a server repeated.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Settings.h"
#include "base/ResultCode.h"
#include "platform/OperationLog.h"
#include "platform/ProcessIdentity.h"

namespace edi::run {

class RunJournal {
 public:
  // The journal of a run or resend that works with settings (read when it began) for the operator.
  RunJournal(const app::AppState& state, const app::Settings& settings, std::string operatorCode,
             platform::OperationLog::Echo echo = {});

  // Writes the event of the serial (0 for a run that has none) and center. branch: the history
  // row the event is about, where there is one. A database that cannot take the event does not
  // stop the run: the first such failure is written to ERR.LOG.
  void Write(std::int32_t serial, const std::string& center, const std::string& event, const ResultCode& code,
             const std::string& text, std::optional<std::int16_t> branch = std::nullopt);

  // The text without the passwords of the settings.
  std::string Scrubbed(std::string text) const;

  // The highest branch of the serial's history rows now; nullopt when it cannot be read. A step's
  // event is about the row it added when the highest branch rose while it ran.
  std::optional<std::int16_t> HighestBranch(std::int32_t serial) const;

 private:
  db::DbConnection* db_;
  platform::OperationLog log_;
  std::string errorLogPath_;
  std::string machine_;
  std::string operatorCode_;
  platform::ProcessIdentity process_;
  std::vector<std::string> secrets_;
  bool databaseFailed_ = false;
};

}  // namespace edi::run
