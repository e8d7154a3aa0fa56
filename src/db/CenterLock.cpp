// The center's lock: an advisory lock of the session on PostgreSQL, a lock file beside the SQLite
// database file.
#include "db/CenterLock.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/Text.h"
#include "platform/RunLock.h"

namespace edi::db {
namespace {

// The file of the main database of an SQLite connection; empty for one held in memory.
std::string SqliteFile(DbConnection& db) {
  ResultSet rows = db.OpenReadOnly("PRAGMA database_list");
  std::string file;
  for (; !rows.AtEnd(); rows.MoveNext()) {
    if (rows.Get("name").value_or("") == "main") file = rows.Get("file").value_or("");
  }
  rows.Close();
  return file;
}

// A center code as a file name: letters, digits, "-" and "_" as they are, every other byte as %XX.
std::string FileNameOf(const std::string& code) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  for (unsigned char c : code) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_') {
      name.push_back(static_cast<char>(c));
    } else {
      name += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return name + ".lock";
}

}  // namespace

std::int64_t CenterLock::KeyOf(const std::string& centerCode) {
  // FNV-1a over a name of our own, so that another program's advisory locks on the same database
  // are not met by chance.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : "edi center " + TrimBlanks(centerCode)) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return static_cast<std::int64_t>(hash);
}

CenterLock::CenterLock(DbConnection& db, const std::string& centerCode) : db_(db), key_(KeyOf(centerCode)) {
  const std::string code = TrimBlanks(centerCode);
  try {
    if (db.Dialect() == "postgresql") {
      ResultSet rows = db.OpenReadOnly("SELECT CASE WHEN pg_try_advisory_lock(?) THEN 1 ELSE 0 END AS taken", {key_});
      taken_ = !rows.AtEnd() && rows.Get("taken").value_or("0") == "1";
      rows.Close();
      advisory_ = taken_;
      heldElsewhere_ = !taken_;
      return;
    }
    const std::string database = SqliteFile(db);
    if (database.empty()) {
      taken_ = true;  // a database in memory: nobody else can run anything on it
      return;
    }
    const std::string folder = database + ".centers";
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      problem_ = "the folder of the center locks " + folder + " cannot be made: " + std::strerror(errno);
      return;
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      problem_ = "the center locks' place " + folder + " is not a folder";
      return;
    }
    file_ = std::make_unique<platform::RunLock>(folder + "/" + FileNameOf(code));
    taken_ = file_->Held();
    heldElsewhere_ = file_->HeldByAnother();
    if (!taken_ && !heldElsewhere_) problem_ = file_->Refusal();
  } catch (const DbError& e) {
    problem_ = std::string("the lock of center ") + code + " cannot be taken: " + e.what();
  }
}

CenterLock::~CenterLock() {
  if (!advisory_) return;
  // Should the unlock fail, the server drops the lock when the session ends.
  try {
    db_.OpenReadOnly("SELECT CASE WHEN pg_advisory_unlock(?) THEN 1 ELSE 0 END AS freed", {key_}).Close();
  } catch (...) {
  }
}

}  // namespace edi::db
