#pragma once
// The alert after a batch ([ALERT]): one mail through the [MAPI] server to [ALERT] MailTo that
// names every center of the batch that did not end "0000" with its serial, codes and reason, or
// says why the batch could not start; with [ALERT] On=always also after a batch without failure.
// A failed alert is logged; it never fails the run.
#include <optional>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "app/Settings.h"
#include "base/Outcome.h"
#include "run/CenterList.h"
#include "run/RunLog.h"

namespace edi::run {

// The mail of an alert.
struct AlertMail {
  std::string subject;
  std::string body;
};

// The alert of a batch over the entries that were run (ticked, and no longer kNotRun),
// or nullopt when none is due (no failure and On is not always, or nobody to tell).
std::optional<AlertMail> BatchAlertMail(const app::AlertSettings& alert, const std::string& machine,
                                        const std::vector<CenterEntry>& entries);
// The alert of a batch that could not start, for the reason given.
std::optional<AlertMail> StartFailureAlertMail(const app::AlertSettings& alert, const std::string& machine,
                                               const std::string& reason);

// Sends the mail to [ALERT] MailTo; nullopt when no mail is due (or [ALERT] cannot be read and
// there is no mail: then the reason is the outcome). The passwords of the settings never appear
// in it.
std::optional<Outcome> SendAlert(const app::Settings& settings, const std::optional<AlertMail>& mail);

// SendAlert, its outcome written to the log (event "alert", without a serial: sent to whom, or
// code and reason).
void AlertAndLog(const app::Settings& settings, const std::optional<AlertMail>& mail, RunLog& log);
// The alert of a batch of the program that could not start, for the reason given, by the settings
// given, sent and logged (the operational log, echoed; the runs' events when the database is open).
void AlertStartFailure(const app::AppState& state, const app::Settings& settings, const std::string& machine,
                       const std::string& reason, const platform::OperationLog::Echo& echo);

}  // namespace edi::run
