#pragma once
// The ODBC connect string of the log-in values, and the scrubbing of secrets from texts.
#include <string>

#include "db/DbConnection.h"

namespace edi::db {

// "DSN=" + data source + ";UID=" + user + ";PWD=" + password + ";" of the values as given. A value
// holding ';', '{' or '}' (or starting or ending with a blank) is written as {value} with every
// '}' doubled, the ODBC quoting, so a value can never add a keyword of its own.
std::string BuildConnectString(const LoginValues& login);

// text with every occurrence of the secret replaced by "***" (nothing when the secret is empty).
std::string ScrubSecret(std::string text, const std::string& secret);

}  // namespace edi::db
