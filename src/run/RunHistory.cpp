// The listing of past runs and the rows of one run, from the history table and the log.
#include "run/RunHistory.h"

#include <map>

#include "base/ResultCode.h"
#include "base/Text.h"
#include "db/History.h"
#include "platform/OperationLog.h"

namespace edi::run {
namespace {

// The stage (0 extraction, 1 conversion, 2 send) of a row's 処理種別; -1 for the run's own row.
int StageOf(const std::string& processKind) {
  const std::optional<db::ProcessKind> kind = db::ProcessKindOf(processKind);
  if (!kind) return -1;
  switch (*kind) {
    case db::ProcessKind::kExtraction: return 0;
    case db::ProcessKind::kConvertCii:
    case db::ProcessKind::kConvertLocal:
    case db::ProcessKind::kXmlForm: return 1;
    case db::ProcessKind::kSend: return 2;
    case db::ProcessKind::kRun: break;
  }
  return -1;
}

// Each stage's result is the end code of its last row (the rule the stages set their result by).
// A stage that ended the run without a row of its own (no status file, no local file, a send
// that failed) gets the run's code.
void FillStages(db::DbConnection& db, RunSummary& run) {
  auto rows = db.OpenReadOnly(
      "SELECT 枝番, 処理種別, 終了コード FROM FL1102処理履歴ファイル WHERE 通番 = ? AND 枝番 > 0 ORDER BY 枝番",
      {std::int64_t{run.serial}});
  for (; !rows.AtEnd(); rows.MoveNext()) {
    const int stage = StageOf(TrimBlanks(rows.Get("処理種別").value_or("")));
    if (stage < 0) continue;
    run.stages[stage] = rows.Get("終了コード").value_or("open");
    if (stage == 2) ++run.sends;
  }
  rows.Close();
  if (!run.code || kResultOk == *run.code) return;
  for (auto& stage : run.stages) {
    if (!stage) {
      stage = run.code;
      return;
    }
    if (!(kResultOk == *stage)) return;
  }
}

// The operator of each run, from the operational log's start lines.
std::map<std::int32_t, std::string> OperatorsOf(const std::string& logPath) {
  std::map<std::int32_t, std::string> operators;
  for (const platform::OperationEvent& e : platform::ReadOperationLog(logPath)) {
    if (e.event == "start" && e.text.rfind("operator ", 0) == 0) operators[e.serial] = e.text.substr(9);
  }
  return operators;
}

}  // namespace

std::string DateText(std::string date) {
  for (char& c : date) {
    if (c == '-') c = '/';
  }
  return date.substr(0, 10);
}

std::vector<RunSummary> ListRuns(db::DbConnection& db, const RunFilter& filter, const std::string& operationLogPath) {
  std::string sql =
      "SELECT 通番, 処理開始日付, 処理開始時刻, センターコード, 終了コード FROM FL1102処理履歴ファイル"
      " WHERE 枝番 = 0";
  std::vector<db::DbValue> params;
  if (filter.center) {
    sql += " AND センターコード = ?";
    params.push_back(*filter.center);
  }
  if (filter.failed) {
    sql += " AND (終了コード IS NULL OR 終了コード <> ?)";
    params.push_back(kResultOk.Text());
  }
  sql += " ORDER BY 通番 DESC";

  std::vector<RunSummary> runs;
  auto rows = db.OpenReadOnly(sql, params);
  for (; !rows.AtEnd() && static_cast<int>(runs.size()) < filter.last; rows.MoveNext()) {
    RunSummary run;
    run.serial = static_cast<std::int32_t>(std::stoll(rows.Get("通番").value_or("0")));
    run.date = DateText(rows.Get("処理開始日付").value_or(""));
    if (filter.since && run.date < *filter.since) continue;
    run.time = rows.Get("処理開始時刻").value_or("").substr(0, 8);
    run.center = TrimBlanks(rows.Get("センターコード").value_or(""));
    run.code = rows.Get("終了コード");
    runs.push_back(std::move(run));
  }
  rows.Close();

  const std::map<std::int32_t, std::string> operators = OperatorsOf(operationLogPath);
  for (RunSummary& run : runs) {
    FillStages(db, run);
    if (auto found = operators.find(run.serial); found != operators.end()) run.operatorCode = found->second;
  }
  return runs;
}

std::vector<HistoryRowValues> RunRows(db::DbConnection& db, std::int32_t serial) {
  std::vector<HistoryRowValues> found;
  auto rows =
      db.OpenReadOnly("SELECT * FROM FL1102処理履歴ファイル WHERE 通番 = ? ORDER BY 枝番", {std::int64_t{serial}});
  for (; !rows.AtEnd(); rows.MoveNext()) {
    HistoryRowValues row;
    for (const std::string& c : rows.Columns()) row.emplace_back(c, rows.Get(c));
    found.push_back(std::move(row));
  }
  rows.Close();
  return found;
}

}  // namespace edi::run
