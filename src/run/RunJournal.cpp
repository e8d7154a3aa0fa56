// A run's events: one line of the operational log and one row of the database each.
#include "run/RunJournal.h"

#include "base/Text.h"
#include "db/ConnectString.h"
#include "db/History.h"
#include "db/RunEvents.h"
#include "platform/ErrorLog.h"
#include "platform/LocalTime.h"

namespace edi::run {

// The connection is borrowed from the state, which must keep it open as long as the journal
// writes; it may be null. Passwords come from the run's settings and from the state's own, since
// the two can differ.
RunJournal::RunJournal(const app::AppState& state, const app::Settings& settings, std::string operatorCode,
                       platform::OperationLog::Echo echo)
    : db_(state.Db.get()),
      log_(settings.OperationLog.value, std::move(echo)),
      errorLogPath_(state.Where.ErrorLogPath()),
      machine_(state.MachineName),
      operatorCode_(std::move(operatorCode)),
      process_(platform::ThisProcess()),
      secrets_{TrimBlanks(settings.Login.value.Password), TrimBlanks(state.Config.Login.value.Password),
               TrimBlanks(settings.Mail.value.password)} {}

std::string RunJournal::Scrubbed(std::string text) const {
  for (const std::string& secret : secrets_) text = db::ScrubSecret(std::move(text), secret);
  return text;
}

void RunJournal::Write(std::int32_t serial, const std::string& center, const std::string& event, const ResultCode& code,
                       const std::string& text, std::optional<std::int16_t> branch) {
  // One clock reading serves both destinations, so the log line and the row carry the same moment.
  const platform::EventTime now = platform::EventTimeNow();
  const std::string reason = Scrubbed(text);
  // The log comes first and outside the try: the event is on this machine before the database gets
  // a chance to fail.
  log_.Write({now.local, serial, center, event, code, reason});
  if (!db_) return;
  db::RunEvent e;
  e.serial = serial;
  e.branch = branch;
  e.loggedAt = now.withOffset;
  e.machine = machine_;
  e.process = process_;
  e.operatorCode = operatorCode_;
  e.center = center;
  e.event = event;
  e.code = code;
  e.reason = reason;
  try {
    db::WriteRunEvent(*db_, e);
  } catch (const std::exception& error) {
    // The flag is never reset, so later failures of this journal are dropped without a word, even
    // after a write that worked.
    if (databaseFailed_) return;
    databaseFailed_ = true;
    platform::ErrorLog(errorLogPath_)
        .Write(9999, "the run's events could not be written to the database: " + Scrubbed(error.what()), 1);
  }
}

std::optional<std::int16_t> RunJournal::HighestBranch(std::int32_t serial) const {
  if (!db_ || serial == 0) return std::nullopt;
  try {
    // Derived from the next free number: when that is 4, the highest is 3. The subtraction yields
    // an int, hence the cast.
    return static_cast<std::int16_t>(db::History(*db_).NextBranchNumber(serial) - 1);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace edi::run
