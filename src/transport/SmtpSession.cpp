// The libcurl session settings shared by the mail transport and the mail server check.
#include "transport/SmtpSession.h"

namespace edi::transport {

// Sets up a libcurl mail session and sends one message over it. DeliverMessage applies
// ConfigureSession first, adds the envelope and callbacks, then runs the transfer. During it
// libcurl pulls the message through ReadUpload and polls StopWhenAsked, which share one Upload on
// DeliverMessage's stack.
CURLcode ConfigureSession(CURL* curl, const app::MailSettings& settings, const SessionLimits& limits) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    // After the first option that fails, the rest are skipped, so rc keeps the first error.
    if (rc == CURLE_OK) rc = libcurl::EasySetopt(curl, option, value);
  };
  set(CURLOPT_URL, settings.smtpUrl.c_str());
  set(CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
  set(CURLOPT_TIMEOUT, limits.totalSeconds);
  // CURLUSESSL_ALL fails the session when TLS cannot be had; CURLUSESSL_TRY carries on
  // unencrypted.
  const bool needsTls = !settings.profileName.empty() && !settings.allowPlainAuth;
  set(CURLOPT_USE_SSL, static_cast<long>(needsTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  if (!settings.profileName.empty()) {
    set(CURLOPT_USERNAME, settings.profileName.c_str());
    set(CURLOPT_PASSWORD, settings.password.c_str());
  }
  return rc;
}

namespace {

// What the send session reads the message from, and whether the run is to stop.
struct Upload {
  MimeStream* stream;
  const std::function<bool()>* stopRequested;
  bool stopped = false;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  std::size_t n = upload->stream->Read(buffer, size * count);
  // To libcurl 0 bytes means the end of the message, so a stream error must abort or a cut-off
  // message would go out as complete.
  if (n == 0 && upload->stream->Error()) return CURL_READFUNC_ABORT;
  return n;
}

int StopWhenAsked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* upload = static_cast<Upload*>(user);
  // Once set, stopped stays set; the nonzero return makes libcurl abort the transfer.
  if (*upload->stopRequested && (*upload->stopRequested)()) upload->stopped = true;
  return upload->stopped ? 1 : 0;
}

}  // namespace

Delivery DeliverMessage(const app::MailSettings& settings, const MailMessage& message, MimeStream& stream,
                        const std::function<bool()>& stopRequested) {
  Delivery delivery;
  CurlHandle curl;
  if (!curl.get()) return {CURLE_FAILED_INIT, 0, false};
  Upload upload{&stream, &stopRequested};
  std::string sender = "<" + message.from + ">";
  curl_slist* recipients = libcurl::SlistAppend(nullptr, ("<" + message.to + ">").c_str());
  for (const std::string& more : message.moreTo)
    recipients = libcurl::SlistAppend(recipients, ("<" + more + ">").c_str());
  CURLcode rc = ConfigureSession(curl.get(), settings);
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = libcurl::EasySetopt(curl.get(), option, value);
  };
  set(CURLOPT_MAIL_FROM, sender.c_str());
  set(CURLOPT_MAIL_RCPT, recipients);
  set(CURLOPT_UPLOAD, 1L);
  set(CURLOPT_READFUNCTION, &ReadUpload);
  set(CURLOPT_READDATA, &upload);
  set(CURLOPT_XFERINFOFUNCTION, &StopWhenAsked);
  set(CURLOPT_XFERINFODATA, &upload);
  set(CURLOPT_NOPROGRESS, 0L);
  if (rc == CURLE_OK) rc = libcurl::EasyPerform(curl.get());
  long reply = 0;
  // Read after a failed transfer too, so a refusal such as 550 reaches the caller.
  delivery.lastReply = libcurl::EasyGetinfo(curl.get(), CURLINFO_RESPONSE_CODE, &reply) == CURLE_OK ? reply : 0;
  // libcurl does not copy the recipient list, so it must outlive the transfer.
  libcurl::SlistFreeAll(recipients);
  delivery.code = rc;
  delivery.stopped = upload.stopped;
  return delivery;
}

bool IsUsableAddress(const std::string& address) {
  for (unsigned char c : address) {
    // A line break would end the SMTP command or header early, and angle brackets would clash with
    // those DeliverMessage adds.
    if (c < 0x20 || c == 0x7F || c == '<' || c == '>') return false;
  }
  return true;
}

}  // namespace edi::transport
