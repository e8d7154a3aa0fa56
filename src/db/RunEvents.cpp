// The runs' events: written one row each, read back by serial, by center and by machine.
#include "db/RunEvents.h"

#include "base/Text.h"
#include "db/BusyRetry.h"

namespace edi::db {
namespace {

// Appends events to edi_run_events and reads them back, taking ascending row ids as the order of
// events. The readers share kColumns and get their events through Events, which runs a query and
// has EventOf build a RunEvent from each row. kStarts and kEnds settle which rows count as a
// beginning or an end. Reads and writes alike run under WhileBusy. OpenStartsOf judges a run open
// by the history table's 終了コード, UnendedCenterStart by the end events.
const char* const kColumns =
    "id, serial, branch, logged_at, machine, process_id, process_start, operator_code, center, event, code, reason";

// The events that begin a run or a resend (a refused resend's event carries its code), and those
// that end one.
const std::string kStarts = std::string("event IN ('") + kEventStart + "', '" + kEventResend + "') AND code = ''";
const std::string kEnds = std::string("event IN ('") + kEventEnd + "', '" + kEventResendEnd + "')";

// Null, text that is no number and a value out of range all become 0, so one odd column does not
// make a whole read fail.
std::int64_t Number(const std::optional<std::string>& text) {
  if (!text) return 0;
  try {
    return std::stoll(*text);
  } catch (const std::exception&) {
    return 0;
  }
}

RunEvent EventOf(const ResultSet& rows) {
  RunEvent e;
  e.id = Number(rows.Get("id"));
  e.serial = static_cast<std::int32_t>(Number(rows.Get("serial")));
  // A null branch stays nullopt, since 0 is a real branch number: the run's own row.
  if (const std::optional<std::string> branch = rows.Get("branch")) {
    e.branch = static_cast<std::int16_t>(Number(branch));
  }
  e.loggedAt = rows.Get("logged_at").value_or("");
  e.machine = rows.Get("machine").value_or("");
  e.process.id = static_cast<pid_t>(Number(rows.Get("process_id")));
  e.process.start = rows.Get("process_start").value_or("");
  e.operatorCode = rows.Get("operator_code").value_or("");
  e.center = rows.Get("center").value_or("");
  e.event = rows.Get("event").value_or("");
  e.code = rows.Get("code").value_or("");
  e.reason = rows.Get("reason").value_or("");
  return e;
}

std::vector<RunEvent> Events(DbConnection& db, const std::string& sql, const std::vector<DbValue>& params) {
  return WhileBusy(db, [&] {
    // The list is made inside the retried call, so a further attempt starts empty and cannot
    // repeat rows already read.
    std::vector<RunEvent> events;
    ResultSet rows = db.OpenReadOnly(sql, params);
    for (; !rows.AtEnd(); rows.MoveNext()) events.push_back(EventOf(rows));
    rows.Close();
    return events;
  });
}

}  // namespace

// The id is not among the inserted columns; the database assigns it. The center is trimmed here
// and again in UnendedCenterStart, because that query compares it for equality.
void WriteRunEvent(DbConnection& db, const RunEvent& e) {
  DbValue branch, process;  // null unless known
  if (e.branch) branch = std::int64_t{*e.branch};
  if (e.process.id > 0) process = std::int64_t{e.process.id};
  WhileBusy(db, [&] {
    return db.ExecuteSql(
        "INSERT INTO edi_run_events (serial, branch, logged_at, machine, process_id, process_start, operator_code, "
        "center, event, code, reason) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {std::int64_t{e.serial}, branch, e.loggedAt, e.machine, process, e.process.start, e.operatorCode,
         TrimBlanks(e.center), e.event, e.code, e.reason});
  });
}

std::vector<RunEvent> RunEventsOf(DbConnection& db, std::int32_t serial) {
  return Events(db, std::string("SELECT ") + kColumns + " FROM edi_run_events WHERE serial = ? ORDER BY id",
                {std::int64_t{serial}});
}

std::optional<RunEvent> UnendedCenterStart(DbConnection& db, const std::string& center) {
  std::vector<RunEvent> newest =
      Events(db,
             std::string("SELECT ") + kColumns + " FROM edi_run_events WHERE center = ? AND " + kStarts +
                 " ORDER BY id DESC LIMIT 1",
             {TrimBlanks(center)});
  if (newest.empty()) return std::nullopt;
  // Only an end with a higher id than the start counts, as a resend reuses its run's serial. With
  // start 10, end 12 and resend 20 of one serial, end 12 does not close resend 20, which is
  // returned.
  const bool ended = WhileBusy(db, [&] {
    ResultSet rows = db.OpenReadOnly("SELECT id FROM edi_run_events WHERE serial = ? AND id > ? AND " + kEnds,
                                     {std::int64_t{newest.front().serial}, newest.front().id});
    const bool found = !rows.AtEnd();
    rows.Close();
    return found;
  });
  if (ended) return std::nullopt;
  return newest.front();
}

std::vector<RunEvent> OpenStartsOf(DbConnection& db, const std::string& machine) {
  // The newest start of each serial: the query gives each serial's starts in the order written.
  std::vector<RunEvent> starts;
  for (RunEvent& e :
       Events(db,
              std::string("SELECT ") + kColumns + " FROM edi_run_events WHERE machine = ? AND " + kStarts +
                  " AND serial IN (SELECT 通番 FROM FL1102処理履歴ファイル WHERE 終了コード IS NULL)"
                  " ORDER BY serial, id",
              {machine})) {
    // Rows of one serial are adjacent, so a later start replaces the one before. Serial and id
    // pairs (7, 3), (7, 9), (8, 4) leave ids 9 and 4.
    if (!starts.empty() && starts.back().serial == e.serial) {
      starts.back() = std::move(e);
    } else {
      starts.push_back(std::move(e));
    }
  }
  return starts;
}

}  // namespace edi::db
