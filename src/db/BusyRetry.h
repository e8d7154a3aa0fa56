#pragma once
// A statement tried again while it finds the database busy (another writer holds it): a few more
// attempts with growing pauses, outside a transaction only (inside one, the caller decides).
#include <chrono>
#include <thread>

#include "db/DbConnection.h"

namespace edi::db {

// Attempts of a statement that found the database busy, and the pause before the second one
// (doubled before each further one).
inline constexpr int kBusyAttempts = 5;
inline constexpr std::chrono::milliseconds kFirstBusyPause{100};

template <typename Statement>
auto WhileBusy(DbConnection& db, Statement&& statement) {
  std::chrono::milliseconds pause = kFirstBusyPause;
  for (int attempt = 1;; ++attempt) {
    try {
      return statement();
    } catch (const DbError& e) {
      if (!e.IsBusy() || db.InTransaction() || attempt >= kBusyAttempts) throw;
    }
    std::this_thread::sleep_for(pause);
    pause *= 2;
  }
}

}  // namespace edi::db
