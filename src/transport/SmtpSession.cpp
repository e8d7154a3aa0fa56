// The libcurl session settings shared by the mail transport and the mail server check.
#include "transport/SmtpSession.h"

namespace edi::transport {

CURLcode ConfigureSession(CURL* curl, const app::MailSettings& settings, const SessionLimits& limits) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
  };
  set(CURLOPT_URL, settings.smtpUrl.c_str());
  set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
  set(CURLOPT_TIMEOUT, limits.totalSeconds);
  const bool needsTls = !settings.profileName.empty() && !settings.allowPlainAuth;
  set(CURLOPT_USE_SSL, static_cast<long>(needsTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!settings.profileName.empty()) {
    set(CURLOPT_USERNAME, settings.profileName.c_str());
    set(CURLOPT_PASSWORD, settings.password.c_str());
  }
  return rc;
}

}  // namespace edi::transport
