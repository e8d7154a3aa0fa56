#pragma once
// Send method "M": the run's converted file mailed as an attachment over SMTP.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "base/ResultCode.h"

namespace edi::transport {

struct MailRequest {
  std::string centerCode;
  double serial = 0;
  std::string direction;    // "S" (send); "R" passes the check but nothing receives
  std::string dataFormat;   // "C" or "X", exactly
  std::string mailAddress;  // recipient
  ResultCode result;        // out: "0000" or "9999"
};

// The settings read each time the transport runs: [MAPI] ProfileName, Password (SMTP user and
// password; no login when the name is empty), SmtpUrl (smtp://host:port or smtps://...), From
// (sender address), and [MAIL] MAIL-TEXT (the body, "\n" meaning a line break).
struct MailSettings {
  std::string profileName;
  std::string password;
  std::string smtpUrl;
  std::string from;
  std::string mailText;
};
MailSettings ReadMailSettings(const std::string& iniPath);

// MAIL-TEXT with every backslash-n pair replaced by CR LF.
std::string MailBody(const std::string& mailText);
// "EDIデータyyyy/mm/dd hh:mm:ss送信".
std::string MailSubject(const std::tm& now);
// The attachment pattern: serial8 + "_SND_" + padded center + ".CII" (format "C") or
// + "([0-9]{4}).XML" (format "X").
std::string AttachmentPattern(std::int32_t serial, const std::string& centerCode,
                              const std::string& dataFormat);
// Names of the files in folder that the pattern matches (case-insensitive, anywhere in the
// name), sorted by name.
std::vector<std::string> FindAttachments(const std::string& folder, const std::string& pattern);

// Mails the run's file(s) of OutFolder to the request's address, listing each stage through
// state.Ui->AddMailLine. Failures of the mail session are shown as "Error <n>: <text>".
// Returns 0 on success, 9 on failure; request.result becomes "0000" or "9999".
int MailTransport(app::AppState& state, MailRequest& request);

}  // namespace edi::transport
