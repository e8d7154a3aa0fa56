#pragma once
// A real mail server on loopback for the tests: tests/data/run/smtp_sink.py (aiosmtpd) writing
// every message it receives into a folder, stopped when this object goes.
#include <sys/types.h>

#include <string>
#include <vector>

namespace edi::test {

class SmtpSink {
 public:
  // extraArgs: e.g. {"--user", "u", "--password", "p"}, {"--refuse-login"}, {"--tempfail", "2"}.
  // Throws std::runtime_error when the server does not start.
  explicit SmtpSink(const std::string& folder, const std::vector<std::string>& extraArgs = {});
  ~SmtpSink();
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const { return port_; }
  std::string Url() const { return "smtp://127.0.0.1:" + std::to_string(port_); }
  // The received messages (.eml files), in arrival order.
  std::vector<std::string> Messages() const;

 private:
  std::string folder_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

// Parses a received message with Python's own mail parser into outFolder (subject.txt, body.txt,
// attachments/<name>). Returns false when the parser failed.
bool ParseMail(const std::string& eml, const std::string& outFolder);

}  // namespace edi::test
