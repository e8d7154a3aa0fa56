// The operational log of a run or a resend, and the failure after a stop.
#include "run/RunLog.h"

#include "base/Text.h"
#include "db/ConnectString.h"

namespace edi::run {

RunLog::RunLog(const app::Settings& settings, const app::Settings& startupSettings, platform::OperationLog::Echo echo)
    : log_(settings.OperationLog.value, std::move(echo)), secrets_(app::Secrets(settings)) {
  for (std::string& secret : app::Secrets(startupSettings)) secrets_.push_back(std::move(secret));
}

void RunLog::SetRun(std::int32_t serial, std::string center) {
  serial_ = serial;
  center_ = std::move(center);
}

void RunLog::Write(const char* event, std::optional<ResultCode> code, const std::string& text) const {
  if (!open_) return;
  log_.Write({"", serial_, center_, event, code ? code->Text() : std::string(), Scrubbed(text)});
}

std::string RunLog::Scrubbed(std::string text) const {
  for (const std::string& secret : secrets_) text = db::ScrubSecret(std::move(text), secret);
  return text;
}

Outcome StoppedIfAsked(Outcome outcome, const std::function<bool()>& stopRequested, const std::string& what) {
  if (outcome.Ok() || outcome.stopped || outcome.code == kDeliveredNotRecorded) return outcome;
  if (!stopRequested || !stopRequested()) return outcome;
  return Outcome::Stopped(what + " was stopped: " + outcome.reason);
}

}  // namespace edi::run
