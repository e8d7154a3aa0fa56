// The mail server's answer to a connection and a log-in, for edi check-config --smtp.
#include "transport/MailServerCheck.h"

#include <curl/curl.h>

#include <string>

#include "db/ConnectString.h"

namespace edi::transport {

Outcome CheckMailServer(const app::MailSettings& settings) {
  if (settings.smtpUrl.empty()) return Outcome::Failure(kResultFailure, "[MAPI] SmtpUrl is empty");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  if (!curl) return Outcome::Failure(kResultFailure, "no mail session");
  char error[CURL_ERROR_SIZE] = {};
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, settings.smtpUrl.c_str());
  set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, 15L);
  set(CURLOPT_TIMEOUT, 30L);
  set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  set(CURLOPT_ERRORBUFFER, error);
  if (!settings.profileName.empty()) {
    set(CURLOPT_USERNAME, settings.profileName.c_str());
    set(CURLOPT_PASSWORD, settings.password.c_str());
  }
  set(CURLOPT_CONNECT_ONLY, 1L);
  if (rc == CURLE_OK) rc = curl_easy_perform(curl);
  long reply = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
  curl_easy_cleanup(curl);
  if (rc == CURLE_OK) return Outcome::Success();
  std::string reason = std::string(curl_easy_strerror(rc));
  if (error[0] && reason != error) reason += ": " + std::string(error);
  if (reply > 0) reason += " (server reply " + std::to_string(reply) + ")";
  return Outcome::Failure(kResultFailure, db::ScrubSecret(reason + " at " + settings.smtpUrl, settings.password));
}

}  // namespace edi::transport
