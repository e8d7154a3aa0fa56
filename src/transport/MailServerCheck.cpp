// The mail server's answer to a connection and a log-in, for edi check-config --smtp.
#include "transport/MailServerCheck.h"

#include <curl/curl.h>

#include <string>

#include "db/ConnectString.h"
#include "transport/SmtpSession.h"

namespace edi::transport {

// Makes one connection with the session set-up of SmtpSession, ends it before any mail is given,
// and turns libcurl's result into an Outcome whose text goes through ScrubSecret with the
// password.
Outcome CheckMailServer(const app::MailSettings& settings) {
  if (settings.smtpUrl.empty()) return Outcome::Failure(kResultFailure, "[MAPI] SmtpUrl is empty");
  CurlHandle session;
  CURL* curl = session.get();
  if (!curl) return Outcome::Failure(kResultFailure, "no mail session: " + SessionProblem());
  char error[CURL_ERROR_SIZE] = {};
  CURLcode rc = ConfigureSession(curl, settings, SessionLimits{15, 30});
  if (rc == CURLE_OK) rc = libcurl::EasySetopt(curl, CURLOPT_ERRORBUFFER, error);
  // With this option libcurl stops once it is connected and logged in, so no recipient or message
  // is needed.
  if (rc == CURLE_OK) rc = libcurl::EasySetopt(curl, CURLOPT_CONNECT_ONLY, 1L);
  if (rc == CURLE_OK) rc = libcurl::EasyPerform(curl);
  long reply = 0;
  // Read before the session is closed; it stays 0 when no reply came, and the reason then leaves
  // it out.
  libcurl::EasyGetinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
  session.Close();
  if (rc == CURLE_OK) return Outcome::Success();
  std::string reason = std::string(libcurl::EasyStrerror(rc));
  // The buffer may hold the same words as the standard text, which would give "X: X".
  if (error[0] && reason != error) reason += ": " + std::string(error);
  if (reply > 0) reason += " (server reply " + std::to_string(reply) + ")";
  return Outcome::Failure(kResultFailure, db::ScrubSecret(reason + " at " + settings.smtpUrl, settings.password));
}

}  // namespace edi::transport
