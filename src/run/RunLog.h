#pragma once
// What a run and a resend share in telling what happened: the lines of the operational log under
// the run's serial and center, with no password of the settings in any text, and the rule that a
// failure after our own stop counts as the stop.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "base/Outcome.h"
#include "platform/OperationLog.h"

namespace edi::run {

class RunLog {
 public:
  // The log of the settings' [PATH] OPERATION_LOG (echoed where echo says); the passwords of both
  // settings are scrubbed from every text.
  RunLog(const app::Settings& settings, const app::Settings& startupSettings, platform::OperationLog::Echo echo);

  // The serial and center of the lines from now on (0: none, as before a serial is taken).
  void SetRun(std::int32_t serial, std::string center);
  // One line; nothing after Close.
  void Write(const char* event, std::optional<ResultCode> code, const std::string& text) const;
  // Writes nothing more.
  void Close() { open_ = false; }

  // A text as the log and the screens may hold it: no password of the settings in it, whatever a
  // driver or a server repeated.
  std::string Scrubbed(std::string text) const;

 private:
  platform::OperationLog log_;
  std::vector<std::string> secrets_;
  std::int32_t serial_ = 0;
  std::string center_;
  bool open_ = true;
};

// A failure that came while our own stop was asked for is the stop (the stop ended the outside
// program, broke off the mail...), unless the partner has the file (5900 stays what it is).
Outcome StoppedIfAsked(Outcome outcome, const std::function<bool()>& stopRequested, const std::string& what);

}  // namespace edi::run
