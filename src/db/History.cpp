// Rows of the processing history: race-safe serials, branches, closing a row.
#include "db/History.h"

#include <chrono>
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>
#include <thread>

#include "db/BusyRetry.h"

namespace edi::db {

namespace {

constexpr int kMaxSerialAttempts = 200;
constexpr int kMaxBranchAttempts = 20;

const char* const kInsertRow =
    "INSERT INTO FL1102処理履歴ファイル (通番, 枝番, 送受信種別, 相手先種別, 処理種別, 処理開始日付, "
    "処理開始時刻, センターコード) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

const char* const kCloseRow =
    "UPDATE FL1102処理履歴ファイル SET 処理終了日付 = ?, 処理終了時刻 = ?, 相手先企業コード = ?, BPID = ?, "
    "取引情報区分 = ?, 最終シーケンス番号 = ?, 入力レコード数 = ?, 入力ファイルサイズ = ?, 出力レコード数 = ?, "
    "出力ファイルサイズ = ?, 格納モード = ?, 終了コード = ?, 詳細コード = ?, ファイル名 = ? "
    "WHERE 通番 = ? AND 枝番 = ?";

// The same, keeping a detail code already written.
const char* const kCloseRowKeepingDetail =
    "UPDATE FL1102処理履歴ファイル SET 処理終了日付 = ?, 処理終了時刻 = ?, 相手先企業コード = ?, BPID = ?, "
    "取引情報区分 = ?, 最終シーケンス番号 = ?, 入力レコード数 = ?, 入力ファイルサイズ = ?, 出力レコード数 = ?, "
    "出力ファイルサイズ = ?, 格納モード = ?, 終了コード = ?, "
    "詳細コード = CASE WHEN 詳細コード IS NULL OR TRIM(詳細コード) = '' THEN ? ELSE 詳細コード END, ファイル名 = ? "
    "WHERE 通番 = ? AND 枝番 = ?";

const char* const kCloseOpenRows =
    "UPDATE FL1102処理履歴ファイル SET 処理終了日付 = ?, 処理終了時刻 = ?, 終了コード = ?, "
    "詳細コード = CASE WHEN 詳細コード IS NULL OR TRIM(詳細コード) = '' THEN ? ELSE 詳細コード END "
    "WHERE 通番 = ? AND 終了コード IS NULL";

// "yyyy/mm/dd" and "hh:mm:ss" of one reading of the clock.
struct Stamp {
  std::string date, time;
};

Stamp StampOf(const std::tm& t) {
  char date[32], time[32];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return {date, time};
}

std::string OrBlank(const std::string& value) { return value.empty() ? std::string(" ") : value; }

std::int64_t Execute(DbConnection& db, const std::string& sql, const std::vector<DbValue>& params) {
  return WhileBusy(db, [&] { return db.ExecuteSql(sql, params); });
}

// The highest value of a number column as read back (null when there is no row).
std::int64_t HighestOrZero(DbConnection& db, const std::string& sql, const std::vector<DbValue>& params,
                           const std::string& column) {
  return WhileBusy(db, [&] {
    auto rows = db.OpenReadOnly(sql, params);
    std::int64_t highest = 0;
    if (!rows.AtEnd()) {
      if (auto value = rows.Get(column)) highest = std::stoll(*value);
    }
    rows.Close();
    return highest;
  });
}

}  // namespace

const char* ProcessKindText(ProcessKind kind) {
  switch (kind) {
    case ProcessKind::kRun: return "02";
    case ProcessKind::kExtraction: return "42";
    case ProcessKind::kConvertCii: return "31";
    case ProcessKind::kConvertLocal: return "32";
    case ProcessKind::kXmlForm: return "33";
    case ProcessKind::kSend: return "20";
  }
  return " ";
}

std::optional<ProcessKind> ProcessKindOf(std::string_view stored) {
  for (ProcessKind kind : {ProcessKind::kRun, ProcessKind::kExtraction, ProcessKind::kConvertCii,
                           ProcessKind::kConvertLocal, ProcessKind::kXmlForm, ProcessKind::kSend}) {
    if (stored == ProcessKindText(kind)) return kind;
  }
  return std::nullopt;
}

History::History(DbConnection& db, Clock clock) : db_(db), clock_(std::move(clock)) {}

// The serial is the highest one plus one, as a single writer would take it. The primary key on
// (通番, 枝番) settles a race with another writer: the loser's insert is refused and it tries the
// next number, so no serial is ever handed out twice.
Result<std::int32_t> History::OpenRun(const RunRequest& request) {
  return Guarded([&]() -> Result<std::int32_t> {
    std::int64_t taken = 0;  // serials up to this one are known to be in use
    std::minstd_rand jitter(std::random_device{}());
    for (int attempt = 1;; ++attempt) {
      std::int64_t highest = HighestOrZero(db_, "SELECT MAX(通番) AS 通番 FROM FL1102処理履歴ファイル", {}, "通番");
      std::int64_t serial = std::max(highest, taken) + 1;
      if (serial > std::numeric_limits<std::int32_t>::max()) {
        return Outcome::Failure(kResultFailure, "no serial number is left above " + std::to_string(highest));
      }
      auto stamp = StampOf(clock_());
      try {
        Execute(db_, kInsertRow,
                {serial, std::int64_t{0}, OrBlank(request.sendReceiveKind), OrBlank(request.partnerKind),
                 std::string(ProcessKindText(request.processKind)), stamp.date, stamp.time, request.centerCode});
        return static_cast<std::int32_t>(serial);
      } catch (const DbError& e) {
        // Inside a caller's transaction a refused insert may have spoilt it: no retry there.
        if (!e.IsUniqueViolation() || db_.InTransaction() || attempt >= kMaxSerialAttempts) throw;
        taken = serial;
        std::this_thread::sleep_for(std::chrono::microseconds(jitter() % (200 * attempt + 1)));
      }
    }
  });
}

std::int16_t History::NextBranchNumber(std::int32_t serial) {
  std::int64_t highest = HighestOrZero(db_, "SELECT MAX(枝番) AS 枝番 FROM FL1102処理履歴ファイル WHERE 通番 = ?",
                                       {std::int64_t{serial}}, "枝番");
  if (highest >= std::numeric_limits<std::int16_t>::max()) {
    throw DbError("serial " + std::to_string(serial) + " has no free branch number left");
  }
  return static_cast<std::int16_t>(highest + 1);
}

Result<std::int16_t> History::StartBranch(const BranchRequest& request) {
  if (request.serial == 0) {
    try {
      db_.Commit();
    } catch (...) {
    }
    return Outcome::Failure(kResultFailure, "a step's row needs the serial of its run");
  }
  return Guarded([&]() -> Result<std::int16_t> {
    // A run's rows may get a writer besides the run (a resend from another machine on a shared
    // database): as with serials, the primary key settles a race for a branch number, and the
    // loser takes the next one.
    for (int attempt = 1;; ++attempt) {
      const std::int16_t branch = NextBranchNumber(request.serial);
      auto stamp = StampOf(clock_());
      try {
        Execute(db_, kInsertRow,
                {std::int64_t{request.serial}, std::int64_t{branch}, OrBlank(request.sendReceiveKind),
                 OrBlank(request.partnerKind), std::string(ProcessKindText(request.processKind)), stamp.date,
                 stamp.time, request.centerCode});
        return branch;
      } catch (const DbError& e) {
        if (!e.IsUniqueViolation() || db_.InTransaction() || attempt >= kMaxBranchAttempts) throw;
      }
    }
  });
}

Outcome History::CloseBranch(const CloseRequest& request) {
  if (request.serial == 0) return Outcome::Failure(kResultFailure, "a row to close needs the serial of its run");
  return Guarded([&]() -> Result<bool> {
           auto stamp = StampOf(clock_());
           const std::string detail = request.detailCode ? request.detailCode->Text() : std::string(" ");
           auto changed = Execute(
               db_, request.keepWrittenDetail ? kCloseRowKeepingDetail : kCloseRow,
               {stamp.date, stamp.time, OrBlank(request.partnerCompanyCode), OrBlank(request.bpid),
                OrBlank(request.infoKind), std::int64_t{request.lastSequence}, std::int64_t{request.inputRecords},
                std::int64_t{request.inputFileSize}, std::int64_t{request.outputRecords},
                std::int64_t{request.outputFileSize}, OrBlank(request.storageMode), request.endCode.Text(), detail,
                OrBlank(request.fileName), std::int64_t{request.serial}, std::int64_t{request.branch}});
           if (changed == 0) {
             // No such row: nothing is written.
             db_.Commit();
             return Outcome::Failure(kResultFailure, "serial " + std::to_string(request.serial) +
                                                         " has no row of branch " + std::to_string(request.branch));
           }
           return true;
         })
      .AsOutcome();
}

Outcome History::CloseOpenRows(std::int32_t serial, ResultCode endCode) {
  if (serial == 0) return Outcome::Failure(kResultFailure, "rows to close need the serial of their run");
  return Guarded([&]() -> Result<bool> {
           auto stamp = StampOf(clock_());
           Execute(db_, kCloseOpenRows, {stamp.date, stamp.time, endCode.Text(), endCode.Text(), std::int64_t{serial}});
           return true;
         })
      .AsOutcome();
}

}  // namespace edi::db
