// A plain mail through the session every mail of this program uses.
#include "transport/TextMail.h"

#include "base/Text.h"
#include "db/ConnectString.h"
#include "platform/LocalTime.h"
#include "transport/MailMessage.h"
#include "transport/SmtpSession.h"

namespace edi::transport {

// Checks the sender, the server and the recipients before anything is built, so settings that
// cannot work fail without a connection. It then fills a MailMessage, opens a MimeStream over it
// and hands both to DeliverMessage. Each failure goes through the fail lambda, which scrubs the
// password from the reason before it reaches the Outcome.
Outcome SendTextMail(const app::MailSettings& settings, const std::vector<std::string>& recipients,
                     const std::string& subject, const std::string& body) {
  auto fail = [&settings](const std::string& reason) {
    return Outcome::Failure(kResultFailure, db::ScrubSecret(reason, settings.password));
  };
  if (IsAllBlanks(settings.from) || !IsUsableAddress(settings.from)) return fail("[MAPI] From (the sender) is not set");
  if (IsAllBlanks(settings.smtpUrl)) return fail("[MAPI] SmtpUrl (the mail server) is not set");
  if (recipients.empty()) return fail("no recipient");
  for (const std::string& r : recipients) {
    if (!IsUsableAddress(r)) return fail("the address " + r + " cannot be used");
  }
  MailMessage message;
  message.from = TrimBlanks(settings.from);
  message.to = recipients.front();
  // With recipients a, b and c, to is a and moreTo holds b and c; the empty check above is what
  // makes front() and begin() + 1 valid.
  message.moreTo.assign(recipients.begin() + 1, recipients.end());
  message.subject = subject;
  message.body = body;
  message.messageId = NewMessageId(message.from);
  MimeStream stream(message, platform::LocalNow(), NewBoundary());
  if (!stream.Open()) return fail(stream.Error().message());
  const Delivery sent = DeliverMessage(settings, message, stream, {});
  if (sent.code == CURLE_OK) return Outcome::Success();
  std::string reason =
      "Error " + std::to_string(static_cast<long>(sent.code)) + ": " + libcurl::EasyStrerror(sent.code);
  // A lastReply of 0 is left out, so the reason names a reply only when there was one.
  if (sent.lastReply > 0) reason += " (the server's last reply: " + std::to_string(sent.lastReply) + ")";
  return fail(reason + " at " + settings.smtpUrl);
}

}  // namespace edi::transport
