#pragma once
// Past runs as the history table and the runs' events tell them, for edi history and the
// desktop's history window, on any machine of the site: one summary per run (serial, start, center,
// operator, the result of each stage, how many sends, the run's code), and every row and event of
// one run. What is read is what is shown: the listing is one query that asks for the runs it lists
// and their rows, never the whole table, and the operational log is never read.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ResultCode.h"
#include "db/DbConnection.h"
#include "db/RunEvents.h"

namespace edi::run {

struct RunFilter {
  std::optional<std::string> center;  // runs of this center only
  bool failed = false;                // runs that did not end "0000" (open ones included)
  std::optional<std::string> since;   // runs started on or after this day, "yyyy/mm/dd"
  int last = 20;                      // at most this many runs, the newest
};

struct RunSummary {
  std::int32_t serial = 0;
  std::string date;                         // "yyyy/mm/dd"
  std::string time;                         // "hh:mm:ss"
  std::string center;                       // without blanks around it
  std::optional<std::string> operatorCode;  // from the run's start event
  // Extraction, conversion, send: the end code of the stage's last row ("open" while it has
  // none); the run's code for the stage that ended the run without a row of its own; nothing for
  // a stage not reached.
  std::optional<std::string> stages[3];
  int sends = 0;                    // rows "20": the run's send and every resend and further attempt
  std::optional<std::string> code;  // the run's end code; nothing while the run is open

  bool Failed() const { return !code || !(kResultOk == *code); }
};

// The runs that pass the filter, newest first. Throws db::DbError.
std::vector<RunSummary> ListRuns(db::DbConnection& db, const RunFilter& filter);

// Every column of every row of one run, in branch order: each row its (column, value) pairs in
// the table's column order (nullopt for null). Throws db::DbError.
using HistoryRowValues = std::vector<std::pair<std::string, std::optional<std::string>>>;
std::vector<HistoryRowValues> RunRows(db::DbConnection& db, std::int32_t serial);

// The run's events in the order written (its start, every failure's reason, its end, and those of
// its resends), by whichever machine wrote them. Throws db::DbError.
std::vector<db::RunEvent> RunStory(db::DbConnection& db, std::int32_t serial);

// An event as one line: the writer's local time, the center, the event, its code and text, and the
// machine that wrote it in brackets.
std::string EventLine(const db::RunEvent& event);

// A date as read back, "yyyy/mm/dd" whatever separator the column's type gives.
std::string DateText(std::string date);

}  // namespace edi::run
