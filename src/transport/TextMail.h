#pragma once
// A plain mail without attachments from the [MAPI] sender over the [MAPI] server, to one or more
// recipients: the alert after a batch.
#include <string>
#include <vector>

#include "app/Settings.h"
#include "base/Outcome.h"

namespace edi::transport {

// Sends the mail; the outcome's reason names the failure (never the password). Fails without
// a sender, a server or a usable recipient.
Outcome SendTextMail(const app::MailSettings& settings, const std::vector<std::string>& recipients,
                     const std::string& subject, const std::string& body);

}  // namespace edi::transport
