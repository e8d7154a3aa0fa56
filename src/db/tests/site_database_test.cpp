// What machines of a site share through the database, on the real drivers: the lock of a center
// between two connections, the runs' events written and looked up, and the upgrade of a database
// of the first version.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "db/CenterLock.h"
#include "db/RunEvents.h"
#include "db/Schema.h"
#include "testsupport/TestDatabase.h"

namespace edi::db {
namespace {

using test::Backend;
using test::TestDatabase;

class SiteDatabaseTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    t_ = TestDatabase::Create(GetParam());
    a_ = t_->OpenConnection();
    b_ = t_->OpenConnection();
  }

  RunEvent Event(std::int32_t serial, const std::string& machine, const std::string& center, const std::string& event,
                 const std::string& code = "") {
    RunEvent e;
    e.serial = serial;
    e.loggedAt = "2025-06-02T07:00:04.125+09:00";
    e.machine = machine;
    e.process = {4711, "boot/123"};
    e.operatorCode = "0000001";
    e.center = center;
    e.event = event;
    e.code = code;
    return e;
  }

  std::unique_ptr<TestDatabase> t_;
  std::unique_ptr<DbConnection> a_, b_;  // two machines
};

INSTANTIATE_TEST_SUITE_P(Db, SiteDatabaseTest, testing::ValuesIn(test::AvailableBackends()), test::BackendParamName());

TEST_P(SiteDatabaseTest, ACenterIsLockedForOneConnectionAtATime) {
  {
    CenterLock onA(*a_, "C01");
    ASSERT_TRUE(onA.Taken()) << onA.Problem();
    CenterLock onB(*b_, "C01");
    EXPECT_FALSE(onB.Taken());
    EXPECT_TRUE(onB.HeldElsewhere());
    EXPECT_EQ(onB.Problem(), "");
    // The same center however its code is padded; another center is free.
    EXPECT_TRUE(CenterLock(*b_, "C01   ").HeldElsewhere());
    EXPECT_TRUE(CenterLock(*b_, "C02").Taken());
    EXPECT_TRUE(CenterLock(*b_, "C/../01").Taken());
  }
  // Released with its holder.
  EXPECT_TRUE(CenterLock(*b_, "C01").Taken());

  if (GetParam() == Backend::Postgres) {
    // A session that ends, however it ends, leaves no lock behind.
    std::unique_ptr<DbConnection> gone = t_->OpenConnection();
    gone->OpenReadOnly("SELECT pg_try_advisory_lock(?) AS taken", {CenterLock::KeyOf("C03")}).Close();
    EXPECT_TRUE(CenterLock(*b_, "C03").HeldElsewhere());
    gone.reset();
    // The server drops it once the session's process has ended.
    bool taken = false;
    for (int i = 0; i < 250 && !taken; ++i) {
      taken = CenterLock(*b_, "C03").Taken();
      if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(taken);
  }
}

TEST_P(SiteDatabaseTest, EventsAreReadBackAsWrittenInTheirOrder) {
  RunEvent start = Event(12, "PC-A", "C02 ", kEventStart);
  start.reason = "operator 0000001";
  start.branch = 0;
  RunEvent failed = Event(12, "PC-A", "C02", "send", "5100");
  failed.reason = "メールサーバーに接続できません\t'; DROP TABLE edi_run_events; --";
  failed.branch = 3;
  failed.process = {};
  WriteRunEvent(*a_, start);
  WriteRunEvent(*a_, Event(13, "PC-B", "C01", kEventStart));
  WriteRunEvent(*a_, failed);

  const std::vector<RunEvent> events = RunEventsOf(*b_, 12);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_LT(events[0].id, events[1].id);
  EXPECT_EQ(events[0].event, "start");
  EXPECT_EQ(events[0].center, "C02");
  EXPECT_EQ(events[0].branch, std::optional<std::int16_t>(0));
  EXPECT_EQ(events[0].loggedAt, "2025-06-02T07:00:04.125+09:00");
  EXPECT_EQ(events[0].process.id, 4711);
  EXPECT_EQ(events[0].process.start, "boot/123");
  EXPECT_EQ(events[0].operatorCode, "0000001");
  EXPECT_EQ(events[0].reason, "operator 0000001");
  EXPECT_EQ(events[1].code, "5100");
  EXPECT_EQ(events[1].branch, std::optional<std::int16_t>(3));
  EXPECT_EQ(events[1].reason, failed.reason);
  EXPECT_EQ(events[1].process.id, 0);
  EXPECT_TRUE(RunEventsOf(*b_, 14).empty());
}

// Who holds a center: the newest start of a run or resend of it that has not ended.
TEST_P(SiteDatabaseTest, TheUnendedStartOfACenterNamesItsHolder) {
  EXPECT_FALSE(UnendedCenterStart(*a_, "C01"));
  WriteRunEvent(*a_, Event(1, "PC-A", "C01", kEventStart));
  WriteRunEvent(*a_, Event(1, "PC-A", "C01", kEventEnd, "0000"));
  EXPECT_FALSE(UnendedCenterStart(*a_, "C01"));

  WriteRunEvent(*a_, Event(2, "PC-B", "C01", kEventStart));
  std::optional<RunEvent> holder = UnendedCenterStart(*a_, "C01  ");
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->machine, "PC-B");
  EXPECT_EQ(holder->serial, 2);
  WriteRunEvent(*a_, Event(2, "PC-B", "C01", kEventEnd, "0000"));

  // A refused resend began nothing; a resend that began holds the center until it ends.
  WriteRunEvent(*a_, Event(1, "PC-A", "C01", kEventResend, "9200"));
  EXPECT_FALSE(UnendedCenterStart(*a_, "C01"));
  WriteRunEvent(*a_, Event(1, "PC-A", "C01", kEventResend));
  holder = UnendedCenterStart(*a_, "C01");
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->event, "resend");
  EXPECT_EQ(holder->serial, 1);
  WriteRunEvent(*a_, Event(1, "PC-A", "C01", kEventResendEnd, "0000"));
  EXPECT_FALSE(UnendedCenterStart(*a_, "C01"));
}

// The runs of a machine whose rows are open: the newest start of each, of that machine only.
TEST_P(SiteDatabaseTest, OpenStartsAreAMachinesOwnNewestOfEachOpenSerial) {
  t_->Exec(
      "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, センターコード, 終了コード) VALUES"
      " (1, 0, 'C01', '0000'), (1, 1, 'C01', NULL),"  // a resend's row left open
      " (2, 0, 'C02', NULL),"                         // a run left open
      " (3, 0, 'C03', NULL),"                         // another machine's
      " (4, 0, 'C04', '0000')");                      // ended
  WriteRunEvent(*a_, Event(1, "PC-A", "C01", kEventStart));
  WriteRunEvent(*a_, Event(1, "PC-A", "C01", kEventResend, "5310"));
  RunEvent resend = Event(1, "PC-A", "C01", kEventResend);
  resend.process.id = 5000;
  WriteRunEvent(*a_, resend);
  WriteRunEvent(*a_, Event(2, "PC-A", "C02", kEventStart));
  WriteRunEvent(*a_, Event(3, "PC-B", "C03", kEventStart));
  WriteRunEvent(*a_, Event(4, "PC-A", "C04", kEventStart));

  const std::vector<RunEvent> starts = OpenStartsOf(*b_, "PC-A");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].serial, 1);
  EXPECT_EQ(starts[0].event, "resend");
  EXPECT_EQ(starts[0].process.id, 5000);
  EXPECT_EQ(starts[1].serial, 2);
  EXPECT_EQ(OpenStartsOf(*b_, "PC-B").size(), 1u);
  EXPECT_TRUE(OpenStartsOf(*b_, "PC-C").empty());
}

// A database of the first version (the history rows but no events table or indexes) gets what it
// lacks, its rows kept; a second upgrade finds nothing to do.
TEST_P(SiteDatabaseTest, AnUpgradeAddsWhatTheFirstVersionLacksAndKeepsTheRows) {
  const std::vector<std::string> added = {"edi_run_events",        "edi_run_events_serial", "edi_run_events_center",
                                          "fl1102_runs_by_center", "fl1102_failed_runs",    "fl1102_runs_by_day",
                                          "fl1102_open_rows"};
  for (auto it = added.rbegin(); it != added.rend(); ++it) {
    t_->Exec((*it == "edi_run_events" ? "DROP TABLE " : "DROP INDEX ") + *it);
  }
  t_->Exec("INSERT INTO FL1102処理履歴ファイル (通番, 枝番, センターコード, 終了コード) VALUES (7, 0, 'C01', '0000')");
  const std::vector<std::string> tables = SchemaTableNames(t_->Db().Dialect());
  EXPECT_EQ(std::count(tables.begin(), tables.end(), "edi_run_events"), 1);  // what check-config looks for

  EXPECT_EQ(UpgradeTables(*a_), added);
  WriteRunEvent(*a_, Event(7, "PC-A", "C01", kEventStart));
  EXPECT_EQ(RunEventsOf(*a_, 7).size(), 1u);
  db::ResultSet kept = a_->OpenReadOnly("SELECT 終了コード FROM FL1102処理履歴ファイル WHERE 通番 = 7");
  EXPECT_EQ(kept.Get("終了コード"), std::optional<std::string>("0000"));
  kept.Close();
  EXPECT_TRUE(UpgradeTables(*a_).empty());
  EXPECT_EQ(RunEventsOf(*a_, 7).size(), 1u);

  // Without the tables of the first version nothing is created.
  t_->Exec("DROP TABLE edi_run_events");
  t_->Exec("DROP TABLE FL1102処理履歴ファイル");
  EXPECT_THROW(UpgradeTables(*a_), DbError);
  EXPECT_FALSE(a_->InTransaction());
  EXPECT_THROW(RunEventsOf(*a_, 7), DbError);
}

}  // namespace
}  // namespace edi::db
