// DbConnection on the ODBC C API.
//
// Texts cross the driver boundary as UTF-8 bytes through the narrow interface (SQL_C_CHAR), the
// one path that works on both drivers:
// - the SQLite driver has no wide interface; the driver manager would map wide calls to it by
//   keeping only the low byte of every UTF-16 unit, so Japanese names would be destroyed. Its
//   narrow interface hands UTF-8 to SQLite unchanged.
// - psqlODBC's Unicode driver passes narrow texts through in the session's client encoding, which
//   it derives from the process locale (EUC_JP under ja_JP.eucJP, for example). Every PostgreSQL
//   session is therefore switched to UTF8 right after connecting, whatever the locale.
#include "db/DbConnection.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "base/Text.h"
#include "db/ConnectString.h"
#include "db/DataSourceInfo.h"

namespace edi::db {
namespace {

constexpr SQLULEN kLoginTimeoutSeconds = 120;
constexpr SQLULEN kQueryTimeoutSeconds = 300;

SQLCHAR* Narrow(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

// A log-in value SQLConnect can take (its lengths are 16-bit).
bool Fits(const std::string& value) { return value.size() <= 32767; }

std::string CheckedUtf8(const std::string& text, const char* what) {
  if (!IsValidUtf8(text)) throw DbError(std::string(what) + " is not valid UTF-8");
  return text;
}

// One ODBC handle, freed with its owner.
class Handle {
 public:
  Handle() = default;
  Handle(SQLSMALLINT type, SQLHANDLE parent, const char* what) : type_(type) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle_))) {
      handle_ = SQL_NULL_HANDLE;
      throw DbError(std::string("cannot allocate an ODBC ") + what + " handle");
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept { *this = std::move(other); }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Free();
      type_ = other.type_;
      handle_ = other.handle_;
      other.handle_ = SQL_NULL_HANDLE;
    }
    return *this;
  }
  ~Handle() { Free(); }
  SQLHANDLE get() const { return handle_; }
  SQLSMALLINT type() const { return type_; }

 private:
  void Free() {
    if (handle_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, handle_);
    handle_ = SQL_NULL_HANDLE;
  }

  SQLSMALLINT type_ = 0;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
};

// PostgreSQL reports a key violation as SQLSTATE 23505; the SQLite driver as HY000 with SQLite's
// own message (result code 19).
bool IsUniqueViolation(const std::string& state, const std::string& message) {
  return state == "23505" || message.find("UNIQUE constraint failed") != std::string::npos ||
         message.find("PRIMARY KEY must be unique") != std::string::npos;
}

// Another writer held the database: SQLite's SQLITE_BUSY and SQLITE_LOCKED (after the busy wait);
// PostgreSQL's serialization failure, deadlock and unavailable lock.
bool IsBusy(const std::string& state, const std::string& message) {
  return state == "40001" || state == "40P01" || state == "55P03" ||
         message.find("database is locked") != std::string::npos ||
         message.find("database table is locked") != std::string::npos;
}

// The driver's diagnostics of a handle as one DbError, the secret scrubbed from the text.
DbError MakeError(const std::string& context, const Handle& handle, const std::string& secret) {
  std::string text = context;
  std::string firstState;
  bool unique = false;
  bool busy = false;
  for (SQLSMALLINT record = 1; record <= 10; ++record) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[2048] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(handle.type(), handle.get(), record, state, &native, message,
                                 static_cast<SQLSMALLINT>(sizeof(message)), &length);
    if (!SQL_SUCCEEDED(rc)) break;
    std::string stateText(reinterpret_cast<char*>(state));
    std::size_t bytes = std::min<std::size_t>(std::max<SQLSMALLINT>(length, 0), sizeof(message) - 1);
    std::string messageText(reinterpret_cast<char*>(message), bytes);
    while (!messageText.empty() && (messageText.back() == '\n' || messageText.back() == '\r')) messageText.pop_back();
    if (firstState.empty()) firstState = stateText;
    if (IsUniqueViolation(stateText, messageText)) unique = true;
    if (IsBusy(stateText, messageText)) busy = true;
    text += (record == 1 ? ": [" : "; [") + stateText + "] " + messageText;
  }
  DbError error(ScrubSecret(text, secret), firstState);
  if (unique) error.MarkUniqueViolation();
  if (busy) error.MarkBusy();
  return error;
}

// The environment and connection handles; statements hold a share so that the connection is
// freed only after its last result set.
struct Session {
  Handle environment;
  Handle connection;
  std::string secret;  // the password, kept only to scrub it from error texts
  bool connected = false;

  ~Session() {
    if (connected) SQLDisconnect(connection.get());
  }

  void Check(SQLRETURN rc, const std::string& context) const {
    if (!SQL_SUCCEEDED(rc)) throw MakeError(context, connection, secret);
  }
};

// One statement with its bound parameter buffers: executed directly, or prepared once and
// executed again with new parameters (reusable between its result sets).
class Statement {
 public:
  // Executes sql directly.
  Statement(std::shared_ptr<Session> session, const std::string& sql, const std::vector<DbValue>& params)
      : Statement(std::move(session)) {
    Bind(params);
    std::string text = CheckedUtf8(sql, "the statement");
    Finish(SQLExecDirect(handle_.get(), Narrow(text), static_cast<SQLINTEGER>(text.size())));
  }

  // Prepares sql for Execute.
  Statement(std::shared_ptr<Session> session, const std::string& sql) : Statement(std::move(session)) {
    std::string text = CheckedUtf8(sql, "the statement");
    Check(SQLPrepare(handle_.get(), Narrow(text), static_cast<SQLINTEGER>(text.size())),
          "cannot prepare the statement");
    prepared_ = true;
  }

  // Runs the prepared statement with new parameters.
  void Execute(const std::vector<DbValue>& params) {
    Bind(params);
    Finish(SQLExecute(handle_.get()));
  }

  SQLHSTMT get() const { return handle_.get(); }
  bool NoRows() const { return noRows_; }
  bool Prepared() const { return prepared_; }
  // A prepared statement's rows are being read.
  bool InUse() const { return inUse_; }
  void SetInUse(bool inUse) { inUse_ = inUse; }
  // Ends the reading of the rows, so that the prepared statement can run again.
  void CloseCursor() {
    SQLFreeStmt(handle_.get(), SQL_CLOSE);
    SQLFreeStmt(handle_.get(), SQL_RESET_PARAMS);
  }

  void Check(SQLRETURN rc, const std::string& context) const {
    if (!SQL_SUCCEEDED(rc)) throw MakeError(context, handle_, session_->secret);
  }

 private:
  explicit Statement(std::shared_ptr<Session> session)
      : session_(std::move(session)), handle_(SQL_HANDLE_STMT, session_->connection.get(), "statement") {
    SQLSetStmtAttr(handle_.get(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(kQueryTimeoutSeconds), 0);
  }

  void Finish(SQLRETURN rc) {
    noRows_ = rc == SQL_NO_DATA;
    if (!noRows_) Check(rc, "statement failed");
  }

  void Bind(const std::vector<DbValue>& params) {
    texts_.resize(params.size());
    numbers_.resize(params.size());
    reals_.resize(params.size());
    indicators_.resize(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      auto number = static_cast<SQLUSMALLINT>(i + 1);
      SQLRETURN rc;
      if (auto* text = std::get_if<std::string>(&params[i])) {
        texts_[i] = CheckedUtf8(*text, ("parameter " + std::to_string(i + 1)).c_str());
        indicators_[i] = static_cast<SQLLEN>(texts_[i].size());
        SQLULEN size = std::max<SQLULEN>(texts_[i].size(), 1);
        rc = SQLBindParameter(handle_.get(), number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, size, 0,
                              Narrow(texts_[i]), indicators_[i], &indicators_[i]);
      } else if (auto* integer = std::get_if<std::int64_t>(&params[i])) {
        numbers_[i] = *integer;
        indicators_[i] = 0;
        rc = SQLBindParameter(handle_.get(), number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &numbers_[i], 0,
                              &indicators_[i]);
      } else if (auto* real = std::get_if<double>(&params[i])) {
        reals_[i] = *real;
        indicators_[i] = 0;
        rc = SQLBindParameter(handle_.get(), number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &reals_[i], 0,
                              &indicators_[i]);
      } else {
        indicators_[i] = SQL_NULL_DATA;
        rc = SQLBindParameter(handle_.get(), number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0,
                              &indicators_[i]);
      }
      Check(rc, "cannot bind parameter " + std::to_string(i + 1));
    }
  }

  std::shared_ptr<Session> session_;
  Handle handle_;
  std::vector<std::string> texts_;
  std::vector<std::int64_t> numbers_;
  std::vector<double> reals_;
  std::vector<SQLLEN> indicators_;
  bool noRows_ = false;
  bool prepared_ = false;
  bool inUse_ = false;
};

bool EqualIgnoringAsciiCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

// The rows of one statement, fetched from the driver one at a time. A prepared statement is
// handed back for its next run when the rows are closed.
class ResultSet::Impl {
 public:
  explicit Impl(std::shared_ptr<Statement> statement) : statement_(std::move(statement)) {
    if (statement_->Prepared()) statement_->SetInUse(true);
    SQLSMALLINT count = 0;
    if (!statement_->NoRows())
      statement_->Check(SQLNumResultCols(statement_->get(), &count), "cannot read the columns");
    if (count == 0) throw DbError("the statement returns no rows");
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
      SQLCHAR name[1024] = {};
      SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      statement_->Check(SQLDescribeCol(statement_->get(), i, name, static_cast<SQLSMALLINT>(sizeof(name)), &length,
                                       &type, &size, &digits, &nullable),
                        "cannot read the column names");
      std::size_t bytes = std::min<std::size_t>(std::max<SQLSMALLINT>(length, 0), sizeof(name) - 1);
      columns_.emplace_back(reinterpret_cast<char*>(name), bytes);
    }
    Fetch();
  }

  bool AtEnd() const { return !statement_ || atEnd_; }

  void Fetch() {
    if (AtEnd()) throw DbError("the result set is at its end");
    SQLRETURN rc = SQLFetch(statement_->get());
    if (rc == SQL_NO_DATA) {
      atEnd_ = true;
      values_.clear();
      return;
    }
    statement_->Check(rc, "cannot fetch a row");
    values_.clear();
    for (SQLUSMALLINT i = 1; i <= columns_.size(); ++i) values_.push_back(ReadColumn(i));
  }

  std::optional<std::string> Get(const std::string& column) const {
    if (AtEnd()) throw DbError("no current row to read column " + column + " from");
    auto found = std::find(columns_.begin(), columns_.end(), column);
    if (found == columns_.end()) {
      found = std::find_if(columns_.begin(), columns_.end(),
                           [&](const std::string& c) { return EqualIgnoringAsciiCase(c, column); });
    }
    if (found == columns_.end()) throw DbError("no column named " + column);
    return values_[static_cast<std::size_t>(found - columns_.begin())];
  }

  const std::vector<std::string>& Columns() const { return columns_; }

  ~Impl() { Close(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  void Close() {
    if (statement_ && statement_->Prepared()) {
      statement_->CloseCursor();
      statement_->SetInUse(false);
    }
    statement_.reset();
    values_.clear();
  }

 private:
  std::optional<std::string> ReadColumn(SQLUSMALLINT column) {
    std::string value;
    char buffer[8192];
    constexpr SQLLEN kBytes = sizeof(buffer);
    for (;;) {
      SQLLEN indicator = 0;
      SQLRETURN rc = SQLGetData(statement_->get(), column, SQL_C_CHAR, buffer, kBytes, &indicator);
      if (rc == SQL_NO_DATA) break;
      statement_->Check(rc, "cannot read column " + columns_[column - 1]);
      if (indicator == SQL_NULL_DATA) return std::nullopt;
      // A longer value comes in pieces, each cut one byte short for the terminating NUL.
      bool truncated = indicator == SQL_NO_TOTAL || indicator > kBytes - 1;
      std::size_t bytes = truncated ? sizeof(buffer) - 1 : static_cast<std::size_t>(indicator);
      value.append(buffer, bytes);
      if (!truncated) break;
    }
    return value;
  }

  std::shared_ptr<Statement> statement_;
  std::vector<std::string> columns_;
  std::vector<std::optional<std::string>> values_;
  bool atEnd_ = false;
};

ResultSet::ResultSet() = default;
ResultSet::ResultSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ResultSet::ResultSet(ResultSet&&) noexcept = default;
ResultSet& ResultSet::operator=(ResultSet&&) noexcept = default;
ResultSet::~ResultSet() = default;

bool ResultSet::AtEnd() const { return !impl_ || impl_->AtEnd(); }

void ResultSet::MoveNext() {
  if (!impl_) throw DbError("the result set is closed");
  impl_->Fetch();
}

std::optional<std::string> ResultSet::Get(const std::string& column) const {
  if (!impl_) throw DbError("the result set is closed");
  return impl_->Get(column);
}

const std::vector<std::string>& ResultSet::Columns() const {
  static const std::vector<std::string> none;
  return impl_ ? impl_->Columns() : none;
}

void ResultSet::Close() {
  if (impl_) impl_->Close();
}

namespace {

class OdbcConnection final : public DbConnection {
 public:
  OdbcConnection(const LoginValues& given, const std::string& machineName, DatabaseFile file) {
    LoginValues login{TrimBlanks(given.dataSource), TrimBlanks(given.userId), TrimBlanks(given.password)};
    machineName_ = machineName;
    // unixODBC would take an empty name for the first data source of odbc.ini: an empty or
    // missing DBSTRING must fail as a wrong name does.
    if (login.dataSource.empty()) throw DbError("no data source name given");
    session_ = std::make_shared<Session>();
    session_->secret = login.password;
    session_->environment = Handle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, "environment");
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(session_->environment.get(), SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
      throw DbError("cannot select ODBC version 3");
    }
    session_->connection = Handle(SQL_HANDLE_DBC, session_->environment.get(), "connection");
    session_->Check(SQLSetConnectAttr(session_->connection.get(), SQL_ATTR_LOGIN_TIMEOUT,
                                      reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0),
                    "cannot set the log-in time-out");

    const DataSourceInfo source = DescribeDataSource(login.dataSource);
    SQLRETURN rc = source.IsSqlite() && file == DatabaseFile::kMustExist ? ConnectToExistingSqliteFile(login, source)
                                                                         : ConnectWithLogin(login);
    if (!SQL_SUCCEEDED(rc)) {
      throw MakeError("cannot connect to data source '" + login.dataSource + "'", session_->connection, login.password);
    }
    session_->connected = true;
    dialect_ = ReadDialect();
    if (dialect_ == "postgresql") PrepareSession();
    if (dialect_ == "sqlite") WaitWhileLocked();
  }

  ResultSet OpenReadOnly(const std::string& sql, const std::vector<DbValue>& params) override {
    sqlText_ = sql;
    auto rows = std::make_unique<ResultSet::Impl>(std::make_unique<Statement>(session_, sql, params));
    lastQueryStatus_ = rows->AtEnd() ? "9" : "0";
    return ResultSet(std::move(rows));
  }

  ResultSet OpenPrepared(const std::string& sql, const std::vector<DbValue>& params) override {
    sqlText_ = sql;
    std::shared_ptr<Statement>& cached = prepared_[sql];
    std::shared_ptr<Statement> statement = cached;
    if (!statement || statement->InUse()) {
      statement = std::make_shared<Statement>(session_, sql);
      if (!cached) cached = statement;
    }
    std::unique_ptr<ResultSet::Impl> rows;
    try {
      statement->Execute(params);
      rows = std::make_unique<ResultSet::Impl>(statement);
    } catch (...) {
      // Prepared afresh next time.
      if (prepared_[sql] == statement) prepared_.erase(sql);
      throw;
    }
    lastQueryStatus_ = rows->AtEnd() ? "9" : "0";
    return ResultSet(std::move(rows));
  }

  std::int64_t ExecuteSql(const std::string& sql, const std::vector<DbValue>& params) override {
    sqlText_ = sql;
    Statement statement(session_, sql, params);
    if (statement.NoRows()) return 0;
    SQLLEN count = 0;
    statement.Check(SQLRowCount(statement.get(), &count), "cannot read the row count");
    return count < 0 ? 0 : count;
  }

  void BeginTransaction() override {
    if (inTransaction_) throw DbError("a transaction is already open");
    SetAutocommit(false);
    inTransaction_ = true;
  }

  void Commit() override { EndTransaction(SQL_COMMIT, "commit failed"); }
  void Rollback() override { EndTransaction(SQL_ROLLBACK, "rollback failed"); }
  bool InTransaction() const override { return inTransaction_; }

  std::string LookupCategoryName(const std::string& category, const std::string& code) override {
    try {
      auto rows = OpenReadOnly("SELECT 区分名称 FROM 区分マスタ WHERE 区分 = ? AND 区分ｺｰﾄﾞ = ?", {category, code});
      std::string name = rows.AtEnd() ? std::string() : NullDefault(rows.Get("区分名称"), std::string());
      rows.Close();
      return name;
    } catch (...) {
      return {};
    }
  }

  std::string Dialect() const override { return dialect_; }

 private:
  // The three values go to the driver as they are, never inside a connect string: a driver that
  // reads a connect string its own way (the SQLite driver ignores the braces of ODBC quoting)
  // could otherwise be told "PWD=x;Database=/other.db" and open another database. SQLConnect
  // never shows a dialog.
  SQLRETURN ConnectWithLogin(const LoginValues& login) {
    if (!Fits(login.dataSource) || !Fits(login.userId) || !Fits(login.password)) {
      throw DbError("cannot connect: a log-in value is too long");
    }
    std::string dataSource = login.dataSource, user = login.userId, password = login.password;
    SQLRETURN rc = SQLConnect(
        session_->connection.get(), Narrow(dataSource), static_cast<SQLSMALLINT>(dataSource.size()), Narrow(user),
        static_cast<SQLSMALLINT>(user.size()), Narrow(password), static_cast<SQLSMALLINT>(password.size()));
    std::fill(password.begin(), password.end(), '\0');
    return rc;
  }

  // The SQLite driver's data source, only when its file is there, and with NoCreat so that the
  // driver never makes it. The name is one ODBC allows (none of its special characters), so the
  // connect string holds exactly the two keywords written here.
  SQLRETURN ConnectToExistingSqliteFile(const LoginValues& login, const DataSourceInfo& source) {
    const std::string where = "data source '" + login.dataSource + "'";
    if (login.dataSource.find_first_of("[]{}(),;?*=!@\\") != std::string::npos || !Fits(login.dataSource)) {
      throw DbError("cannot connect: '" + login.dataSource + "' is no data source name");
    }
    if (const std::string missing = MissingDatabaseFile(source, login.dataSource); !missing.empty()) {
      throw DbError("cannot connect to " + where + ": " + missing);
    }
    std::string text = "DSN=" + login.dataSource + ";NoCreat=1";
    SQLCHAR out[1024] = {};
    SQLSMALLINT outLength = 0;
    return SQLDriverConnect(session_->connection.get(), nullptr, Narrow(text), static_cast<SQLSMALLINT>(text.size()),
                            out, static_cast<SQLSMALLINT>(sizeof out), &outLength, SQL_DRIVER_NOPROMPT);
  }

  void SetAutocommit(bool on) {
    session_->Check(
        SQLSetConnectAttr(session_->connection.get(), SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER),
        "cannot switch autocommit");
  }

  // Ends the open transaction (nothing to do when none is open) and returns to autocommit.
  void EndTransaction(SQLSMALLINT completion, const std::string& context) {
    if (!inTransaction_) return;
    inTransaction_ = false;
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, session_->connection.get(), completion);
    if (!SQL_SUCCEEDED(rc)) {
      DbError error = MakeError(context, session_->connection, session_->secret);
      SQLEndTran(SQL_HANDLE_DBC, session_->connection.get(), SQL_ROLLBACK);
      SQLSetConnectAttr(session_->connection.get(), SQL_ATTR_AUTOCOMMIT,
                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
      throw error;
    }
    SetAutocommit(true);
  }

  std::string ReadDialect() {
    SQLCHAR name[256] = {};
    SQLSMALLINT bytes = 0;
    session_->Check(SQLGetInfo(session_->connection.get(), SQL_DBMS_NAME, name, sizeof(name), &bytes),
                    "cannot read the database product name");
    std::string product(reinterpret_cast<char*>(name));
    std::transform(product.begin(), product.end(), product.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (product.find("sqlite") != std::string::npos) return "sqlite";
    if (product.find("postgres") != std::string::npos) return "postgresql";
    return product;
  }

  // UTF8 texts whatever the process locale; the server shows the session under the machine's
  // name (a refusal of the name changes nothing else).
  void PrepareSession() {
    ExecuteSql("SET client_encoding TO 'UTF8'", {});
    if (!machineName_.empty()) {
      try {
        ExecuteSql("SELECT set_config('application_name', ?, false)", {machineName_});
      } catch (const DbError&) {
      }
    }
    sqlText_.clear();
  }

  // A statement that meets the database locked by another writer waits for it, however short
  // the data source's Timeout is.
  void WaitWhileLocked() {
    ExecuteSql("PRAGMA busy_timeout = " + std::to_string(kSqliteBusyWaitMilliseconds), {});
    sqlText_.clear();
  }

  std::shared_ptr<Session> session_;
  // Statements prepared once, by their text.
  std::unordered_map<std::string, std::shared_ptr<Statement>> prepared_;
  std::string dialect_;
  bool inTransaction_ = false;
};

}  // namespace

std::unique_ptr<DbConnection> DbConnection::Open(const LoginValues& login, const std::string& machineName,
                                                 DatabaseFile file) {
  return std::make_unique<OdbcConnection>(login, machineName, file);
}

}  // namespace edi::db
