#pragma once
// The scrubbing of secrets from texts (the log-in values themselves go to the driver through
// SQLConnect, never inside a connect string: DbConnection::Open).
#include <string>

#include "db/DbConnection.h"

namespace edi::db {

// text with every occurrence of the secret replaced by "***" (nothing when the secret is empty).
std::string ScrubSecret(std::string text, const std::string& secret);

}  // namespace edi::db
