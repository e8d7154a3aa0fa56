#pragma once
// Send method "M": the run's converted file mailed as an attachment over SMTP.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/OperatorInterface.h"
#include "app/RunContext.h"
#include "app/Settings.h"
#include "base/Outcome.h"
#include "platform/SafeFile.h"

namespace edi::transport {

using app::MailSettings;

struct MailRequest {
  std::string direction;    // "S" (send); "R" passes the check but nothing receives
  std::string dataFormat;   // "C" or "X", exactly
  std::string mailAddress;  // recipient
};

// MAIL-TEXT with every backslash-n pair replaced by CR LF.
std::string MailBody(const std::string& mailText);
// "EDIデータyyyy/mm/dd hh:mm:ss送信".
std::string MailSubject(const std::tm& now);
// The attachment pattern: the run's stem + ".CII" (format "C") or + "([0-9]{4}).XML" (format "X").
std::string AttachmentPattern(const app::RunContext& run, const std::string& dataFormat);
// Names of the regular files of the run's out folder that the pattern matches as a whole (in any
// letter case), sorted by name: exactly the run's file(s), never a file that merely holds the
// name. Anything else of such a name (a link, a FIFO) is never attached and goes to noteSkipped.
std::vector<std::string> FindAttachments(const app::RunContext& run, const std::string& dataFormat,
                                         const platform::SkippedNote& noteSkipped = {});

// Whether a failed mail session left the partner without the mail and may pass when tried again
// later: the server answered with a 4xx reply (a transient refusal: it did not take the mail), or
// it could not be reached (its name not resolved, the connection refused; while only logging on,
// also a time-out). A 5xx reply is final, and any other failure of the sending session may have
// come after the server took the mail. curlCode is libcurl's result, lastReply the server's last
// reply code (0 when none came).
bool MailFailureMayPass(long curlCode, long lastReply, bool loggingOnOnly);

// Mails the run's file(s) of the out folder to the request's address, listing each stage through
// ui.AddMailLine. Failures of the mail session are shown as "Error <n>: <text>". The settings are
// [MAPI] and [MAIL] as the run read them; a group that could not be read shows
// "INIﾌｧｲﾙ読込エラー". A request is refused without a sender address ([MAPI] From), and a user
// name is never sent with its password over a connection without TLS unless [MAPI]
// AllowPlainAuth=1. stopRequested, when it turns true, ends a mail being sent. The outcome is
// "0000", "9100" when stopped, or "9999" with the reason (mayPass by MailFailureMayPass). What the
// listing of the attachments skipped goes to noteSkipped.
Outcome MailTransport(const app::RunContext& run, const MailRequest& request,
                      const app::Checked<MailSettings>& settings, app::OperatorInterface& ui,
                      const std::function<bool()>& stopRequested = {}, const platform::SkippedNote& noteSkipped = {});

}  // namespace edi::transport
