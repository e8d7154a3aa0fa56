// History rows on the real drivers, including several writer processes opening runs at once.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "db/History.h"
#include "db/Transaction.h"
#include "testsupport/Program.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"

namespace edi::db {
namespace {

using test::Backend;
using test::TestDatabase;

using Row = std::map<std::string, std::optional<std::string>>;

// Builds a std::tm from calendar numbers. That type counts years from 1900 and months from 0, so
// At(2026, 3, 4, ...) holds 126 and 2. The weekday and the other fields stay zero, and nothing is
// checked or normalized.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Each test has a database of its own in t_. The helpers read and write the history table with
// plain SQL beside History, so its results are checked independently of its own code. A row is
// found by serial and branch: branch 0 is the row of the run itself, and its steps count from 1.
class HistoryTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override { t_ = TestDatabase::Create(GetParam()); }

  DbConnection& db() { return t_->Db(); }

  // A clock that gives the listed moments one after the other (the last one from then on).
  Clock Script(std::vector<std::tm> moments) {
    // The list and the position are held by shared pointers because the returned clock outlives
    // this call, and copies of it must go on from the same position.
    auto shared = std::make_shared<std::vector<std::tm>>(std::move(moments));
    auto next = std::make_shared<std::size_t>(0);
    // The index stops at the last element: with two moments the calls use 0, 1, 1 and so on. The
    // list must hold at least one moment, or there is no element to stop at.
    return [shared, next] { return (*shared)[std::min((*next)++, shared->size() - 1)]; };
  }

  // Returns nullopt when the row does not exist; within a row, nullopt marks a NULL column. The
  // keys are the column names as the server spells them, so read them through Col and not by
  // direct look-up.
  std::optional<Row> Find(std::int32_t serial, std::int16_t branch) {
    auto rows = db().OpenReadOnly("SELECT * FROM FL1102処理履歴ファイル WHERE 通番 = ? AND 枝番 = ?",
                                  {std::int64_t{serial}, std::int64_t{branch}});
    if (rows.AtEnd()) return std::nullopt;
    Row row;
    for (const auto& c : rows.Columns()) row[c] = rows.Get(c);
    return row;
  }

  // A table name cannot be a bound parameter and is joined into the text, so pass fixed names
  // only. COUNT returns one row with a value even for an empty table, which makes the dereference
  // valid.
  long long Count(const std::string& table = "FL1102処理履歴ファイル") {
    auto rows = db().OpenReadOnly("SELECT COUNT(*) AS n FROM " + table);
    return std::stoll(*rows.Get("n"));
  }

  // Goes round History so that a test can set up numbers of its choice, gaps included. The end
  // columns are not filled, which leaves the row looking open.
  void InsertRow(int serial, int branch) {
    db().ExecuteSql("INSERT INTO FL1102処理履歴ファイル (通番, 枝番, センターコード) VALUES (?, ?, 'OLD')",
                    {std::int64_t{serial}, std::int64_t{branch}});
  }

  // Sets just the center; the other fields keep the defaults of RunRequest, whose stored values
  // the first test checks.
  static RunRequest Run(const std::string& center) {
    RunRequest r;
    r.centerCode = center;
    return r;
  }

  // The branch number is not part of the request: StartBranch picks it and returns it.
  static BranchRequest Step(std::int32_t serial, ProcessKind kind, const std::string& center) {
    BranchRequest b;
    b.serial = serial;
    b.processKind = kind;
    b.centerCode = center;
    return b;
  }

  // A run of the center opened: its serial (0 when it could not be opened).
  static std::int32_t Open(History& history, const std::string& center) {
    Result<std::int32_t> serial = history.OpenRun(Run(center));
    // The streamed part is evaluated only when the check fails, so Failure() is not called on a
    // result that succeeded.
    EXPECT_TRUE(serial.Ok()) << serial.Failure().reason;
    return serial ? *serial : 0;
  }

  std::unique_ptr<TestDatabase> t_;
};

INSTANTIATE_TEST_SUITE_P(Db, HistoryTest, testing::ValuesIn(test::AvailableBackends()), test::BackendParamName());

// Looks a column up the way the server spells it (PostgreSQL folds BPID to bpid).
std::optional<std::string> Col(const Row& row, const std::string& name) {
  for (const auto& [k, v] : row) {
    // The bytes are compared as unsigned char because std::tolower is undefined for negative
    // values, which the bytes of the Japanese names would be where char is signed.
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](unsigned char a, unsigned char b) {
          return std::tolower(a) == std::tolower(b);
        })) {
      return v;
    }
  }
  // A missing column is recorded as a test failure; the nullopt alone would look like a NULL value
  // and could satisfy a check for one.
  ADD_FAILURE() << "no column " << name;
  return std::nullopt;
}

TEST_P(HistoryTest, EmptyTableGivesSerialOneAndItsStepsBranchesFromOne) {
  History history(db(), Script({At(2026, 3, 4, 9, 5, 7)}));
  // A serial without rows is no error here: its first branch would be 1.
  EXPECT_EQ(history.NextBranchNumber(1), 1);
  Result<std::int32_t> serial = history.OpenRun(Run("C01"));
  ASSERT_TRUE(serial.Ok());
  EXPECT_EQ(*serial, 1);
  auto row = Find(1, 0);
  ASSERT_TRUE(row);
  EXPECT_EQ(Col(*row, "送受信種別"), "S");
  EXPECT_EQ(Col(*row, "相手先種別"), "1");
  EXPECT_EQ(Col(*row, "処理種別"), "02");
  EXPECT_EQ(Col(*row, "処理開始日付"), "2026/03/04");
  EXPECT_EQ(Col(*row, "処理開始時刻"), "09:05:07");
  EXPECT_EQ(Col(*row, "センターコード"), "C01");
  // An open row is recognized by its NULL end columns; closing fills them.
  EXPECT_EQ(Col(*row, "処理終了日付"), std::nullopt);
  EXPECT_EQ(Col(*row, "終了コード"), std::nullopt);

  for (std::int16_t expected : {1, 2, 3}) {
    Result<std::int16_t> branch = history.StartBranch(Step(*serial, ProcessKind::kExtraction, "C01"));
    ASSERT_TRUE(branch.Ok());
    EXPECT_EQ(*branch, expected);
  }
  // Looking up the next number reserves nothing. It is one above the highest branch stored, here
  // 3.
  EXPECT_EQ(history.NextBranchNumber(1), 4);
}

// Another writer of the same run (a resend from another machine) takes the branch number between
// the look-up and the insert: the step takes the next one, and both rows are kept.
TEST_P(HistoryTest, ABranchNumberTakenMeanwhileGoesToTheNextOne) {
  InsertRow(5, 0);
  InsertRow(5, 1);
  std::unique_ptr<DbConnection> other = t_->OpenConnection();
  int calls = 0;
  History history(db(), [&] {
    // The clock serves as a hook into StartBranch: its first call stores branch 2 through the
    // other connection. The counter keeps later calls from inserting the same key again, which
    // would throw.
    if (calls++ == 0) {
      other->ExecuteSql("INSERT INTO FL1102処理履歴ファイル (通番, 枝番, センターコード) VALUES (5, 2, 'OTHER')");
    }
    return At(2026, 3, 4, 9, 5, 7);
  });
  Result<std::int16_t> branch = history.StartBranch(Step(5, ProcessKind::kSend, "C01"));
  ASSERT_TRUE(branch.Ok()) << branch.Failure().reason;
  // Branch 1 is the highest at the start and 2 now belongs to the other writer, so the step must
  // end up with 3.
  EXPECT_EQ(*branch, 3);
  EXPECT_EQ(Col(*Find(5, 2), "センターコード"), "OTHER");
  EXPECT_EQ(Col(*Find(5, 3), "センターコード"), "C01");
  // Two rows from the set-up, the other writer's and the step's own: the clash neither overwrote a
  // row nor left an extra one.
  EXPECT_EQ(Count(), 4);
}

TEST_P(HistoryTest, NextSerialIsOneAboveTheHighest) {
  InsertRow(7, 0);
  InsertRow(41, 0);
  InsertRow(41, 3);
  InsertRow(9, 5);
  History history(db());
  // The highest serial counts, not the number of rows or the last one inserted: 41 gives 42,
  // although 9 was inserted after it. The gaps below are not filled.
  EXPECT_EQ(Open(history, "C01"), 42);
  EXPECT_EQ(Open(history, "C02"), 43);
}

TEST_P(HistoryTest, SerialsDoNotWrapAroundAtTheTopOfTheRange) {
  // This is 2147483647; one more does not fit the 32-bit serial, so the run has to be refused,
  // with no row written.
  InsertRow(std::numeric_limits<std::int32_t>::max(), 0);
  History history(db());
  Result<std::int32_t> serial = history.OpenRun(Run("C01"));
  EXPECT_FALSE(serial.Ok());
  EXPECT_EQ(serial.Failure().code, "9999");
  EXPECT_EQ(Count(), 1);
}

// A run whose opening row cannot be written has no serial: nothing tells one, and the next run
// that can be opened takes the number.
TEST_P(HistoryTest, ARunWhoseRowCannotBeWrittenTakesNoSerial) {
  InsertRow(4, 0);
  History history(db());
  // A trigger refuses the row (as a full disk or a value the column cannot hold would).
  if (db().Dialect() == "sqlite") {
    // The trigger looks at the center code, so it refuses the run for BAD and lets the later one
    // for C01 through.
    db().ExecuteSql(
        "CREATE TRIGGER refuse BEFORE INSERT ON FL1102処理履歴ファイル WHEN NEW.センターコード = 'BAD' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  } else {
    db().ExecuteSql(
        "CREATE FUNCTION refuse() RETURNS trigger AS $$ BEGIN IF NEW.センターコード = 'BAD' THEN "
        "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    db().ExecuteSql(
        "CREATE TRIGGER refuse BEFORE INSERT ON FL1102処理履歴ファイル FOR EACH ROW EXECUTE FUNCTION refuse()");
  }
  Result<std::int32_t> refused = history.OpenRun(Run("BAD"));
  EXPECT_FALSE(refused.Ok());
  // The database's own message must be carried in the reason, so that the cause can be seen from
  // the outcome.
  EXPECT_NE(refused.Failure().reason.find("refused"), std::string::npos) << refused.Failure().reason;
  EXPECT_EQ(Count(), 1);
  // With 4 the highest row, the next serial is 5: the refused run used up no number.
  EXPECT_EQ(Open(history, "C01"), 5);
}

TEST_P(HistoryTest, TextsAreStoredAsGivenOrAsOneBlank) {
  History history(db());
  const std::int32_t serial = Open(history, "C01");
  struct Case {
    ProcessKind kind;
    std::string center;
    // The process kind's code as the table keeps it, for example 42 for kExtraction.
    std::string storedKind;
  } cases[] = {
      {ProcessKind::kExtraction, "C01", "42"},
      {ProcessKind::kConvertCii, "C'01", "31"},
      {ProcessKind::kConvertLocal, "C01; DELETE FROM FL1102処理履歴ファイル", "32"},
      {ProcessKind::kXmlForm, "x'); DROP TABLE FL1102処理履歴ファイル; --", "33"},
      {ProcessKind::kSend, "ｾﾝﾀｰ　全角", "20"},
  };
  for (const auto& c : cases) {
    auto step = Step(serial, c.kind, c.center);
    // Empty texts are stored as one blank, neither as an empty text nor as NULL.
    step.sendReceiveKind = "";
    step.partnerKind = "";
    Result<std::int16_t> branch = history.StartBranch(step);
    ASSERT_TRUE(branch.Ok()) << c.center;
    auto row = Find(serial, *branch);
    ASSERT_TRUE(row);
    EXPECT_EQ(Col(*row, "処理種別"), c.storedKind);
    EXPECT_EQ(Col(*row, "送受信種別"), " ");
    EXPECT_EQ(Col(*row, "相手先種別"), " ");
    EXPECT_EQ(Col(*row, "センターコード"), c.center);
  }
  // The run's own row and five steps. The count also shows that the center codes holding DELETE
  // and DROP TABLE were stored as plain text and not run.
  EXPECT_EQ(Count(), 6);
}

TEST_P(HistoryTest, SerialZeroIsRefusedAndCommitsWhatIsPending) {
  History history(db());
  // The caller's own work is left pending here to show what a refused history call does to it.
  db().BeginTransaction();
  db().ExecuteSql("INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('k', '1', 'pending')");
  EXPECT_EQ(history.StartBranch(Step(0, ProcessKind::kExtraction, "C01")).Failure().code, "9999");
  // The refusal still ends the caller's transaction, and by committing it: the other connection
  // below sees the pending row, which it would not after a rollback.
  EXPECT_FALSE(db().InTransaction());
  auto other = t_->OpenConnection();
  EXPECT_FALSE(other->OpenReadOnly("SELECT * FROM 区分マスタ").AtEnd());

  CloseRequest close;
  // A CloseRequest left at its defaults names no run and is refused in the same way.
  EXPECT_EQ(history.CloseBranch(close).code, "9999");
  EXPECT_EQ(Count(), 0);
}

TEST_P(HistoryTest, ClosingAMissingRowWritesNothingAndFails) {
  InsertRow(5, 1);
  History history(db());
  db().BeginTransaction();
  db().ExecuteSql("INSERT INTO 区分マスタ (区分, 区分ｺｰﾄﾞ, 区分名称) VALUES ('k', '1', 'pending')");
  CloseRequest close;
  close.serial = 5;
  // Only branch 1 exists for serial 5, so the update matches no row. That has to be reported as a
  // failure and must not pass silently.
  close.branch = 2;
  close.fileName = "a.LOC";
  const Outcome closed = history.CloseBranch(close);
  EXPECT_EQ(closed.code, "9999");
  EXPECT_NE(closed.reason.find("no row of branch 2"), std::string::npos) << closed.reason;
  // As with serial 0, the pending work of the caller is committed although the call fails.
  EXPECT_FALSE(db().InTransaction());
  EXPECT_EQ(Count(), 1);
  // The row beside the missing one stays open, so both the serial and the branch must take part in
  // the match.
  EXPECT_EQ(Col(*Find(5, 1), "処理終了日付"), std::nullopt);
  EXPECT_EQ(Col(*Find(5, 1), "ファイル名"), std::nullopt);
  auto other = t_->OpenConnection();
  EXPECT_FALSE(other->OpenReadOnly("SELECT * FROM 区分マスタ").AtEnd());
}

TEST_P(HistoryTest, ClosingFillsTheEndColumnsWithDefaultsForEmptyValues) {
  History history(db());
  const std::int32_t serial = Open(history, "C01");
  Result<std::int16_t> branch = history.StartBranch(Step(serial, ProcessKind::kConvertCii, "C01"));
  ASSERT_TRUE(branch.Ok());

  CloseRequest empty;
  empty.serial = serial;
  empty.branch = 0;
  // With nothing but the row's numbers given, texts become one blank, the two codes 0000 and the
  // counts 0, so a closed row has no NULL in these columns.
  EXPECT_TRUE(history.CloseBranch(empty).Ok());
  auto row = *Find(serial, 0);
  for (const char* c : {"相手先企業コード", "BPID", "取引情報区分", "格納モード", "ファイル名"})
    EXPECT_EQ(Col(row, c), " ") << c;
  for (const char* c : {"終了コード", "詳細コード"}) EXPECT_EQ(Col(row, c), "0000") << c;
  for (const char* c :
       {"最終シーケンス番号", "入力レコード数", "入力ファイルサイズ", "出力レコード数", "出力ファイルサイズ"}) {
    EXPECT_EQ(Col(row, c), "0") << c;
  }

  CloseRequest full;
  full.serial = serial;
  full.branch = *branch;
  full.partnerCompanyCode = "M1";
  full.bpid = "BP01  ";
  full.infoKind = "0100";
  full.lastSequence = 12;
  full.inputRecords = 345;
  // The largest signed 32-bit value, which must be stored without being cut or turned negative.
  full.inputFileSize = 2147483647;
  full.outputRecords = 6;
  full.outputFileSize = 789;
  full.storageMode = "1";
  full.endCode = kConversionFailed;
  full.detailCode = kCiiNoEdiLayout;
  full.fileName = "/work/out/00000001_SND_C01_________0100.LOC";
  EXPECT_TRUE(history.CloseBranch(full).Ok());
  row = *Find(serial, *branch);
  // The process kind 31 is in the list although closing does not set it: StartBranch wrote it, and
  // closing must leave it alone.
  Row expected = {{"相手先企業コード", "M1"}, {"BPID", "BP01  "},
                  {"取引情報区分", "0100"},   {"最終シーケンス番号", "12"},
                  {"入力レコード数", "345"},  {"入力ファイルサイズ", "2147483647"},
                  {"出力レコード数", "6"},    {"出力ファイルサイズ", "789"},
                  {"格納モード", "1"},        {"終了コード", "7200"},
                  {"詳細コード", "0003"},     {"ファイル名", "/work/out/00000001_SND_C01_________0100.LOC"},
                  {"処理種別", "31"}};
  for (const auto& [column, value] : expected) EXPECT_EQ(Col(row, column), value) << column;
}

TEST_P(HistoryTest, StartAndEndStampsComeFromTheClockAcrossMidnight) {
  // Opening takes the first moment and closing the second. Each call must read the clock once for
  // both date and time: a second reading while opening would pair 2026/12/31 with 00:00:01.
  History history(db(), Script({At(2026, 12, 31, 23, 59, 59), At(2027, 1, 1, 0, 0, 1)}));
  const std::int32_t serial = Open(history, "C01");
  CloseRequest close;
  close.serial = serial;
  EXPECT_TRUE(history.CloseBranch(close).Ok());
  auto row = *Find(serial, 0);
  EXPECT_EQ(Col(row, "処理開始日付"), "2026/12/31");
  EXPECT_EQ(Col(row, "処理開始時刻"), "23:59:59");
  EXPECT_EQ(Col(row, "処理終了日付"), "2027/01/01");
  EXPECT_EQ(Col(row, "処理終了時刻"), "00:00:01");
}

TEST_P(HistoryTest, DatabaseFailuresBecomeTheFailureCode) {
  History history(db());
  const std::int32_t serial = Open(history, "C01");
  // The run is opened before the table goes, so the calls below fail in the database and not
  // because of a serial of 0.
  t_->Exec("DROP TABLE FL1102処理履歴ファイル");
  EXPECT_EQ(history.OpenRun(Run("C01")).Failure().code, "9999");
  EXPECT_EQ(history.StartBranch(Step(serial, ProcessKind::kExtraction, "C01")).Failure().code, "9999");
  CloseRequest close;
  close.serial = serial;
  EXPECT_EQ(history.CloseBranch(close).code, "9999");
  // Unlike the three calls above, which turn a database failure into an outcome, the plain look-up
  // lets the DbError through, so its callers have to expect the exception.
  EXPECT_THROW(history.NextBranchNumber(serial), DbError);
}

TEST_P(HistoryTest, TheRunsRowKeepsAStepsDetailCodeAndOpenRowsAreClosedTogether) {
  History history(db());
  const std::int32_t run = Open(history, "C01");
  const std::int32_t other = Open(history, "C02");

  // A step wrote its codes into the run's row; the run's closing keeps the detail code.
  CloseRequest step;
  // No branch is set, so this closes branch 0, the row of the run itself.
  step.serial = run;
  step.endCode = kExtractionFailed;
  step.detailCode = kExtractionNoStatusFile;
  ASSERT_TRUE(history.CloseBranch(step).Ok());
  CloseRequest closing;
  closing.serial = run;
  closing.endCode = kExtractionFailed;
  closing.detailCode = std::nullopt;
  // With this flag and no detail code of its own, the closing may change the end code but must
  // keep the detail 0002 already in the row.
  closing.keepWrittenDetail = true;
  ASSERT_TRUE(history.CloseBranch(closing).Ok());
  EXPECT_EQ(Col(*Find(run, 0), "詳細コード"), "0002");
  // Where no step wrote one, the closing's own is written.
  closing.serial = other;
  ASSERT_TRUE(history.CloseBranch(closing).Ok());
  // This row had no detail code to keep, and the closing gives none, so one blank is stored.
  EXPECT_EQ(Col(*Find(other, 0), "詳細コード"), " ");

  // Rows left open: every one of the serial is closed, the closed ones and other serials stay.
  for (ProcessKind kind : {ProcessKind::kExtraction, ProcessKind::kConvertCii, ProcessKind::kConvertLocal}) {
    // These become branches 1, 2 and 3 of the run; the first is closed next, which leaves 2 and 3
    // open.
    ASSERT_TRUE(history.StartBranch(Step(run, kind, "C01")).Ok());
  }
  CloseRequest first;
  first.serial = run;
  first.branch = 1;
  ASSERT_TRUE(history.CloseBranch(first).Ok());
  // An open run under another serial, there to show that CloseOpenRows stays within the serial it
  // is given.
  const std::int32_t open = Open(history, "C03");
  ASSERT_TRUE(history.CloseOpenRows(run, kRunStopped).Ok());
  EXPECT_EQ(Col(*Find(run, 1), "終了コード"), "0000");
  for (std::int16_t branch : {2, 3}) {
    auto row = *Find(run, branch);
    EXPECT_EQ(Col(row, "終了コード"), "9100");
    // The one code passed in goes into both the end code and the detail code.
    EXPECT_EQ(Col(row, "詳細コード"), "9100");
    EXPECT_NE(Col(row, "処理終了日付"), std::nullopt);
  }
  EXPECT_EQ(Col(*Find(run, 0), "詳細コード"), "0002");
  EXPECT_EQ(Col(*Find(open, 0), "終了コード"), std::nullopt);
}

// Another connection holds a write lock on the history table for a while: the writes wait for it
// and succeed once it is released.
TEST_P(HistoryTest, WritesWaitForALockedTableAndSucceedOnceItIsReleased) {
  History history(db());
  const std::int32_t serial = Open(history, "C01");
  ASSERT_NE(serial, 0);
  struct Case {
    const char* what;
    std::function<Outcome()> write;
  };
  CloseRequest close;
  close.serial = serial;
  close.endCode = kExtractionFailed;
  const Case cases[] = {
      {"open a run", [&] { return history.OpenRun(Run("C02")).AsOutcome(); }},
      {"start a branch",
       [&] { return history.StartBranch(Step(serial, ProcessKind::kExtraction, "C01")).AsOutcome(); }},
      {"close a row", [&] { return history.CloseBranch(close); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto holder = t_->OpenConnection();
    holder->BeginTransaction();
    // Setting the column to itself changes no data but takes a write lock until the commit. On
    // SQLite that lock covers the whole database.
    holder->ExecuteSql("UPDATE FL1102処理履歴ファイル SET センターコード = センターコード WHERE 通番 = ?",
                       {std::int64_t{serial}});
    // On PostgreSQL the update locks just its own row, which would not hold up an insert.
    // EXCLUSIVE mode blocks other writers while plain reads still go through.
    if (holder->Dialect() == "postgresql") holder->ExecuteSql("LOCK TABLE FL1102処理履歴ファイル IN EXCLUSIVE MODE");
    auto started = std::chrono::steady_clock::now();
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      holder->Commit();
    });
    // EXPECT and not ASSERT: returning early would destroy the thread before it is joined, which
    // ends the whole program.
    EXPECT_TRUE(c.write().Ok());
    release.join();
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(600));
  }
  EXPECT_EQ(Col(*Find(serial, 0), "終了コード"), "4100");
  // The run opened at the start, the second run and one branch. Closing adds no row, and waiting
  // must not have written one twice.
  EXPECT_EQ(Count(), 3);
}

// The database's own wait cut short (SQLite's busy wait, PostgreSQL's lock_timeout): the write
// meets "busy" errors and its further attempts carry it past a lock held for 700 ms.
TEST_P(HistoryTest, FurtherAttemptsCarryAWriteWhenTheDatabasesOwnWaitIsShort) {
  History history(db());
  const std::int32_t serial = Open(history, "C01");
  ASSERT_NE(serial, 0);
  // The setting applies to this connection alone. One wait of 50 ms ends long before the lock is
  // released after 700 ms, so a single attempt cannot succeed.
  db().ExecuteSql(db().Dialect() == "sqlite" ? "PRAGMA busy_timeout = 50" : "SET lock_timeout = '50ms'");
  auto holder = t_->OpenConnection();
  holder->BeginTransaction();
  holder->ExecuteSql("UPDATE FL1102処理履歴ファイル SET センターコード = センターコード WHERE 通番 = ?",
                     {std::int64_t{serial}});
  if (holder->Dialect() == "postgresql") holder->ExecuteSql("LOCK TABLE FL1102処理履歴ファイル IN EXCLUSIVE MODE");
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    holder->Commit();
  });
  Result<std::int16_t> branch = history.StartBranch(Step(serial, ProcessKind::kExtraction, "C01"));
  EXPECT_TRUE(branch.Ok()) << branch.Failure().reason;
  release.join();
  // The run and one step: the attempts that met the lock left no rows behind.
  EXPECT_EQ(Count(), 2);
}

// Several processes open runs at the same moment: every run gets a serial of its own and every
// process finds its rows under the serials it was given.
TEST_P(HistoryTest, ConcurrentWriterProcessesNeverShareASerial) {
  constexpr int kWriters = 6;
  constexpr int kRuns = 25;
  test::TempDir dir;
  auto login = t_->Login();
  const test::Program writer(EDI_HISTORY_WRITER);
  const test::ProgramEnvironment environment = {
      {"EDI_WRITER_DSN", login.dataSource}, {"EDI_WRITER_USER", login.userId}, {"EDI_WRITER_PASSWORD", login.password}};

  // A moment 1.5 seconds ahead, in milliseconds since the epoch of the system clock, leaves the
  // processes time to start and connect. They then begin together, which makes clashes over a
  // serial likely.
  auto start = std::chrono::duration_cast<std::chrono::milliseconds>(
                   (std::chrono::system_clock::now() + std::chrono::milliseconds(1500)).time_since_epoch())
                   .count();
  std::vector<test::StartedProgram> children;
  std::vector<std::string> outputs;
  for (int i = 0; i < kWriters; ++i) {
    outputs.push_back(dir.File("writer" + std::to_string(i) + ".txt"));
    // The arguments are the output file, the number of runs and the start time, in the order the
    // writer reads them.
    children.push_back(writer.Start({outputs.back(), std::to_string(kRuns), std::to_string(start)}, environment));
    ASSERT_GT(children.back().Pid(), 0);
  }
  for (test::StartedProgram& child : children) {
    const pid_t pid = child.Pid();
    // Each writer is waited for before the outputs are read, so the files are complete by then.
    const test::ProgramRun ran = child.Wait();
    EXPECT_TRUE(ran.ended && ran.exitCode == 0)
        << "writer " << pid << " exit status " << ran.exitCode << " signal " << ran.signal << "\n"
        << ran.err;
  }

  std::set<std::int32_t> serials;
  for (const auto& output : outputs) {
    std::ifstream in(output);
    std::int32_t serial;
    std::string result, close;
    int branch;
    int lines = 0;
    std::string center;
    // A run that could not be opened is written as serial 0, its code, branch 0 and "none". Such a
    // line still parses, so it shows up in the checks below instead of ending the loop early.
    while (in >> serial >> result >> branch >> close) {
      ++lines;
      EXPECT_EQ(result, "0000");
      EXPECT_EQ(branch, 1);
      EXPECT_EQ(close, "0000");
      // The set spans the files of all the writers, so a serial given to two processes is caught
      // as well as one given twice to the same process.
      EXPECT_TRUE(serials.insert(serial).second) << "serial " << serial << " given twice";
      auto run = Find(serial, 0);
      auto step = Find(serial, 1);
      ASSERT_TRUE(run && step) << serial;
      // The first row read fixes the center, which the writer builds from its process id. The
      // others in the same file must match it, or a process was told a serial whose rows another
      // one wrote.
      if (center.empty()) center = Col(*run, "センターコード").value_or("");
      EXPECT_EQ(Col(*run, "センターコード"), center) << serial;
      EXPECT_EQ(Col(*step, "センターコード"), center) << serial;
      EXPECT_EQ(Col(*step, "終了コード"), "0000") << serial;
    }
    EXPECT_EQ(lines, kRuns) << output;
  }
  EXPECT_EQ(serials.size(), static_cast<std::size_t>(kWriters * kRuns));
  EXPECT_EQ(*serials.begin(), 1);
  // 150 distinct serials with a lowest of 1 and a highest of 150 leave no room for a gap.
  EXPECT_EQ(*serials.rbegin(), kWriters * kRuns);  // no serial skipped either
  // Two rows per run, its own and one step, so 300 in all.
  EXPECT_EQ(Count(), 2 * kWriters * kRuns);
}

// A step's rows in one transaction: another machine (connection) sees none of them until the
// unit has ended, then all; writes rows of another run of its own meanwhile without waiting for
// the unit (PostgreSQL: the unit locks only its own rows); a unit that throws leaves nothing, and
// one inside an open transaction is part of it.
TEST_P(HistoryTest, AStepsRowsInOneTransaction) {
  History history(db());
  Result<std::int32_t> serial = history.OpenRun(RunRequest{});
  ASSERT_TRUE(serial);
  std::unique_ptr<DbConnection> other = t_->OpenConnection();
  // Counts the steps of the run as another connection sees them. The run's own row, branch 0, is
  // left out because it was committed before the unit began.
  auto rowsSeenElsewhere = [&] {
    auto rows = other->OpenReadOnly("SELECT COUNT(*) AS n FROM FL1102処理履歴ファイル WHERE 通番 = ? AND 枝番 > 0",
                                    {std::int64_t{*serial}});
    std::string n = rows.Get("n").value_or("");
    // Closed before returning, since a result left open can hold a read lock on SQLite that the
    // commit would then run into.
    rows.Close();
    return n;
  };
  BranchRequest branch;
  branch.serial = *serial;
  branch.processKind = ProcessKind::kConvertLocal;
  Outcome committed = InOneTransaction(db(), [&] {
    // A failed ASSERT in here returns from the lambda only, so the unit would end normally and
    // what it had written would be committed.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(history.StartBranch(branch));
    EXPECT_EQ(rowsSeenElsewhere(), "0");
    // SQLite allows one writer at a time for the whole database. A write by the other connection
    // would wait for this unit, which cannot end while the same thread waits.
    if (GetParam() == Backend::Postgres) {
      // Another machine's run goes on meanwhile.
      Result<std::int32_t> elsewhere = History(*other).OpenRun(RunRequest{});
      ASSERT_TRUE(elsewhere);
      EXPECT_NE(*elsewhere, *serial);
    }
  });
  EXPECT_TRUE(committed.Ok()) << committed.reason;
  EXPECT_EQ(rowsSeenElsewhere(), "3");

  EXPECT_THROW(InOneTransaction(db(),
                                [&] {
                                  // This would be the fourth step. It is written before the throw,
                                  // so the unchanged count of 3 below shows that it was undone.
                                  ASSERT_TRUE(history.StartBranch(branch));
                                  throw std::runtime_error("the step fails half-way");
                                }),
               std::runtime_error);
  // The rollback is done by the time the exception arrives, so the caller can go on using the
  // connection.
  EXPECT_FALSE(db().InTransaction());
  EXPECT_EQ(rowsSeenElsewhere(), "3");

  db().BeginTransaction();
  EXPECT_TRUE(InOneTransaction(db(), [&] { ASSERT_TRUE(history.StartBranch(branch)); }).Ok());
  // The unit joined a transaction it did not begin, so success here means only that the unit ran:
  // the commit stays with the caller.
  EXPECT_TRUE(db().InTransaction());
  // Still 3 for the other connection; the new step appears as the fourth only after the caller's
  // commit.
  EXPECT_EQ(rowsSeenElsewhere(), "3");
  db().Commit();
  EXPECT_EQ(rowsSeenElsewhere(), "4");
}

}  // namespace
}  // namespace edi::db
