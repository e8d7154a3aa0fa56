#pragma once
// Rows of FL1102処理履歴ファイル: one per run (branch 0) and one per step of it.
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "base/ResultCode.h"
#include "db/DbConnection.h"
#include "platform/LocalTime.h"

namespace edi::db {

struct RunRequest {
  std::string sendReceiveKind;  // 送受信種別
  std::string partnerKind;      // 相手先種別
  std::string processKind;      // 処理種別
  std::string centerCode;       // センターコード
  std::int32_t serial = 0;      // out
  ResultCode result;            // out
};

struct BranchRequest {
  std::int32_t serial = 0;
  std::string sendReceiveKind;
  std::string partnerKind;
  std::string processKind;
  std::string centerCode;
  std::int16_t branch = 0;  // out
  ResultCode result;        // out
};

struct CloseRequest {
  std::int32_t serial = 0;
  std::int16_t branch = 0;
  std::string partnerCompanyCode;   // 相手先企業コード
  std::string bpid;                 // BPID
  std::string infoKind;             // 取引情報区分
  std::int32_t lastSequence = 0;    // 最終シーケンス番号
  std::int32_t inputRecords = 0;    // 入力レコード数
  std::int32_t inputFileSize = 0;   // 入力ファイルサイズ
  std::int32_t outputRecords = 0;   // 出力レコード数
  std::int32_t outputFileSize = 0;  // 出力ファイルサイズ
  std::string storageMode;          // 格納モード
  std::string endCode;              // 終了コード (set to "9999" when the row does not exist)
  std::string detailCode;           // 詳細コード
  std::string fileName;             // ファイル名
  // The run's own row: a detail code that a step already wrote there (not null, not blank) stays,
  // and detailCode is written only where none was.
  bool keepWrittenDetail = false;
  ResultCode result;  // out
};

// Local time source; tests replace it to cross midnight.
using Clock = std::function<std::tm()>;

// Every write waits for a database that another writer holds: SQLite's busy wait (see
// DbConnection), then a few more attempts with growing pauses for an error that says the database
// was busy, before it counts as failed. Inside a caller's transaction nothing is tried again.
class History {
 public:
  explicit History(DbConnection& db, Clock clock = platform::LocalNow);

  // New serial (highest + 1, safe against concurrent writers) and the run's row (branch 0).
  ResultCode OpenRun(RunRequest& request);
  // Next free branch number of a serial (1 when it has no row). Throws DbError.
  std::int16_t NextBranchNumber(std::int32_t serial);
  ResultCode StartBranch(BranchRequest& request);
  ResultCode CloseBranch(CloseRequest& request);
  // Closes every row of the serial that has no end code yet (a step's row left open when the run
  // was stopped) with the end code, which is also its detail code unless one was written.
  ResultCode CloseOpenRows(std::int32_t serial, const std::string& endCode);

  // Why the last operation that failed did so, in words (the database's message); empty when none
  // has failed.
  const std::string& LastError() const { return lastError_; }

 private:
  ResultCode Failed(const std::exception& e);

  DbConnection& db_;
  Clock clock_;
  std::string lastError_;
};

}  // namespace edi::db
