#pragma once
// A session with the mail server through libcurl: the server, log-in, TLS rule and time limits
// that every session uses (the send and the check of edi check-config --smtp alike, so that the
// check never does what a send would refuse).
#include <curl/curl.h>

#include <functional>

#include "app/Settings.h"
#include "transport/CurlHandle.h"
#include "transport/MailMessage.h"

namespace edi::transport {

struct SessionLimits {
  long connectSeconds = 60;
  long totalSeconds = 600;
};

// Server, log-in and time limits. With a user name the connection must be encrypted (smtps://, or
// STARTTLS on smtp://), so that the password never goes over the wire in the clear, unless
// [MAPI] AllowPlainAuth=1 allows it.
CURLcode ConfigureSession(CURL* curl, const app::MailSettings& settings, const SessionLimits& limits = {});

// What became of a message handed to the server.
struct Delivery {
  CURLcode code = CURLE_OK;
  long lastReply = 0;    // the server's last reply code, 0 when none came
  bool stopped = false;  // stopRequested ended it
};

// Sends the message (read from stream while the connection takes it) from message.from to its
// recipients (to and moreTo) over a session of its own. stopRequested, when it turns true, ends
// the sending.
Delivery DeliverMessage(const app::MailSettings& settings, const MailMessage& message, MimeStream& stream,
                        const std::function<bool()>& stopRequested);

// Whether an address can go into an SMTP command and a header as it is.
bool IsUsableAddress(const std::string& address);

}  // namespace edi::transport
