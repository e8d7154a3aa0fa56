// Fresh databases for the tests on the real SQLite and PostgreSQL drivers.
#include "testsupport/TestDatabase.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <stdexcept>

#include "db/Schema.h"
#include "platform/Cp932.h"
#include "testsupport/TempDir.h"

namespace edi::test {

namespace {

// Builds a throw-away database for a test on SQLite or PostgreSQL. Create registers a data source
// in the process's own odbc.ini, opens a connection through it and creates the tables; for
// PostgreSQL an admin connection first creates the database, and the destructor later drops it
// over the same connection. The odbc.ini and the folder of SQLite files are process-wide statics
// shared by the databases, and further connections reuse the stored log-in values.
const char* const kMachineName = "edi-test-host";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string RandomToken() {
  // The process id is mixed into the seed, so that test processes running side by side differ even
  // if random_device gave them the same value.
  static std::mt19937_64 engine(std::random_device{}() ^ static_cast<std::uint64_t>(getpid()));
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string token;
  // sizeof kChars counts the closing NUL; less 1 it is 36, which gives the indexes 0 to 35.
  for (int i = 0; i < 10; ++i) token.push_back(kChars[engine() % (sizeof kChars - 1)]);
  return token;
}

// The process's own odbc.ini, in a temporary folder that lives as long as the process. Every
// database adds its data source to it.
class OdbcIni {
 public:
  static OdbcIni& Get() {
    static OdbcIni instance;
    return instance;
  }

  // Adds a section and returns its (new, unique) data source name.
  std::string AddDataSource(const std::string& prefix, const std::string& body) {
    // Covers the counter and the append together, so that two threads neither get the same name
    // nor mix their sections.
    std::lock_guard lock(mutex_);
    // With prefix "edi_pg", process 4711 and the third call this gives "edi_pg_4711_3"; the count
    // runs on across prefixes.
    std::string name = prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(++count_);
    std::ofstream out(path_, std::ios::app);
    out << "[" << name << "]\n" << body << "\n";
    if (!out) throw std::runtime_error("cannot write " + path_);
    return name;
  }

 private:
  // Runs at the first Get() and replaces an ODBCINI already set. Create adds its data source
  // before it opens a connection, so the variable is in place by then.
  OdbcIni() {
    path_ = folder_.File("odbc.ini");
    WriteFileBytes(path_, "");
    setenv("ODBCINI", path_.c_str(), 1);
  }

  TempDir folder_;
  std::string path_;
  std::mutex mutex_;
  int count_ = 0;
};

// Folders of SQLite databases; removed when the process ends.
TempDir& SqliteFolder() {
  static TempDir folder;
  return folder;
}

}  // namespace

std::string AddSqliteDataSource(const std::string& file) {
  return OdbcIni::Get().AddDataSource("edi_sqlite_file", "Driver=SQLite3\nDatabase=" + file + "\n");
}

namespace {

struct PgServer {
  std::string host, port, user, password;
};

PgServer PgFromEnvironment() {
  PgServer server{Env("EDI_TEST_PG_HOST"), Env("EDI_TEST_PG_PORT"), Env("EDI_TEST_PG_USER"),
                  Env("EDI_TEST_PG_PASSWORD")};
  // Host and user have defaults, the port has none: an empty port means that no server was given,
  // which AvailableBackends and Create both test for.
  if (server.host.empty()) server.host = "127.0.0.1";
  if (server.user.empty()) server.user = "edi";
  return server;
}

bool PgRequired() { return Env("EDI_TEST_PG_REQUIRED") == "1"; }

// Whether something accepts connections at host:port.
bool Answers(const std::string& host, const std::string& port) {
  // The address family stays unspecified, so a name with IPv4 and IPv6 addresses has them tried in
  // turn until one accepts.
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool ok = false;
  for (addrinfo* a = found; a && !ok; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) continue;
    ok = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    close(fd);
  }
  freeaddrinfo(found);
  return ok;
}

std::string PgDataSourceBody(const PgServer& server, const std::string& database) {
  return "Driver=PostgreSQL Unicode\nServername=" + server.host + "\nPort=" + server.port + "\nDatabase=" + database +
         "\n";
}

}  // namespace

std::vector<Backend> AvailableBackends() {
  std::vector<Backend> backends{Backend::Sqlite};
  PgServer server = PgFromEnvironment();
  if (!server.port.empty()) {
    // When the server is required the probe is skipped and the backend listed anyway; an
    // unreachable server then shows as an exception from Create.
    if (PgRequired() || Answers(server.host, server.port)) {
      backends.push_back(Backend::Postgres);
    } else {
      static std::once_flag told;
      std::call_once(told, [&] {
        std::cerr << "note: PostgreSQL at " << server.host << ":" << server.port
                  << " does not answer; its tests are left out\n";
      });
    }
  }
  return backends;
}

std::string BackendName(Backend backend) { return backend == Backend::Sqlite ? "Sqlite" : "Postgres"; }

std::unique_ptr<TestDatabase> TestDatabase::Create(Backend backend) {
  // The constructor is private, so make_unique cannot be used. From here on t owns what is made:
  // if a later step throws, its destructor also drops a PostgreSQL database that was already
  // created.
  std::unique_ptr<TestDatabase> t(new TestDatabase);
  t->backend_ = backend;
  try {
    if (backend == Backend::Sqlite) {
      std::string file = SqliteFolder().File("edi-" + std::to_string(getpid()) + "-" + RandomToken() + ".db");
      // A short Timeout on purpose: the program sets its own wait for a locked database when it
      // connects, and the tests of several writers show that it does.
      std::string dsn = OdbcIni::Get().AddDataSource(
          "edi_sqlite", "Driver=SQLite3\nDatabase=" + file + "\nTimeout=100\nSyncPragma=OFF\n");
      t->login_ = {dsn, "edi", "pw-" + RandomToken()};
    } else {
      PgServer server = PgFromEnvironment();
      if (server.port.empty()) throw std::runtime_error("EDI_TEST_PG_PORT is not set");
      std::string admin = OdbcIni::Get().AddDataSource("edi_pgadmin", PgDataSourceBody(server, "postgres"));
      t->admin_ = db::DbConnection::Open({admin, server.user, server.password}, kMachineName);
      // The name is made here from safe characters only; it cannot be a bound parameter.
      t->pgDatabaseName_ = "edi_test_" + std::to_string(getpid()) + "_" + RandomToken();
      // template0 allows an encoding other than that of the cluster's default template, so UTF8
      // works whatever the cluster was set up with.
      t->admin_->ExecuteSql("CREATE DATABASE " + t->pgDatabaseName_ + " ENCODING 'UTF8' TEMPLATE template0");
      std::string dsn = OdbcIni::Get().AddDataSource("edi_pg", PgDataSourceBody(server, t->pgDatabaseName_));
      t->login_ = {dsn, server.user, server.password};
    }
    // The SQLite file does not exist yet, hence kMayBeCreated; OpenConnection leaves it out
    // because the file is there by then.
    t->db_ = db::DbConnection::Open(t->login_, kMachineName, db::DatabaseFile::kMayBeCreated);
    db::CreateTables(*t->db_);
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot create a " + BackendName(backend) + " test database: " + e.what());
  }
  return t;
}

TestDatabase::~TestDatabase() {
  // The test's own connection closes before the drop, as PostgreSQL refuses to drop a database in
  // use; FORCE ends sessions still open from OpenConnection. For SQLite admin_ is null and the
  // file goes with its folder.
  db_.reset();
  if (admin_ && !pgDatabaseName_.empty()) {
    try {
      admin_->ExecuteSql("DROP DATABASE IF EXISTS " + pgDatabaseName_ + " WITH (FORCE)");
    } catch (const std::exception& e) {
      // An exception must not leave the destructor, so a failed drop is only noted and the
      // database stays on the server.
      std::cerr << "note: test database " << pgDatabaseName_ << " not dropped: " << e.what() << "\n";
    }
  }
}

std::unique_ptr<db::DbConnection> TestDatabase::OpenConnection() const {
  return db::DbConnection::Open(login_, kMachineName);
}

std::unique_ptr<db::DbConnection> TestDatabase::LockAgainstReaders(const std::string& table) const {
  auto holder = OpenConnection();
  if (holder->Dialect() == "postgresql") {
    // LOCK TABLE holds until its transaction ends. Neither branch commits, so the lock lasts as
    // long as the caller keeps the returned connection.
    holder->BeginTransaction();
    holder->ExecuteSql("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE");
  } else {
    // SQLite locks the whole database; a write transaction keeps readers out only once exclusive.
    holder->ExecuteSql("BEGIN EXCLUSIVE");
  }
  return holder;
}

void TestDatabase::LoadDemoData() { db::LoadDemoData(*db_); }

void TestDatabase::Exec(const std::string& sql) {
  for (const auto& statement : db::SplitSqlScript(sql)) db_->ExecuteSql(statement);
}

void TestDatabase::WriteLoginSection(const std::string& iniPath) const {
  std::string text = "[動作環境]\r\nUSERID=" + login_.userId + "\r\nPASSWD=" + login_.password +
                     "\r\nDBSTRING=" + login_.dataSource + "\r\n";
  std::ofstream out(iniPath, std::ios::binary | std::ios::app);
  out << ToSjis(text).bytes;
  if (!out) throw std::runtime_error("cannot write " + iniPath);
}

}  // namespace edi::test
