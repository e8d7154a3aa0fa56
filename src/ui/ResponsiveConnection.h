#pragma once
// The desktop program's database connection. Each call runs on a thread of its own while the
// screens' thread waits for it with its events running, so that a statement the database keeps
// waiting (another process holds a lock) leaves every screen painting and answering the window
// manager. While a call waits, the keys and clicks of every screen are dropped (none of them acts
// later), the window manager's close requests are refused, and after a moment the pointer shows
// busy and the active screen says that it waits for the database. The call gives up when the
// database's own wait runs out (SQLite's busy wait, the statement time-out); its DbError reaches
// the caller as from the connection itself.
//
// Calls from other threads run on the caller's thread, one at a time with those of the screens.
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "db/DbConnection.h"

namespace edi::ui {

// What the active screen shows while a database call waits.
inline const char* const kWaitingForDatabase = "データベースの応答を待っています…";
// The object name of that notice, for tests.
inline const char* const kDatabaseWaitNoticeName = "DatabaseWait";

// What the operator is told when a database call failed: the sentence of what could not be done
// (e.g. "オペレータを確認できませんでした。"), why in words (another process kept the database busy
// past its wait, or another failure of the database), then the database's own text for support.
std::string DatabaseFailureText(const std::string& whatFailed, const std::exception& failure);
// The same from the reason already taken out of the failure (scrubbed of a secret, say); busy: the
// database's IsBusy.
std::string DatabaseFailureText(const std::string& whatFailed, const std::string& reason, bool busy);

class ResponsiveConnection : public db::DbConnection {
 public:
  explicit ResponsiveConnection(std::unique_ptr<db::DbConnection> inner);
  ~ResponsiveConnection() override;

  db::ResultSet OpenReadOnly(const std::string& sql, const std::vector<db::DbValue>& params = {}) override;
  db::ResultSet OpenPrepared(const std::string& sql, const std::vector<db::DbValue>& params = {}) override;
  std::int64_t ExecuteSql(const std::string& sql, const std::vector<db::DbValue>& params = {}) override;
  void BeginTransaction() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override;
  std::string LookupCategoryName(const std::string& category, const std::string& code) override;
  std::string Dialect() const override;

  // The wait (in milliseconds) after which the pointer and the notice show that a call waits.
  static constexpr int kNoticeDelayMilliseconds = 300;

 private:
  class Worker;
  template <typename Work>
  auto Call(Work work);

  std::unique_ptr<db::DbConnection> inner_;
  std::unique_ptr<Worker> worker_;
  std::mutex callMutex_;  // one call of the inner connection at a time
};

}  // namespace edi::ui
