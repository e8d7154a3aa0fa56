// The events of a run or a resend (the operational log and the database), and the failure after
// a stop.
#include "run/RunLog.h"

#include "base/Text.h"
#include "db/ConnectString.h"
#include "db/History.h"
#include "db/RunEvents.h"
#include "platform/ErrorLog.h"
#include "platform/LocalTime.h"

namespace edi::run {

RunEventWriter EventWriterOf(const app::AppState& state, std::string operatorCode) {
  return {state.db.get(), state.machineName, std::move(operatorCode), state.where.ErrorLogPath()};
}

RunLog::RunLog(const app::Settings& settings, const app::Settings& startupSettings, platform::OperationLog::Echo echo,
               RunEventWriter events)
    : log_(settings.operationLog.value, std::move(echo)),
      secrets_(app::Secrets(settings)),
      events_(std::move(events)),
      process_(platform::ThisProcess()) {
  for (std::string& secret : app::Secrets(startupSettings)) secrets_.push_back(std::move(secret));
}

// Call MarkRows again after this: the mark is left as it was and belongs to the serial set before.
void RunLog::SetRun(std::int32_t serial, std::string center) {
  serial_ = serial;
  center_ = std::move(center);
}

// Both callbacks hold this object by address, so it must stay alive and in place as long as the
// services may call them.
void RunLog::NoteInto(RunServices& services) {
  // RowSinceMark is read when the attempt is reported; SendStep has by then written that attempt's
  // row, so the event finds it.
  services.noteRetry = [this](const Outcome& attempt) { Write("send", attempt.code, attempt.reason, RowSinceMark()); };
  services.noteSkipped = [this](const std::string& text) { Write("skipped", std::nullopt, text); };
}

void RunLog::Write(const char* event, std::optional<ResultCode> code, const std::string& text,
                   std::optional<std::int16_t> branch) const {
  const platform::EventTime now = platform::EventTimeNow();
  // An event without a code, such as "skipped", goes out with empty text in both places.
  const std::string codeText = code ? code->Text() : std::string();
  const std::string reason = Scrubbed(text);
  log_.Write({now.local, serial_, center_, event, codeText, reason});
  if (!events_.db) return;
  db::RunEvent e;
  e.serial = serial_;
  e.branch = branch;
  e.loggedAt = now.withOffset;
  e.machine = events_.machine;
  e.process = process_;
  e.operatorCode = events_.operatorCode;
  e.center = center_;
  e.event = event;
  e.code = codeText;
  e.reason = reason;
  try {
    db::WriteRunEvent(*events_.db, e);
  } catch (const std::exception& error) {
    if (eventFailed_) return;
    // Set before ERR.LOG is written, so that write is tried once per log object, whatever becomes
    // of it.
    eventFailed_ = true;
    platform::ErrorLog(events_.errorLogPath)
        .Write(kResultFailure, "the run's events could not be written to the database: " + Scrubbed(error.what()));
  }
}

namespace {

// The highest branch of the serial's rows; nullopt when they cannot be read.
std::optional<std::int16_t> HighestBranch(db::DbConnection* db, std::int32_t serial) {
  if (!db || serial == 0) return std::nullopt;
  try {
    return static_cast<std::int16_t>(db::History(*db).NextBranchNumber(serial) - 1);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void RunLog::MarkRows() { rowMark_ = HighestBranch(events_.db, serial_); }

std::optional<std::int16_t> RunLog::RowSinceMark() const {
  const std::optional<std::int16_t> now = HighestBranch(events_.db, serial_);
  // With mark 2, a highest branch of 3 is returned and one of 2 gives nothing; if two rows came,
  // only the later, 4, is named. Without a mark, whatever highest branch can be read counts as
  // new.
  return now && (!rowMark_ || *now > *rowMark_) ? now : std::nullopt;
}

std::string RunLog::Scrubbed(std::string text) const {
  for (const std::string& secret : secrets_) text = db::ScrubSecret(std::move(text), secret);
  return text;
}

Outcome StoppedIfAsked(Outcome outcome, const std::function<bool()>& stopRequested, const std::string& what) {
  // Checked before the stop is asked about: a success stays a success even when a stop came
  // meanwhile, and a stopped outcome is not wrapped a second time.
  if (outcome.Ok() || outcome.stopped || outcome.code == kDeliveredNotRecorded) return outcome;
  if (!stopRequested || !stopRequested()) return outcome;
  // The failure's own code is given up here and its reason survives in the text: "timeout" of "the
  // send" becomes "the send was stopped: timeout".
  return Outcome::Stopped(what + " was stopped: " + outcome.reason);
}

}  // namespace edi::run
