#pragma once
// Send method "M": the run's converted file mailed as an attachment over SMTP.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "app/OperatorInterface.h"
#include "app/RunContext.h"
#include "app/Settings.h"
#include "base/Outcome.h"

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
// Names of the files in folder that the pattern matches (case-insensitive, anywhere in the
// name), sorted by name.
std::vector<std::string> FindAttachments(const std::string& folder, const std::string& pattern);

// Mails the run's file(s) of the out folder to the request's address, listing each stage through
// ui.AddMailLine. Failures of the mail session are shown as "Error <n>: <text>". The settings are
// [MAPI] and [MAIL] as the run read them; a group that could not be read shows
// "INIﾌｧｲﾙ読込エラー". The outcome is "0000" or "9999" with the reason.
Outcome MailTransport(const app::RunContext& run, const MailRequest& request,
                      const app::Checked<MailSettings>& settings, app::OperatorInterface& ui);

}  // namespace edi::transport
