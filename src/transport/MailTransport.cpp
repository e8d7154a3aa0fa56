// The mail transport: the run's files as attachments of one message over SMTP.
#include "transport/MailTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <random>
#include <regex>
#include <sstream>
#include <system_error>

#include "base/OperatorText.h"
#include "base/Text.h"
#include "platform/LocalTime.h"
#include "platform/SafeFile.h"
#include "transport/MailMessage.h"
#include "transport/SmtpSession.h"

namespace edi::transport {

namespace {

// Mails a run's output files to one recipient over SMTP and reports the stages to the operator.
// MailTransport opens the mail form, lets a MailRun do the work and turns its final state into an
// Outcome. The run checks request and settings, finds the attachments, logs on, builds the
// message, delivers it and signs off, in that order; a failed stage ends it, a failed progress
// line does not. Failures meet in reason_, where the first one stays, while stopped_ and mayPass_
// tell the caller which kind of failure it was.
constexpr const char* kNoSenderMessage =
    "EDI.ini の [MAPI] From に送信者のメールアドレスがありません。メールは送信しません。";
constexpr const char* kNoSenderReason = "EDI.ini [MAPI] From is empty: a mail without a sender is not sent";
// The box the operator reads when a mail fails: this sentence, then the error for support.
constexpr const char* kMailNotSentMessage = "メールを送信できませんでした。";
constexpr const char* kNoTlsExplanation =
    "The mail server offers no TLS: the password is not sent in the clear (smtps:// or a server with STARTTLS, or "
    "[MAPI] AllowPlainAuth=1)";

// A failure of one stage of the mail session: its number and the standard text for it.
struct MailError {
  // A libcurl code, a system error value, or 9999 for a caught exception.
  long number;
  std::string text;
};

std::string ErrorMessage(const MailError& e) { return "Error " + std::to_string(e.number) + ": " + e.text; }

MailError CurlFailure(CURLcode code) { return {static_cast<long>(code), libcurl::EasyStrerror(code)}; }

MailError SystemFailure(const std::error_code& ec) { return {static_cast<long>(ec.value()), ec.message()}; }

// Puts a backslash before each character with a meaning in a regular expression, so that the stem
// matches literally: "a.b" becomes "a\.b" and no longer matches "axb".
std::string EscapeForRegex(const std::string& text) {
  static const std::string special = R"(\^$.|?*+()[]{}-)";
  std::string out;
  for (char c : text) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// One mail from check to sign-off, made for a single call of Run. It keeps references to the
// arguments of MailTransport, which must outlive it.
class MailRun {
 public:
  MailRun(const app::RunContext& run, const MailRequest& request, const app::Checked<MailSettings>& settings,
          app::OperatorInterface& ui, const std::function<bool()>& stopRequested,
          const platform::SkippedNote& noteSkipped)
      : run_(run),
        request_(request),
        settingsRead_(settings),
        ui_(ui),
        stopRequested_(stopRequested),
        noteSkipped_(noteSkipped) {}

  bool Run() {
    if (!RequestIsComplete()) return Fail("the mail request is incomplete (address, data format or direction)");
    // Without a sender the mail would go out with an empty envelope sender and no From header.
    if (settingsRead_.Ok() && TrimBlanks(settingsRead_.value.from).empty()) {
      ui_.ShowMessage(kNoSenderMessage);
      return Fail(kNoSenderReason);
    }
    AddLine("パラメータチェック");
    if (!settingsRead_.Ok()) {
      ui_.ShowMessage(app::kSettingsErrorMessage);
      return Fail(settingsRead_.error);
    }
    settings_ = settingsRead_.value;
    AddLine("INIファイル読込み");
    AddLine("送信処理開始");
    // Whatever the stages throw ends here as error 9999, so MailTransport still gets to close the
    // form.
    try {
      return SendProcedure();
    } catch (const std::exception& e) {
      Show({9999, e.what()});
      return false;
    }
  }

  const std::string& Reason() const { return reason_; }
  bool Stopped() const { return stopped_; }
  bool MayPass() const { return mayPass_; }

 private:
  bool RequestIsComplete() const {
    const MailRequest& r = request_;
    return !run_.centerCode.empty() && (r.direction == "R" || r.direction == "S") &&
           (r.dataFormat == "C" || r.dataFormat == "X") && !r.mailAddress.empty() && IsUsableAddress(r.mailAddress);
  }

  // Keeps the first reason; later calls change nothing, so a fuller reason given before Show
  // survives the one Show adds. The result is false so that a check can end with it.
  bool Fail(std::string reason) {
    if (reason_.empty()) reason_ = std::move(reason);
    return false;
  }

  bool SendProcedure() {
    std::vector<std::string> names;
    try {
      names = FindAttachments(run_, request_.dataFormat, noteSkipped_);
    } catch (const std::system_error& e) {
      Show(SystemFailure(e.code()));
      return false;
    }
    // Nothing to attach counts as success: the run ends here without connecting to the server.
    if (names.empty()) {
      AddLine("送信添付ファイルなし");
      return true;
    }
    if (!IsUsableAddress(settings_.from)) {
      // No transfer has run yet; libcurl's send error only lends its number, so the operator reads
      // "Error 55: invalid sender address".
      Show({static_cast<long>(CURLE_SEND_ERROR), "invalid sender address"});
      return false;
    }

    // Sign on: connect and log in; the session stays open until the sign-off.
    CurlHandle session;
    // Show returns nothing, so the comma expression supplies the false of this stage.
    if (!session.get()) return Show(CurlFailure(CURLE_FAILED_INIT)), false;
    CURLcode rc = ConfigureSession(session.get(), settings_);
    if (rc == CURLE_OK) rc = libcurl::EasySetopt(session.get(), CURLOPT_CONNECT_ONLY, 1L);
    if (rc == CURLE_OK) rc = libcurl::EasyPerform(session.get());
    // The last argument says that only the log-on was under way: a time-out here may be tried
    // again, because no mail was handed over yet.
    if (rc != CURLE_OK) return SessionFailed(rc, LastReply(session.get()), true), false;
    AddLine("ログオン");

    MailMessage message;
    message.from = settings_.from;
    message.subject = MailSubject(platform::LocalNow());
    message.body = MailBody(settings_.mailText);
    message.messageId = NewMessageId(settings_.from);
    AddLine("メッセージを作成");

    message.to = request_.mailAddress;
    AddLine("Pi_Rec.Pi_相手先メールアドレス");
    AddLine(message.to);  // the recipient's name after resolution: the address itself
    AddLine("受信者オブジェクトの作成");

    // Folder and name are joined without a separator, so outFolder has to end with one.
    for (const std::string& name : names) message.attachments.push_back({name, run_.folders.outFolder + name});
    MimeStream stream(message, platform::LocalNow(), NewBoundary());
    // The files are opened before the delivery starts, so one that cannot be opened fails the run
    // before any of the mail goes out.
    if (!stream.Open()) return Show(SystemFailure(stream.Error())), false;
    AddLine("添付ファイル作成");

    CURLcode sent = Deliver(message, stream);
    // The order of these checks matters: a stop or an unreadable attachment may also show up as a
    // libcurl failure, and its real cause has to be reported first. A stream error counts even
    // when libcurl reports success, since Read returns 0 both at the end and on an error.
    if (stopped_) return Fail("the run was stopped while the mail was being sent; it was not sent"), false;
    if (stream.Error()) return Show(SystemFailure(stream.Error())), false;
    if (sent != CURLE_OK) return SessionFailed(sent, deliverReply_, false), false;
    AddLine("送信");

    session.Close();
    AddLine("ログオフ");
    return true;
  }

  // Sends the message, read from the stream as the connection takes it.
  CURLcode Deliver(const MailMessage& message, MimeStream& stream) {
    // The delivery gets the settings and not the log-on session, so its last reply comes back in
    // the result and is kept for SessionFailed.
    const Delivery delivery = DeliverMessage(settings_, message, stream, stopRequested_);
    deliverReply_ = delivery.lastReply;
    stopped_ = delivery.stopped;
    return delivery.code;
  }

  static long LastReply(CURL* curl) {
    long reply = 0;
    return libcurl::EasyGetinfo(curl, CURLINFO_RESPONSE_CODE, &reply) == CURLE_OK ? reply : 0;
  }

  // A failed session: shown as the mail errors are, with the server's last reply in the reason.
  void SessionFailed(CURLcode rc, long reply, bool loggingOnOnly) {
    mayPass_ = MailFailureMayPass(rc, reply, loggingOnOnly);
    const MailError error = CurlFailure(rc);
    // This has to come before Show: the first reason stays, so the Outcome carries the server's
    // reply while the operator's box shows the error without it.
    if (reply > 0) Fail(ErrorMessage(error) + " (the server's last reply: " + std::to_string(reply) + ")");
    Show(error);
  }

  // A progress line that fails is shown as an error, but the mail goes on. If the mail then
  // succeeds, the reason noted here is not used.
  void AddLine(const std::string& line) {
    try {
      ui_.AddMailLine(line);
    } catch (const std::exception& e) {
      Show({9999, e.what()});
    }
  }

  void Show(const MailError& e) {
    std::string text = ErrorMessage(e);
    // libcurl gives this code when the required TLS could not be had; its short text alone would
    // not tell the operator which setting to look at.
    if (e.number == CURLE_USE_SSL_FAILED) {
      text += "\n" + std::string(kNoTlsExplanation);
    }
    Fail(text);
    ui_.ShowMessage(WithDetail(kMailNotSentMessage, text));
  }

  const app::RunContext& run_;
  const MailRequest& request_;
  const app::Checked<MailSettings>& settingsRead_;
  app::OperatorInterface& ui_;
  const std::function<bool()>& stopRequested_;
  const platform::SkippedNote& noteSkipped_;
  // Filled by Run once the settings are known to be readable; the stages after that use this copy.
  MailSettings settings_;
  std::string reason_;
  bool stopped_ = false;
  bool mayPass_ = false;
  long deliverReply_ = 0;
};

}  // namespace

bool MailFailureMayPass(long curlCode, long lastReply, bool loggingOnOnly) {
  // The reply is looked at before the libcurl code. A time-out while sending gives true after a
  // 451 reply, but false after a 250, because the server may already have the mail.
  if (lastReply >= 400 && lastReply < 500) return true;
  switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT: return true;
    case CURLE_OPERATION_TIMEDOUT: return loggingOnOnly;
    default: return false;
  }
}

std::string MailBody(const std::string& mailText) {
  std::string out;
  for (std::size_t i = 0; i < mailText.size(); ++i) {
    // The length test comes first, so a backslash at the very end is copied as it is. "a\nb"
    // written with a backslash and an n becomes a, CR LF, b; the extra step skips the n.
    if (mailText[i] == '\\' && i + 1 < mailText.size() && mailText[i + 1] == 'n') {
      out += "\r\n";
      ++i;
    } else {
      out += mailText[i];
    }
  }
  return out;
}

std::string MailSubject(const std::tm& now) {
  char buffer[80];
  // tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 give "2024/01".
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                now.tm_hour, now.tm_min, now.tm_sec);
  return std::string("EDIデータ") + buffer + "送信";
}

std::string AttachmentPattern(const app::RunContext& run, const std::string& dataFormat) {
  std::string stem = EscapeForRegex(run.stem);
  // For the stem "12", format "X" matches "120001.XML" but not "12001.XML", which has only three
  // digits after the stem.
  return dataFormat == "X" ? stem + "([0-9]{4})\\.XML" : stem + "\\.CII";
}

std::vector<std::string> FindAttachments(const app::RunContext& run, const std::string& dataFormat,
                                         const platform::SkippedNote& noteSkipped) {
  const std::regex re(AttachmentPattern(run, dataFormat), std::regex::icase);
  // Every name of the run begins with its serial, which has no letter case.
  platform::FolderListing listing = platform::ListFolder(run.folders.outFolder, [&](std::string_view name) {
    // regex_match has to cover the whole name, so "12.CII.bak" is not taken for the stem "12".
    return name.starts_with(run.serialText) && std::regex_match(name.begin(), name.end(), re);
  });
  platform::NoteSkipped(listing, run.folders.outFolder, noteSkipped);
  return std::move(listing.names);
}

Outcome MailTransport(const app::RunContext& run, const MailRequest& request,
                      const app::Checked<MailSettings>& settings, app::OperatorInterface& ui,
                      const std::function<bool()>& stopRequested, const platform::SkippedNote& noteSkipped) {
  ui.ShowMailForm();
  MailRun mail(run, request, settings, ui, stopRequested, noteSkipped);
  // Run turns the exceptions of the sending stages into a shown error and false, and the form is
  // closed for success and failure alike.
  bool ok = mail.Run();
  ui.CloseMailForm();
  if (ok) return Outcome::Success();
  // A stop is tested before the general failure, because it has an outcome of its own and carries
  // no mayPass.
  if (mail.Stopped()) return Outcome::Stopped(mail.Reason());
  Outcome failed = Outcome::Failure(kResultFailure, mail.Reason().empty() ? "the mail was not sent" : mail.Reason());
  failed.mayPass = mail.MayPass();
  return failed;
}

}  // namespace edi::transport
