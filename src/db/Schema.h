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

// Creates every table from the schema file of db.Dialect() ("sqlite.sql", "postgresql.sql") and
// those added since with their indexes ("sqlite_additions.sql", ...), in one transaction. Fails
// with DbError, creating nothing, when a table exists already or the dialect has no schema.
void CreateTables(DbConnection& db);

// Adds to an existing database the tables and indexes of the additions file that it does not hold
// yet, leaving every table and row it holds as it is; returns the names of those it created (none
// when it was up to date). Throws DbError (creating nothing) when it cannot, e.g. when the tables of
// the first version are not there.
std::vector<std::string> UpgradeTables(DbConnection& db);

// Loads every demo_*.sql file, in name order, each in one transaction.
void LoadDemoData(DbConnection& db);

// The names of the tables the schema files of the dialect create (the first version's, then the
// additions), in their order (empty for a dialect without a schema).
std::vector<std::string> SchemaTableNames(const std::string& dialect);

}  // namespace edi::db
