#pragma once
// The operator master FL0003担当者マスタ: looking an operator up and storing a new password.
#include <optional>
#include <string>

#include "db/DbConnection.h"
#include "signon/PasswordHash.h"

namespace edi::signon {

struct OperatorRecord {
  std::string code;           // trimmed
  std::string name;           // trimmed
  SecretText storedPassword;  // trimmed; a hash or, in old rows, the password itself
};

// The row of the trimmed code, or nullopt when there is none. Throws db::DbError.
std::optional<OperatorRecord> LookupOperator(db::DbConnection& db, const std::string& code);

// Stores the value as the operator's password inside a transaction; on any failure (including no
// row for the code) the transaction is rolled back and db::DbError thrown.
void SaveOperatorPassword(db::DbConnection& db, const std::string& code, const std::string& storedValue);

}  // namespace edi::signon
