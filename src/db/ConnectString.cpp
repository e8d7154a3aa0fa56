// The connect string of the log-in values, in ODBC quoting, and the scrubbing of secrets.
#include "db/ConnectString.h"

namespace edi::db {

namespace {

std::string QuoteValue(const std::string& value) {
  bool plain = value.find_first_of(";{}") == std::string::npos &&
               (value.empty() || (value.front() != ' ' && value.back() != ' '));
  if (plain) return value;
  std::string quoted = "{";
  for (char c : value) {
    quoted.push_back(c);
    if (c == '}') quoted.push_back('}');
  }
  quoted.push_back('}');
  return quoted;
}

}  // namespace

std::string BuildConnectString(const LoginValues& login) {
  return "DSN=" + QuoteValue(login.dataSource) + ";UID=" + QuoteValue(login.userId) +
         ";PWD=" + QuoteValue(login.password) + ";";
}

std::string ScrubSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3)) {
    text.replace(pos, secret.size(), "***");
  }
  return text;
}

}  // namespace edi::db
