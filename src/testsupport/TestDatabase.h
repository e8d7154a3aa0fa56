#pragma once
// Fresh databases with every table, on the real ODBC drivers, for the tests of every area.
//
// SQLite is always there (a file in a private temporary folder); PostgreSQL when the test command
// has started a cluster and exported EDI_TEST_PG_HOST/PORT/USER/PASSWORD. Each database gets its
// own data source in a private odbc.ini that this process's $ODBCINI points at, so start-up code
// can be tested with the log-in values alone.
//
//   class MyTest : public testing::TestWithParam<edi::test::Backend> {};
//   INSTANTIATE_TEST_SUITE_P(Db, MyTest, testing::ValuesIn(edi::test::AvailableBackends()),
//                            edi::test::BackendParamName());
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "db/DbConnection.h"

namespace edi::test {

enum class Backend { Sqlite, Postgres };

// Sqlite always; Postgres when EDI_TEST_PG_PORT is set and the server answers (or when
// EDI_TEST_PG_REQUIRED=1, so that an unreachable server fails the tests instead of hiding them).
std::vector<Backend> AvailableBackends();
std::string BackendName(Backend backend);  // "Sqlite", "Postgres"

// How a backend is printed where a test names its parameter.
inline void PrintTo(Backend backend, std::ostream* out) { *out << BackendName(backend); }

// Names the instances of a parameterised test after their backend.
struct BackendParamName {
  std::string operator()(const testing::TestParamInfo<Backend>& info) const { return BackendName(info.param); }
};

// A data source of the SQLite driver for the given file (which need not be there), in the odbc.ini
// of the test process; returns its name.
std::string AddSqliteDataSource(const std::string& file);

class TestDatabase {
 public:
  // A fresh empty database with all tables. Throws std::runtime_error when it cannot be made.
  static std::unique_ptr<TestDatabase> Create(Backend backend);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Backend backend() const { return backend_; }
  // Data source name, user and password of this database.
  db::LoginValues Login() const { return login_; }
  // The open connection of the test.
  db::DbConnection& Db() { return *db_; }
  // A further connection of its own (for tests with several writers).
  std::unique_ptr<db::DbConnection> OpenConnection() const;
  // A further connection that keeps every other connection from reading the table (and from
  // writing it) until the connection is closed (PostgreSQL: the table; SQLite: the whole database).
  std::unique_ptr<db::DbConnection> LockAgainstReaders(const std::string& table) const;
  // Loads the demo master data and format definitions (every demo_*.sql).
  void LoadDemoData();
  // Runs one statement or a script of statements separated by ';' on Db(), outside any
  // transaction of its own.
  void Exec(const std::string& sql);
  // Appends a section [動作環境] with USERID, PASSWD and DBSTRING of this database to the given
  // EDI.ini, in Shift-JIS with CR LF line ends.
  void WriteLoginSection(const std::string& iniPath) const;

 private:
  TestDatabase() = default;

  Backend backend_ = Backend::Sqlite;
  db::LoginValues login_;
  std::string pgDatabaseName_;
  std::unique_ptr<db::DbConnection> admin_;  // Postgres: the maintenance connection
  std::unique_ptr<db::DbConnection> db_;
};

}  // namespace edi::test
