#pragma once
// Whether the mail server of the settings answers: connect and log in as a send would, then
// leave without sending anything.
#include "app/Settings.h"
#include "base/Outcome.h"

namespace edi::transport {

// "0000", or "9999" with the reason (curl's error text and the server's last reply; never the
// password).
Outcome CheckMailServer(const app::MailSettings& settings);

}  // namespace edi::transport
