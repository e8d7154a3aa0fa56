#pragma once
// The one database connection of the program and the routines every query goes through.
//
// Every statement is SQL text with "?" placeholders; every outside value is a bound parameter.
// The text of the last statement is kept in SqlText() for error reports. Texts going in and coming
// out are UTF-8, whatever the driver.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace edi::db {

// A statement or connection failure. Its text never holds the password.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  DbError(const std::string& what, std::string sqlState) : std::runtime_error(what), sqlState_(std::move(sqlState)) {}
  // The five-character SQLSTATE of the driver's first diagnostic; empty when there was none.
  const std::string& SqlState() const { return sqlState_; }
  // True for a violated unique or primary key.
  bool IsUniqueViolation() const { return uniqueViolation_; }
  void MarkUniqueViolation() { uniqueViolation_ = true; }
  // True when another writer held the database (SQLite's "database is locked" once its wait ran
  // out, PostgreSQL's serialization failure, deadlock or unavailable lock): trying again later
  // may succeed.
  bool IsBusy() const { return busy_; }
  void MarkBusy() { busy_ = true; }

 private:
  std::string sqlState_;
  bool uniqueViolation_ = false;
  bool busy_ = false;
};

// A bound parameter value.
using DbValue = std::variant<std::monostate, std::int64_t, double, std::string>;

struct LoginValues {
  std::string dataSource;  // ODBC data source name
  std::string userId;
  std::string password;
};

class ResultSet;

inline constexpr int kSqliteBusyWaitMilliseconds = 60000;

// Whether connecting may make the database: the SQLite driver creates an empty database for a
// file that is not there, which only the command that creates the tables (and the tests' own
// databases) may ask for.
enum class DatabaseFile { kMustExist, kMayBeCreated };

class DbConnection {
 public:
  // Opens the connection to the data source with the user and password (SQLConnect: no prompt,
  // and no connect string, so no value can add keywords of its own whatever it holds), a log-in
  // time-out of 120 s and a statement time-out of 300 s; the environment is named after
  // machineName. The values are used trimmed of surrounding blanks. An empty data source name
  // fails (the driver manager would otherwise pick a data source of its own). Throws DbError on
  // any failure.
  //
  // ODBC has no named environment: the machine name is kept on the connection (MachineName()) and,
  // on PostgreSQL, given to the server as the session's application_name.
  //
  // On SQLite a statement that meets a database locked by another writer waits for it up to
  // kSqliteBusyWaitMilliseconds, whatever the data source's own Timeout says. Unless file says
  // the database may be created, a data source of the SQLite driver whose Database file is not
  // there fails with the file named, and the connection goes with the driver's NoCreat option
  // (SQLDriverConnect with the data source's name and NoCreat only: that driver takes no user
  // or password), so that nothing creates it meanwhile either.
  static std::unique_ptr<DbConnection> Open(const LoginValues& login, const std::string& machineName,
                                            DatabaseFile file = DatabaseFile::kMustExist);

  virtual ~DbConnection() = default;

  // Runs a query and returns its rows, positioned on the first. Sets LastQueryStatus to "9" when
  // the result is empty and "0" otherwise. Throws DbError.
  virtual ResultSet OpenReadOnly(const std::string& sql, const std::vector<DbValue>& params = {}) = 0;

  // The same through a statement prepared once on this connection for the text and executed
  // again with the new parameters every time, for a query that runs often. While a result set of
  // the prepared statement is still open, the query runs on a statement of its own.
  virtual ResultSet OpenPrepared(const std::string& sql, const std::vector<DbValue>& params = {}) = 0;

  // Runs a statement without rows; returns the number of rows it changed. Throws DbError.
  virtual std::int64_t ExecuteSql(const std::string& sql, const std::vector<DbValue>& params = {}) = 0;

  virtual void BeginTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  // 区分名称 of 区分マスタ for (区分, 区分ｺｰﾄﾞ); the empty text when not found or on any failure.
  virtual std::string LookupCategoryName(const std::string& category, const std::string& code) = 0;

  // "sqlite" or "postgresql": the few places where the two dialects differ ask this.
  virtual std::string Dialect() const = 0;

  const std::string& SqlText() const { return sqlText_; }
  const std::string& LastQueryStatus() const { return lastQueryStatus_; }
  const std::string& MachineName() const { return machineName_; }

 protected:
  std::string sqlText_;
  std::string lastQueryStatus_ = "0";
  std::string machineName_;
};

// Rows of one query, read forward. Column values are UTF-8 texts or null. Rows are fetched from the
// driver one at a time; with their default settings both drivers hold the statement's whole result
// on the client, so a statement should ask for the rows it needs (History reads MAX(通番), never
// the whole table).
class ResultSet {
 public:
  class Impl;
  ResultSet();
  explicit ResultSet(std::unique_ptr<Impl> impl);
  ResultSet(ResultSet&&) noexcept;
  ResultSet& operator=(ResultSet&&) noexcept;
  ~ResultSet();

  bool AtEnd() const;
  void MoveNext();  // throws DbError
  // The value of a column of the current row by name; nullopt for null. The exact spelling is
  // looked for first, then a match ignoring the case of ASCII letters (PostgreSQL folds unquoted
  // names such as BPID to lower case). Throws DbError for an unknown column or when at the end.
  std::optional<std::string> Get(const std::string& column) const;
  // Column names in statement order.
  const std::vector<std::string>& Columns() const;
  void Close();

 private:
  std::unique_ptr<Impl> impl_;
};

// The value, or the default when it is null.
template <typename T>
T NullDefault(const std::optional<T>& value, const T& fallback) {
  return value ? *value : fallback;
}

}  // namespace edi::db
