#pragma once
// What a run and a resend share in telling what happened: each event under the run's serial and
// center as a line of this machine's operational log and as a row of the runs' events in the
// database (db/RunEvents.h), where every machine of the site reads it; no password of the settings
// in any text; and the rule that a failure after our own stop counts as the stop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Settings.h"
#include "base/Outcome.h"
#include "db/DbConnection.h"
#include "platform/OperationLog.h"
#include "platform/ProcessIdentity.h"
#include "run/Stage.h"

namespace edi::run {

// Who writes the events into the database, besides the operational log.
struct RunEventWriter {
  db::DbConnection* db = nullptr;  // none: the operational log alone
  std::string machine;
  std::string operatorCode;
  std::string errorLogPath;  // ERR.LOG, which is told of the first event the database did not take
};

// The events of the program's runs for the operator: its database, machine name and ERR.LOG.
RunEventWriter EventWriterOf(const app::AppState& state, std::string operatorCode);

class RunLog {
 public:
  // The log of the settings' [PATH] OPERATION_LOG (echoed where echo says) and the events of the
  // writer; the passwords of both settings are scrubbed from every text.
  RunLog(const app::Settings& settings, const app::Settings& startupSettings, platform::OperationLog::Echo echo,
         RunEventWriter events = {});

  // The serial and center of the events from now on (0: none, as before a serial is taken).
  void SetRun(std::int32_t serial, std::string center);
  // One event: a line and a row. branch: the history row it is about, where
  // there is one. A database that does not take it does not stop the run (ERR.LOG is told once).
  void Write(const char* event, std::optional<ResultCode> code, const std::string& text,
             std::optional<std::int16_t> branch = std::nullopt) const;
  // Points the notes of a stage's services at this log: each failed attempt of a send that is tried
  // again ("send", on the row the stage added last) and each name a listing skipped ("skipped").
  void NoteInto(RunServices& services);

  // A text as the log and the screens may hold it: no password of the settings in it, whatever a
  // driver or a server repeated.
  std::string Scrubbed(std::string text) const;

  // A step's events are about the history row it added last: MarkRows before the step, and
  // RowSinceMark gives the run's highest branch when it rose since (nothing when the step added no
  // row, or the rows cannot be read).
  void MarkRows();
  std::optional<std::int16_t> RowSinceMark() const;

 private:
  platform::OperationLog log_;
  std::vector<std::string> secrets_;
  RunEventWriter events_;
  platform::ProcessIdentity process_;
  std::int32_t serial_ = 0;
  std::string center_;
  std::optional<std::int16_t> rowMark_;
  mutable bool eventFailed_ = false;
};

// A failure that came while our own stop was asked for is the stop (the stop ended the outside
// program, broke off the mail...), unless the partner has the file (5900 stays what it is).
Outcome StoppedIfAsked(Outcome outcome, const std::function<bool()>& stopRequested, const std::string& what);

}  // namespace edi::run
