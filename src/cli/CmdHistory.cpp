// edi history: the recent runs one line each (with filters), or every history row of one run in
// branch order followed by its events, as the database holds them for every machine of the site.
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/RunFileNames.h"
#include "app/Settings.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "cli/Command.h"
#include "cli/Configure.h"
#include "cli/Json.h"
#include "db/DbConnection.h"
#include "platform/LocalTime.h"
#include "run/RunHistory.h"

namespace edi::cli {
namespace {

// Checks the arguments in full before the database is opened, then takes one of two paths: with a
// serial number ShowRun prints the rows and events of that run, without one ListRuns prints a line
// for each run the filters let through. Both write either plain text, where texts from the
// database pass through Printable, or JSON lines. A database error on either path ends in one
// message and kExitFailed.
constexpr int kDefaultLast = 20;

// An empty optional means the argument was not given. ParseArguments relies on this to refuse
// filters beside a serial number, and ListRuns to choose how many runs to ask for.
struct HistoryArguments {
  std::optional<std::int64_t> serial;
  std::optional<int> last;
  std::optional<std::string> center;
  bool failed = false;
  std::optional<std::string> since;  // "yyyy/mm/dd"
  bool json = false;
};

bool IsDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '/' || text[7] != '/') return false;
  // Positions 4 and 7 hold the slashes; the other eight must be digits before std::stoi runs
  // below, as it throws on text that is no number.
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
    // Hands out the next argument and moves i onto it, so that in "--last 5" the "5" is not read
    // again as a serial number. Gives null when the option is the last argument.
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--json") {
      out.json = true;
    } else if (a == "--failed") {
      out.failed = true;
    } else if (a == "--last") {
      const std::string* v = value();
      // A missing value and one that CountArgument does not accept both end as nullopt, so a
      // single test covers them; 0 is refused separately.
      const std::optional<std::int64_t> n = v ? CountArgument(*v, 1000000) : std::nullopt;
      if (!n || *n == 0) return "--last takes a number of runs from 1";
      out.last = static_cast<int>(*n);
    } else if (a == "--center") {
      const std::string* v = value();
      if (!v || v->empty()) return "--center takes a center code";
      out.center = *v;
    } else if (a == "--since") {
      const std::string* v = value();
      if (!v || !IsDate(*v)) return "--since takes a date yyyy/mm/dd";
      out.since = *v;
    } else if (!a.empty() && a[0] == '-') {
      // Reached only after the known options were tried. A negative number such as "-5" also ends
      // here, not as a serial number.
      return "unknown option " + a;
    } else {
      // The limit is that of a 32-bit integer because ShowRun casts the serial to that type.
      const std::optional<std::int64_t> serial = CountArgument(a, std::numeric_limits<std::int32_t>::max());
      // A second serial number is refused even when it is valid: "12 13" fails at "13".
      if (out.serial || !serial) return "one serial number is expected, not " + a;
      out.serial = *serial;
    }
  }
  // Tested after the loop, so that the order of the arguments does not matter. --json is no filter
  // and goes with both forms.
  if (out.serial && (out.last || out.center || out.failed || out.since)) {
    return "a serial number takes no filter";
  }
  return {};
}

// A text from the database or the log as the terminal may show it: control characters (C0, DEL
// and C1, tabs and line breaks among them) as "?", so that no value can move the cursor, recolour
// the screen, add a line or a column of its own.
std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Made unsigned because plain char may be signed: the bytes of Japanese text would then be
    // negative, pass the test for less than 0x20 and turn into "?".
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '?';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // In UTF-8 a C1 character is the two bytes C2 80 to C2 9F. The pair becomes one "?" and its
      // second byte is skipped; C2 A5, the yen sign, stays as it is.
      out += '?';
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Only an absent value becomes "-"; an empty text stays empty.
std::string Shown(const std::optional<std::string>& text) { return text ? Printable(*text) : "-"; }

int ListRuns(db::DbConnection& db, const HistoryArguments& args) {
  run::RunFilter filter;
  filter.center = args.center;
  filter.failed = args.failed;
  filter.since = args.since;
  // --last wins when given. Without it --since alone lifts the limit, and with neither the default
  // of 20 holds.
  filter.last = args.last.value_or(args.since ? std::numeric_limits<int>::max() : kDefaultLast);
  const std::vector<run::RunSummary> runs = run::ListRuns(db, filter);

  // Oldest first, so that the newest run is the last line on the screen.
  if (!args.json) {
    std::printf("%s\n", (PadToWidth("通番", 10) + PadToWidth("日付", 11) + PadToWidth("時刻", 10) +
                         PadToWidth("ｾﾝﾀｰｺｰﾄﾞ", 13) + PadToWidth("担当者", 10) + PadToWidth("抽出", 6) +
                         PadToWidth("変換", 6) + PadToWidth("送信", 6) + "結果")
                            .c_str());
  }
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    const run::RunSummary& run = *it;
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
          .Add("code", run.code)
          .Add("sends", std::int64_t{run.sends});
      std::printf("%s\n", line.Text().c_str());
    } else {
      // The widths must stay equal to those of the heading above.
      std::printf("%s\n", (PadToWidth(app::SerialText(run.serial), 10) + PadToWidth(Printable(run.date), 11) +
                           PadToWidth(Printable(run.time), 10) + PadToWidth(Printable(run.center), 13) +
                           PadToWidth(Shown(run.operatorCode), 10) + PadToWidth(Shown(run.stages[0]), 6) +
                           PadToWidth(Shown(run.stages[1]), 6) + PadToWidth(Shown(run.stages[2]), 6) +
                           (run.code ? Printable(*run.code) : "open"))
                              .c_str());
    }
  }
  return kExitOk;
}

int ShowRun(db::DbConnection& db, std::int64_t serial, bool json) {
  const std::vector<run::HistoryRowValues> rows = run::RunRows(db, static_cast<std::int32_t>(serial));
  const std::vector<db::RunEvent> events = run::RunStory(db, static_cast<std::int32_t>(serial));
  // A run that has only events, or only rows, is still shown; it counts as unknown when both are
  // empty.
  if (rows.empty() && events.empty()) {
    Complain("edi history: no history rows for serial " + std::to_string(static_cast<long long>(serial)));
    return kExitFailed;
  }
  if (!json && !rows.empty()) {
    std::string header;
    // The column names come from the first row alone, so the heading fits only as long as the
    // other rows have the same columns in the same order.
    for (const auto& [column, value] : rows.front()) header += (header.empty() ? "" : "\t") + column;
    std::printf("%s\n", header.c_str());
  }
  for (const run::HistoryRowValues& row : rows) {
    if (json) {
      JsonObject line;
      for (const auto& [column, value] : row) line.Add(column, value);
      std::printf("%s\n", line.Text().c_str());
      continue;
    }
    std::string line;
    bool first = true;
    for (const auto& [column, value] : row) {
      // A flag is used instead of testing line for being empty: when the first value is empty,
      // line is still empty at the second, and the missing tab would shift the columns. The values
      // "" and "A" must give a tab and then "A".
      if (!first) line += '\t';
      first = false;
      // An absent value prints as an empty field. Printable replaces tabs inside values, so each
      // tab in the line separates two columns.
      line += Printable(value.value_or(""));
    }
    std::printf("%s\n", line.c_str());
  }
  if (events.empty()) return kExitOk;
  if (!json) std::printf("\nevents:\n");
  for (const db::RunEvent& e : events) {
    if (json) {
      JsonObject line;
      line.Add("serial", serial)
          .Add("logged", platform::LocalTextOf(e.loggedAt))
          .Add("logged_at", e.loggedAt)
          .Add("machine", e.machine)
          .Add("operator", e.operatorCode)
          .Add("center", e.center);
      // Both cases add the key, so that an event without a branch has the same keys as the others.
      e.branch ? line.Add("branch", std::int64_t{*e.branch}) : line.Add("branch", std::optional<std::string>());
      line.Add("event", e.event).Add("code", e.code).Add("text", e.reason);
      std::printf("%s\n", line.Text().c_str());
    } else {
      std::printf("  %s\n", Printable(run::EventLine(e)).c_str());
    }
  }
  return kExitOk;
}

int History(const std::vector<std::string>& args) {
  HistoryArguments parsed;
  if (std::string wrong = ParseArguments(args, parsed); !wrong.empty()) return WrongUsage("history", wrong);

  std::unique_ptr<db::DbConnection> db = ConnectOnly("history");
  if (!db) return kExitCannotStart;
  try {
    // ParseArguments has made sure that no filter was given along with the serial, so none is
    // dropped here.
    if (parsed.serial) return ShowRun(*db, *parsed.serial, parsed.json);
    return ListRuns(*db, parsed);
  } catch (const db::DbError& e) {
    Complain(std::string("edi history: the history cannot be read: ") + e.what() +
             " (edi check-config tells what the database lacks)");
    return kExitFailed;
  }
}

// The help repeats rules kept in the code above: the 20 of kDefaultLast, the date form of IsDate
// and the keys of the JSON objects. Change them together.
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
    "                   of column names), then the run's events as the database holds them for\n"
    "                   every machine of the site: its start, the reason of every failure, its\n"
    "                   end and those of its resends, each with the machine that wrote it\n"
    "  --json           JSON lines: one object per run (with sends: its rows 20, the run's send,\n"
    "                   its resends and further attempts); with SERIAL one per history row (the\n"
    "                   columns by name) and one per event (serial, logged, logged_at, machine,\n"
    "                   operator, center, branch, event, code, text)\n",
}};

}  // namespace
}  // namespace edi::cli
