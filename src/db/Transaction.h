#pragma once
// The history rows of a step written as one transaction: one commit (on SQLite, one wait for the
// disk) for the rows of a stage instead of one per statement.
//
// Safe with several machines on one database: a unit holds locks only on the rows it writes, the
// rows of its own run (which no other machine writes while the run is open: a resend of a run
// that has not ended is refused), and never spans an outside program or a send, so that nobody
// waits for it long. Inside a unit History tries no statement again (the database decides).
#include <exception>
#include <string>

#include "base/Outcome.h"
#include "db/DbConnection.h"

namespace edi::db {

// Runs `unit` (statements on db that record their own failures as they always do) inside one
// transaction and commits it; inside a transaction already open it simply runs in that one.
// Returns the failure of the transaction itself (it could not begin or commit: nothing of the
// unit is kept then), else success. When the unit throws, the transaction is rolled back and
// the exception goes on.
template <typename Unit>
Outcome InOneTransaction(DbConnection& db, Unit&& unit) {
  if (db.InTransaction()) {
    unit();
    return Outcome::Success();
  }
  try {
    db.BeginTransaction();
  } catch (const std::exception& e) {
    return Outcome::Failure(kResultFailure, std::string("the history rows could not be written: ") + e.what());
  }
  try {
    unit();
  } catch (...) {
    try {
      db.Rollback();
    } catch (...) {
    }
    throw;
  }
  try {
    db.Commit();
  } catch (const std::exception& e) {
    return Outcome::Failure(kResultFailure, std::string("the history rows could not be committed: ") + e.what());
  }
  return Outcome::Success();
}

}  // namespace edi::db
