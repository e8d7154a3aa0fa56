// The listing of past runs, the rows and the events of one run, from the database.
#include "run/RunHistory.h"

#include <algorithm>

#include "base/ResultCode.h"
#include "base/Text.h"
#include "db/History.h"
#include "platform/LocalTime.h"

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
void FillMissingStages(RunSummary& run) {
  if (!run.code || kResultOk == *run.code) return;
  for (auto& stage : run.stages) {
    if (!stage) {
      stage = run.code;
      return;
    }
    if (!(kResultOk == *stage)) return;
  }
}

}  // namespace

std::string DateText(std::string date) {
  for (char& c : date) {
    if (c == '-') c = '/';
  }
  return date.substr(0, 10);
}

std::vector<RunSummary> ListRuns(db::DbConnection& db, const RunFilter& filter) {
  // The runs wanted, newest first and no more than asked for, each with its operator; every
  // filter a condition of the query, so that the indexes of create-db serve it. The literal code
  // of the failed filter lets the index of failed runs serve (it is ours, not an outside value).
  std::string runs =
      "SELECT h.通番, h.処理開始日付, h.処理開始時刻, h.センターコード, h.終了コード FROM FL1102処理履歴ファイル h"
      " WHERE h.枝番 = 0";
  std::vector<db::DbValue> params;
  if (filter.center) {
    runs += " AND h.センターコード = ?";
    params.push_back(*filter.center);
  }
  if (filter.failed) runs += " AND (h.終了コード IS NULL OR h.終了コード <> '" + kResultOk.Text() + "')";
  if (filter.since) {
    // No run of the day or later has a serial below the lowest of them: bounding the serials so
    // (found through the index of start days; the "+" keeps the query from looking for it along
    // the serials) lets the newest runs be read back from the top without passing every older run.
    runs +=
        " AND h.処理開始日付 >= ? AND h.通番 >= (SELECT MIN(+d.通番) FROM FL1102処理履歴ファイル d"
        " WHERE d.枝番 = 0 AND d.処理開始日付 >= ?)";
    params.push_back(*filter.since);
    params.push_back(*filter.since);
  }
  runs += " ORDER BY h.通番 DESC LIMIT ?";
  params.push_back(std::int64_t{std::max(filter.last, 0)});
  // With their stage rows, in one query.
  const std::string sql =
      "SELECT r.通番, r.処理開始日付, r.処理開始時刻, r.センターコード, r.終了コード,"
      " (SELECT e.operator_code FROM edi_run_events e WHERE e.serial = r.通番 AND e.event = '" +
      std::string(db::kEventStart) +
      "' ORDER BY e.id LIMIT 1) AS 担当者,"
      " s.処理種別 AS 枝処理種別, s.終了コード AS 枝終了コード"
      " FROM (" +
      runs +
      ") r LEFT JOIN FL1102処理履歴ファイル s ON s.通番 = r.通番 AND s.枝番 > 0"
      " ORDER BY r.通番 DESC, s.枝番";

  std::vector<RunSummary> found;
  db::ResultSet rows = db.OpenReadOnly(sql, params);
  for (; !rows.AtEnd(); rows.MoveNext()) {
    const auto serial = static_cast<std::int32_t>(std::stoll(rows.Get("通番").value_or("0")));
    if (found.empty() || found.back().serial != serial) {
      if (!found.empty()) FillMissingStages(found.back());
      RunSummary run;
      run.serial = serial;
      run.date = DateText(rows.Get("処理開始日付").value_or(""));
      run.time = rows.Get("処理開始時刻").value_or("").substr(0, 8);
      run.center = TrimBlanks(rows.Get("センターコード").value_or(""));
      run.code = rows.Get("終了コード");
      run.operatorCode = rows.Get("担当者");
      found.push_back(std::move(run));
    }
    RunSummary& run = found.back();
    const int stage = StageOf(TrimBlanks(rows.Get("枝処理種別").value_or("")));
    if (stage < 0) continue;
    run.stages[stage] = rows.Get("枝終了コード").value_or("open");
    if (stage == 2) ++run.sends;
  }
  rows.Close();
  if (!found.empty()) FillMissingStages(found.back());
  return found;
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

std::vector<db::RunEvent> RunStory(db::DbConnection& db, std::int32_t serial) { return db::RunEventsOf(db, serial); }

std::string EventLine(const db::RunEvent& e) {
  std::string line = platform::LocalTextOf(e.loggedAt) + "  " + e.center + "  " + e.event;
  if (!e.code.empty()) line += "  " + e.code;
  if (!e.reason.empty()) line += "  " + e.reason;
  return line + "  [" + e.machine + "]";
}

}  // namespace edi::run
