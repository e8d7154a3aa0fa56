// edi history: the recent runs one line each (with filters), or every history row of one run in
// branch order followed by what the operational log holds of it.
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/RunFileNames.h"
#include "app/Settings.h"
#include "base/ResultCode.h"
#include "base/Text.h"
#include "cli/Command.h"
#include "cli/Configure.h"
#include "cli/Json.h"
#include "db/DbConnection.h"
#include "platform/OperationLog.h"

namespace edi::cli {
namespace {

constexpr int kDefaultLast = 20;

struct HistoryArguments {
  std::optional<std::int64_t> serial;
  std::optional<int> last;
  std::optional<std::string> center;
  bool failed = false;
  std::optional<std::string> since;  // "yyyy/mm/dd"
  bool json = false;
};

bool ParseNumber(const std::string& text, std::int64_t max, std::int64_t& value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = std::stoll(text);
  return value <= max;
}

bool IsDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '/' || text[7] != '/') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Empty when the arguments are right, else what is wrong with them.
std::string ParseArguments(const std::vector<std::string>& args, HistoryArguments& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--json") {
      out.json = true;
    } else if (a == "--failed") {
      out.failed = true;
    } else if (a == "--last") {
      const std::string* v = value();
      std::int64_t n = 0;
      if (!v || !ParseNumber(*v, 1000000, n) || n == 0) return "--last takes a number of runs from 1";
      out.last = static_cast<int>(n);
    } else if (a == "--center") {
      const std::string* v = value();
      if (!v || v->empty()) return "--center takes a center code";
      out.center = *v;
    } else if (a == "--since") {
      const std::string* v = value();
      if (!v || !IsDate(*v)) return "--since takes a date yyyy/mm/dd";
      out.since = *v;
    } else if (!a.empty() && a[0] == '-') {
      return "unknown option " + a;
    } else {
      std::int64_t serial = 0;
      if (out.serial || !ParseNumber(a, std::numeric_limits<std::int32_t>::max(), serial)) {
        return "one serial number is expected, not " + a;
      }
      out.serial = serial;
    }
  }
  if (out.serial && (out.last || out.center || out.failed || out.since)) {
    return "a serial number takes no filter";
  }
  return {};
}

std::optional<std::string> Value(const db::ResultSet& rows, const char* column) { return rows.Get(column); }

// A date as read back: "yyyy/mm/dd" whatever separator the column's type gives.
std::string DateText(std::string date) {
  for (char& c : date) {
    if (c == '-') c = '/';
  }
  return date.substr(0, 10);
}

// One run of the listing.
struct RunLine {
  std::int64_t serial = 0;
  std::string date, time, center;
  std::optional<std::string> operatorCode;
  std::optional<std::string> stages[3];  // extraction, conversion, send: "0000", a code, "open", or none
  std::optional<std::string> code;       // the run's end code; none while the run is open
};

int StageOf(const std::string& processKind) {
  if (processKind == "42") return 0;
  if (processKind == "31" || processKind == "32" || processKind == "33") return 1;
  if (processKind == "20") return 2;
  return -1;
}

// Each stage's result is the end code of its last row (the rule the stages set their result by).
// A stage that ended the run without a row of its own (no status file, no local file, a send
// that failed) gets the run's code.
void FillStages(db::DbConnection& db, RunLine& run) {
  auto rows = db.OpenReadOnly(
      "SELECT 枝番, 処理種別, 終了コード FROM FL1102処理履歴ファイル WHERE 通番 = ? AND 枝番 > 0 ORDER BY 枝番",
      {run.serial});
  for (; !rows.AtEnd(); rows.MoveNext()) {
    const int stage = StageOf(TrimBlanks(Value(rows, "処理種別").value_or("")));
    if (stage >= 0) run.stages[stage] = Value(rows, "終了コード").value_or("open");
  }
  if (!run.code || *run.code == kResultOk) return;
  for (auto& stage : run.stages) {
    if (!stage) {
      stage = run.code;
      return;
    }
    if (*stage != kResultOk) return;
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

std::string Shown(const std::optional<std::string>& text) { return text ? *text : "-"; }

int ListRuns(db::DbConnection& db, const app::Settings& settings, const HistoryArguments& args) {
  std::string sql =
      "SELECT 通番, 処理開始日付, 処理開始時刻, センターコード, 終了コード FROM FL1102処理履歴ファイル"
      " WHERE 枝番 = 0";
  std::vector<db::DbValue> params;
  if (args.center) {
    sql += " AND センターコード = ?";
    params.push_back(*args.center);
  }
  if (args.failed) {
    sql += " AND (終了コード IS NULL OR 終了コード <> ?)";
    params.push_back(kResultOk);
  }
  sql += " ORDER BY 通番 DESC";
  const int last = args.last.value_or(args.since ? std::numeric_limits<int>::max() : kDefaultLast);

  std::vector<RunLine> runs;
  auto rows = db.OpenReadOnly(sql, params);
  for (; !rows.AtEnd() && static_cast<int>(runs.size()) < last; rows.MoveNext()) {
    RunLine run;
    run.serial = std::stoll(Value(rows, "通番").value_or("0"));
    run.date = DateText(Value(rows, "処理開始日付").value_or(""));
    if (args.since && run.date < *args.since) continue;
    run.time = Value(rows, "処理開始時刻").value_or("").substr(0, 8);
    run.center = TrimBlanks(Value(rows, "センターコード").value_or(""));
    run.code = Value(rows, "終了コード");
    runs.push_back(std::move(run));
  }
  rows.Close();

  const std::map<std::int32_t, std::string> operators = OperatorsOf(settings.OperationLog.value);
  for (RunLine& run : runs) {
    FillStages(db, run);
    if (auto found = operators.find(static_cast<std::int32_t>(run.serial)); found != operators.end()) {
      run.operatorCode = found->second;
    }
  }

  // Oldest first, so that the newest run is the last line on the screen.
  if (!args.json) {
    std::printf("%s\n", (PadToWidth("通番", 10) + PadToWidth("日付", 11) + PadToWidth("時刻", 10) +
                         PadToWidth("ｾﾝﾀｰｺｰﾄﾞ", 13) + PadToWidth("担当者", 10) + PadToWidth("抽出", 6) +
                         PadToWidth("変換", 6) + PadToWidth("送信", 6) + "結果")
                            .c_str());
  }
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    const RunLine& run = *it;
    if (args.json) {
      JsonObject line;
      line.Add("serial", run.serial)
          .Add("date", run.date)
          .Add("time", run.time)
          .Add("center", run.center)
          .Add("operator", run.operatorCode)
          .Add("extraction", run.stages[0])
          .Add("conversion", run.stages[1])
          .Add("send", run.stages[2])
          .Add("code", run.code);
      std::printf("%s\n", line.Text().c_str());
    } else {
      std::printf("%s\n", (PadToWidth(app::SerialText(static_cast<std::int32_t>(run.serial)), 10) +
                           PadToWidth(run.date, 11) + PadToWidth(run.time, 10) + PadToWidth(run.center, 13) +
                           PadToWidth(Shown(run.operatorCode), 10) + PadToWidth(Shown(run.stages[0]), 6) +
                           PadToWidth(Shown(run.stages[1]), 6) + PadToWidth(Shown(run.stages[2]), 6) +
                           (run.code ? *run.code : "open"))
                              .c_str());
    }
  }
  return kExitOk;
}

int ShowRun(db::DbConnection& db, const app::Settings& settings, std::int64_t serial, bool json) {
  auto rows = db.OpenReadOnly("SELECT * FROM FL1102処理履歴ファイル WHERE 通番 = ? ORDER BY 枝番", {serial});
  const std::vector<platform::OperationEvent> events =
      platform::ReadOperationLog(settings.OperationLog.value, static_cast<std::int32_t>(serial));
  if (rows.AtEnd() && events.empty()) {
    std::fprintf(stderr, "edi history: no history rows for serial %lld\n", static_cast<long long>(serial));
    return kExitFailed;
  }
  if (!json) {
    std::string header;
    for (const auto& c : rows.Columns()) header += (header.empty() ? "" : "\t") + c;
    std::printf("%s\n", header.c_str());
  }
  for (; !rows.AtEnd(); rows.MoveNext()) {
    if (json) {
      JsonObject line;
      for (const auto& c : rows.Columns()) line.Add(c, rows.Get(c));
      std::printf("%s\n", line.Text().c_str());
      continue;
    }
    std::string line;
    bool first = true;
    for (const auto& c : rows.Columns()) {
      if (!first) line += '\t';
      first = false;
      line += rows.Get(c).value_or("");
    }
    std::printf("%s\n", line.c_str());
  }
  if (events.empty()) return kExitOk;
  if (!json) std::printf("\n%s:\n", settings.OperationLog.value.c_str());
  for (const platform::OperationEvent& e : events) {
    if (json) {
      JsonObject line;
      line.Add("serial", serial)
          .Add("logged", e.stamp)
          .Add("center", e.center)
          .Add("event", e.event)
          .Add("code", e.code)
          .Add("text", e.text);
      std::printf("%s\n", line.Text().c_str());
    } else {
      std::string line = e.stamp + "  " + e.center + "  " + e.event;
      if (!e.code.empty()) line += "  " + e.code;
      if (!e.text.empty()) line += "  " + e.text;
      std::printf("  %s\n", line.c_str());
    }
  }
  return kExitOk;
}

int History(const std::vector<std::string>& args) {
  HistoryArguments parsed;
  if (std::string wrong = ParseArguments(args, parsed); !wrong.empty()) return WrongUsage("history", wrong);

  app::Settings settings;
  std::unique_ptr<db::DbConnection> db = ConnectOnly("history", &settings);
  if (!db) return kExitCannotStart;
  if (parsed.serial) return ShowRun(*db, settings, *parsed.serial, parsed.json);
  return ListRuns(*db, settings, parsed);
}

const Registration kRegistration{{
    "history",
    "[SERIAL] [--last N] [--center CODE] [--failed] [--since yyyy/mm/dd] [--json]",
    "lists recent runs one line each, or shows every history row of one run and its log lines",
    History,
    "  (no SERIAL)      the runs, oldest first, one line each: serial, start date and time,\n"
    "                   center, operator, the results of extraction, conversion and sending\n"
    "                   (- not reached), and the run's code (open: not ended)\n"
    "  --last N         the last N runs (default 20, or every run of --since)\n"
    "  --center CODE    runs of this center only\n"
    "  --failed         runs that did not end 0000 (open ones included)\n"
    "  --since DATE     runs started on or after this day (yyyy/mm/dd)\n"
    "  SERIAL           every history row of this run in branch order (tab-separated, with a line\n"
    "                   of column names), then the run's lines of the operational log: its start,\n"
    "                   the reason of every failure and its end\n"
    "  --json           JSON lines: one object per run; with SERIAL one per history row (the\n"
    "                   columns by name) and one per log line (serial, logged, center, event,\n"
    "                   code, text)\n",
}};

}  // namespace
}  // namespace edi::cli
