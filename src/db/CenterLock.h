#pragma once
// One run of a center at a time across the site: a lock keyed by the center, taken before a run
// or a resend of the center starts anything and held until it ends. On PostgreSQL it is an
// advisory lock of the program's session, which the server drops when the session ends, however
// the program ends; on SQLite (which one machine uses) an exclusive lock on a file beside the
// database file, which the system drops when the process ends.
#include <cstdint>
#include <memory>
#include <string>

#include "db/DbConnection.h"

namespace edi::platform {
class RunLock;
}

namespace edi::db {

class CenterLock {
 public:
  // Tries to take the lock of the center (the code without surrounding blanks) without waiting.
  CenterLock(DbConnection& db, const std::string& centerCode);
  ~CenterLock();
  CenterLock(const CenterLock&) = delete;
  CenterLock& operator=(const CenterLock&) = delete;

  bool Taken() const { return taken_; }
  // Not taken because another run or resend of the center holds it, here or on another machine.
  bool HeldElsewhere() const { return heldElsewhere_; }
  // Why the lock could not be tried when it is neither taken nor held elsewhere, in words.
  const std::string& Problem() const { return problem_; }

  // The key of the center's advisory lock on PostgreSQL.
  static std::int64_t KeyOf(const std::string& centerCode);

 private:
  DbConnection& db_;
  std::int64_t key_ = 0;
  bool advisory_ = false;  // PostgreSQL: taken as an advisory lock
  std::unique_ptr<platform::RunLock> file_;
  bool taken_ = false;
  bool heldElsewhere_ = false;
  std::string problem_;
};

}  // namespace edi::db
