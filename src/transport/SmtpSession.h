#pragma once
// A session with the mail server through libcurl: the server, log-in, TLS rule and time limits
// that every session uses (the send and the check of edi check-config --smtp alike, so that the
// check never does what a send would refuse).
#include <curl/curl.h>

#include "app/Settings.h"
#include "transport/CurlHandle.h"

namespace edi::transport {

struct SessionLimits {
  long connectSeconds = 60;
  long totalSeconds = 600;
};

// Server, log-in and time limits. With a user name the connection must be encrypted (smtps://, or
// STARTTLS on smtp://), so that the password never goes over the wire in the clear, unless
// [MAPI] AllowPlainAuth=1 allows it.
CURLcode ConfigureSession(CURL* curl, const app::MailSettings& settings, const SessionLimits& limits = {});

}  // namespace edi::transport
