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

std::string OrDefault(const std::string& value, const char* fallback) {
  return value.empty() ? std::string(fallback) : value;
}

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

History::History(DbConnection& db, Clock clock) : db_(db), clock_(std::move(clock)) {}

// The serial is the highest one plus one, as a single writer would take it. The primary key on
// (通番, 枝番) settles a race with another writer: the loser's insert is refused and it tries the
// next number, so no serial is ever handed out twice.
ResultCode History::OpenRun(RunRequest& request) {
  try {
    std::int64_t taken = 0;  // serials up to this one are known to be in use
    std::minstd_rand jitter(std::random_device{}());
    for (int attempt = 1;; ++attempt) {
      std::int64_t highest = HighestOrZero(db_, "SELECT MAX(通番) AS 通番 FROM FL1102処理履歴ファイル", {}, "通番");
      std::int64_t serial = std::max(highest, taken) + 1;
      if (serial > std::numeric_limits<std::int32_t>::max()) {
        return request.result = Failed(std::runtime_error("no serial number is left above " + std::to_string(highest)));
      }
      request.serial = static_cast<std::int32_t>(serial);
      auto stamp = StampOf(clock_());
      try {
        Execute(db_, kInsertRow,
                {serial, std::int64_t{0}, request.sendReceiveKind, request.partnerKind, request.processKind, stamp.date,
                 stamp.time, request.centerCode});
        return request.result = kResultOk;
      } catch (const DbError& e) {
        // Inside a caller's transaction a refused insert may have spoilt it: no retry there.
        if (!e.IsUniqueViolation() || db_.InTransaction() || attempt >= kMaxSerialAttempts) throw;
        taken = serial;
        std::this_thread::sleep_for(std::chrono::microseconds(jitter() % (200 * attempt + 1)));
      }
    }
  } catch (const std::exception& e) {
    return request.result = Failed(e);
  } catch (...) {
    return request.result = Failed(std::runtime_error("unexpected failure"));
  }
}

std::int16_t History::NextBranchNumber(std::int32_t serial) {
  std::int64_t highest = HighestOrZero(db_, "SELECT MAX(枝番) AS 枝番 FROM FL1102処理履歴ファイル WHERE 通番 = ?",
                                       {std::int64_t{serial}}, "枝番");
  if (highest >= std::numeric_limits<std::int16_t>::max()) {
    throw DbError("serial " + std::to_string(serial) + " has no free branch number left");
  }
  return static_cast<std::int16_t>(highest + 1);
}

ResultCode History::StartBranch(BranchRequest& request) {
  if (request.serial == 0) {
    try {
      db_.Commit();
    } catch (...) {
    }
    return request.result = kResultFailure;
  }
  try {
    request.sendReceiveKind = OrDefault(request.sendReceiveKind, " ");
    request.partnerKind = OrDefault(request.partnerKind, " ");
    request.processKind = OrDefault(request.processKind, " ");
    // A run's rows may get a writer besides the run (a resend from another machine on a shared
    // database): as with serials, the primary key settles a race for a branch number, and the
    // loser takes the next one.
    for (int attempt = 1;; ++attempt) {
      request.branch = NextBranchNumber(request.serial);
      auto stamp = StampOf(clock_());
      try {
        Execute(db_, kInsertRow,
                {std::int64_t{request.serial}, std::int64_t{request.branch}, request.sendReceiveKind,
                 request.partnerKind, request.processKind, stamp.date, stamp.time, request.centerCode});
        return request.result = kResultOk;
      } catch (const DbError& e) {
        if (!e.IsUniqueViolation() || db_.InTransaction() || attempt >= kMaxBranchAttempts) throw;
      }
    }
  } catch (const std::exception& e) {
    return request.result = Failed(e);
  } catch (...) {
    return request.result = Failed(std::runtime_error("unexpected failure"));
  }
}

ResultCode History::CloseBranch(CloseRequest& request) {
  if (request.serial == 0) return request.result = kResultFailure;
  try {
    CloseRequest filled = request;
    filled.partnerCompanyCode = OrDefault(request.partnerCompanyCode, " ");
    filled.bpid = OrDefault(request.bpid, " ");
    filled.infoKind = OrDefault(request.infoKind, " ");
    filled.storageMode = OrDefault(request.storageMode, " ");
    filled.fileName = OrDefault(request.fileName, " ");
    filled.endCode = OrDefault(request.endCode, "0000");
    filled.detailCode = OrDefault(request.detailCode, "0000");
    auto stamp = StampOf(clock_());
    auto changed = Execute(
        db_, request.keepWrittenDetail ? kCloseRowKeepingDetail : kCloseRow,
        {stamp.date, stamp.time, filled.partnerCompanyCode, filled.bpid, filled.infoKind,
         std::int64_t{filled.lastSequence}, std::int64_t{filled.inputRecords}, std::int64_t{filled.inputFileSize},
         std::int64_t{filled.outputRecords}, std::int64_t{filled.outputFileSize}, filled.storageMode, filled.endCode,
         filled.detailCode, filled.fileName, std::int64_t{request.serial}, std::int64_t{request.branch}});
    if (changed == 0) {
      // No such row: nothing is written; the caller learns of it through its end code.
      lastError_ =
          "serial " + std::to_string(request.serial) + " has no row of branch " + std::to_string(request.branch);
      db_.Commit();
      request.endCode = kResultFailure;
      return request.result;
    }
    request = filled;
    return request.result = kResultOk;
  } catch (const std::exception& e) {
    return request.result = Failed(e);
  } catch (...) {
    return request.result = Failed(std::runtime_error("unexpected failure"));
  }
}

ResultCode History::CloseOpenRows(std::int32_t serial, const std::string& endCode) {
  if (serial == 0) return kResultFailure;
  try {
    auto stamp = StampOf(clock_());
    Execute(db_, kCloseOpenRows, {stamp.date, stamp.time, endCode, endCode, std::int64_t{serial}});
    return kResultOk;
  } catch (const std::exception& e) {
    return Failed(e);
  }
}

ResultCode History::Failed(const std::exception& e) {
  lastError_ = e.what();
  return kResultFailure;
}

}  // namespace edi::db
