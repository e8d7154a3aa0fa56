// The scrubbing of secrets from texts.
#include "db/ConnectString.h"

namespace edi::db {

std::string ScrubSecret(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (auto pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + 3)) {
    text.replace(pos, secret.size(), "***");
  }
  return text;
}

}  // namespace edi::db
