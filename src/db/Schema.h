#pragma once
// Creating the tables of a new database and loading the demo master data.
#include <string>
#include <string_view>
#include <vector>

#include "db/DbConnection.h"

namespace edi::db {

// The statements of an SQL script: split at semicolons outside quotes and comments, trimmed,
// empty statements and comment-only pieces left out.
std::vector<std::string> SplitSqlScript(std::string_view script);

// Runs every statement of the script in one transaction; on a failure the transaction is rolled
// back and the DbError (naming the failing statement's position) passes on.
void RunSqlScript(DbConnection& db, std::string_view script);

// Creates every table from the schema file of db.Dialect() ("sqlite.sql", "postgresql.sql").
// Fails with DbError, creating nothing, when a table exists already or the dialect has no schema.
void CreateTables(DbConnection& db);

// Loads every demo_*.sql file, in name order, each in one transaction.
void LoadDemoData(DbConnection& db);

// The names of the tables the schema file of the dialect creates, in its order (empty for a
// dialect without a schema).
std::vector<std::string> SchemaTableNames(const std::string& dialect);

}  // namespace edi::db
