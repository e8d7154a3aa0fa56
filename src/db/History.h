#pragma once
// Rows of FL1102処理履歴ファイル: one per run (branch 0) and one per step of it.
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "base/ResultCode.h"
#include "db/DbConnection.h"
#include "platform/LocalTime.h"

namespace edi::db {

// 送受信種別 and 相手先種別 of the rows this system writes: outgoing, to a center.
inline constexpr const char* kOutgoing = "S";
inline constexpr const char* kPartnerCenter = "1";

// 処理種別 of a history row.
enum class ProcessKind : std::uint8_t {
  kRun,           // "02": the run's own row (branch 0)
  kExtraction,    // "42": a line of the extraction program's status file, or a later failure
  kConvertCii,    // "31": the conversion of a file whose name ends in CII
  kConvertLocal,  // "32": the conversion of a local data file
  kXmlForm,       // "33": the XML form of the run's CII file
  kSend,          // "20": a send, resend or further attempt
};
// The two characters stored for a kind.
const char* ProcessKindText(ProcessKind kind);
// The kind stored as these characters; nullopt for anything else.
std::optional<ProcessKind> ProcessKindOf(std::string_view stored);

struct RunRequest {
  std::string sendReceiveKind = kOutgoing;   // 送受信種別
  std::string partnerKind = kPartnerCenter;  // 相手先種別
  ProcessKind processKind = ProcessKind::kRun;
  std::string centerCode;  // センターコード
};

struct BranchRequest {
  std::int32_t serial = 0;
  std::string sendReceiveKind = kOutgoing;
  std::string partnerKind = kPartnerCenter;
  ProcessKind processKind = ProcessKind::kRun;
  std::string centerCode;
};

// The end columns of a row. Empty texts are stored as one blank.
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
  ResultCode endCode = kResultOk;   // 終了コード
  // 詳細コード; none: one blank.
  std::optional<ResultCode> detailCode = kDetailOk;
  std::string fileName;  // ファイル名
  // The run's own row: a detail code that a step already wrote there (not null, not blank) stays,
  // and detailCode is written only where none was.
  bool keepWrittenDetail = false;
};

// Local time source; tests replace it to cross midnight.
using Clock = std::function<std::tm()>;

// Every write waits for a database that another writer holds: SQLite's busy wait (see
// DbConnection), then a few more attempts with growing pauses for an error that says the database
// was busy, before it counts as failed. Inside a caller's transaction nothing is tried again.
class History {
 public:
  explicit History(DbConnection& db, Clock clock = platform::LocalNow);

  // Takes a new serial (highest + 1, safe against concurrent writers) and writes the run's row
  // (branch 0): the serial, once the row is written. A failure (9999, the database's reason)
  // takes no serial.
  Result<std::int32_t> OpenRun(const RunRequest& request);
  // Next free branch number of a serial (1 when it has no row). Throws DbError.
  std::int16_t NextBranchNumber(std::int32_t serial);
  // Writes a step's row under the next free branch of the serial: its branch number.
  Result<std::int16_t> StartBranch(const BranchRequest& request);
  // Fills the end columns of the row; fails (9999) when there is no such row, writing nothing.
  Outcome CloseBranch(const CloseRequest& request);
  // Closes every row of the serial that has no end code yet (a step's row left open when the run
  // was stopped) with the end code, which is also its detail code unless one was written.
  Outcome CloseOpenRows(std::int32_t serial, ResultCode endCode);

 private:
  DbConnection& db_;
  Clock clock_;
};

}  // namespace edi::db
