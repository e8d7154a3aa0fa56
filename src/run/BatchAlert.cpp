// The alert mail after a batch: its text, and its sending through the mail of the settings.
#include "run/BatchAlert.h"

#include "app/RunFileNames.h"
#include "base/Text.h"
#include "db/ConnectString.h"
#include "platform/LocalTime.h"
#include "transport/TextMail.h"

namespace edi::run {
namespace {

// Builds the alert text for a finished batch or a failed start, sends it and logs the result. The
// two mail builders return nullopt when no mail is due and SendAlert passes that on, so callers
// can chain them without a test in between. Secrets are scrubbed from the body just before
// sending. A mail that fails comes back as an outcome for the log.
std::string When() { return platform::LocalTimeText("%Y/%m/%d %H:%M:%S"); }

// "extraction OK, conversion OK, send 送信ｴﾗｰ", the stages reached.
std::string Stages(const CenterEntry& e) {
  std::string text;
  for (Stage stage : kStages) {
    if (e.Of(stage).state == StageState::kNotReached) continue;
    text += (text.empty() ? "" : ", ") + std::string(StageEvent(stage)) + " " + e.StateText(stage);
  }
  return text;
}

std::string Footer() {
  return "\r\nedi history SERIAL shows a run and the reasons of its failures; edi check-config checks the "
         "settings.\r\n";
}

}  // namespace

std::optional<AlertMail> BatchAlertMail(const app::AlertSettings& alert, const std::string& machine,
                                        const std::vector<CenterEntry>& entries) {
  if (alert.mailTo.empty()) return std::nullopt;
  std::vector<const CenterEntry*> failed, ok;
  for (const CenterEntry& e : entries) {
    // A center held elsewhere is not kNotRun, so it is counted, and its code puts it among the
    // failed. An entry without a run code lands there as well, since an empty optional never
    // equals kResultOk.
    if (!e.selected || e.rowState == RowState::kNotRun) continue;
    (e.runCode == kResultOk ? ok : failed).push_back(&e);
  }
  if (failed.empty() && !alert.always) return std::nullopt;
  // Reached with nothing run only when always is set: even then an empty batch sends no mail, and
  // the count below is at least 1.
  if (failed.empty() && ok.empty()) return std::nullopt;
  const std::size_t count = failed.size() + ok.size();
  AlertMail mail;
  // With 2 failures among 5 centers the subject reads "EDI: 2 of 5 center(s) failed on " and the
  // machine.
  mail.subject = failed.empty() ? "EDI: every center ended 0000 on " + machine
                                : "EDI: " + std::to_string(failed.size()) + " of " + std::to_string(count) +
                                      " center(s) failed on " + machine;
  mail.body = "The batch on " + machine + " (" + When() + "): " + std::to_string(failed.size()) + " of " +
              std::to_string(count) + " center(s) did not end 0000.\r\n";
  for (const CenterEntry* e : failed) {
    // Serial 0 marks a run that ended before it got a serial; a dash stands for it instead of
    // eight zeros.
    mail.body += "\r\n" + e->centerCode + "  serial " + (e->serial > 0 ? app::SerialText(e->serial) : "-") + "  code " +
                 (e->runCode ? e->runCode->Text() : std::string("-")) + "  " + Stages(*e) + "\r\n    " +
                 (e->reason.empty() ? "(no reason given)" : e->reason) + "\r\n";
  }
  if (!ok.empty()) {
    mail.body += "\r\nEnded 0000:";
    for (const CenterEntry* e : ok) mail.body += " " + e->centerCode + " (" + app::SerialText(e->serial) + ")";
    mail.body += "\r\n";
  }
  mail.body += Footer();
  return mail;
}

// The always setting plays no part here: a batch that cannot start is a failure in itself, so only
// an empty recipient list suppresses the mail.
std::optional<AlertMail> StartFailureAlertMail(const app::AlertSettings& alert, const std::string& machine,
                                               const std::string& reason) {
  if (alert.mailTo.empty()) return std::nullopt;
  AlertMail mail;
  mail.subject = "EDI: the batch could not start on " + machine;
  mail.body = "The batch on " + machine + " (" + When() + ") could not start; no center was run.\r\n\r\n    " + reason +
              "\r\n" + Footer();
  return mail;
}

std::optional<Outcome> SendAlert(const app::Settings& settings, const std::optional<AlertMail>& mail) {
  // Tested before the missing mail, because a builder given an unreadable [ALERT] may have
  // returned nullopt for that very reason, and the error would go unreported.
  if (!settings.alert.Ok()) return Outcome::Failure(kResultFailure, "no alert: " + settings.alert.error);
  if (!mail) return std::nullopt;
  // Tested only once a mail is due, so an error in the mail settings stays quiet after a batch
  // that needs no alert.
  if (!settings.mail.Ok()) return Outcome::Failure(kResultFailure, "no alert: " + settings.mail.error);
  std::string body = mail->body;
  // The reasons quoted in the body come from many layers and could repeat a password, so each
  // secret is removed in turn from a copy of the text.
  for (const std::string& secret : app::Secrets(settings)) body = db::ScrubSecret(std::move(body), secret);
  Outcome sent = transport::SendTextMail(settings.mail.value, settings.alert.value.mailTo, mail->subject, body);
  if (sent.Ok()) {
    // AlertAndLog logs the reason for success and failure alike, so a sent mail carries its
    // recipients there.
    sent.reason = "sent to";
    for (const std::string& to : settings.alert.value.mailTo) sent.reason += " " + to;
  }
  return sent;
}

}  // namespace edi::run

namespace edi::run {

void AlertAndLog(const app::Settings& settings, const std::optional<AlertMail>& mail, RunLog& log) {
  const std::optional<Outcome> alert = SendAlert(settings, mail);
  if (!alert) return;
  // The alert belongs to no single run, so the log is taken off any serial and center it was set
  // to.
  log.SetRun(0, "");
  log.Write("alert", alert->Ok() ? std::nullopt : std::optional<ResultCode>(alert->code), alert->reason);
}

void AlertStartFailure(const app::AppState& state, const app::Settings& settings, const std::string& machine,
                       const std::string& reason, const platform::OperationLog::Echo& echo) {
  RunLog log(settings, state.config, echo, EventWriterOf(state, state.operatorCode));
  // The alert value is read before anyone has tested it; SendAlert makes that test and drops the
  // mail when [ALERT] could not be read.
  AlertAndLog(settings, StartFailureAlertMail(settings.alert.value, machine, reason), log);
}

}  // namespace edi::run
