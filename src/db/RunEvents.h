#pragma once
// The runs' story in the database (table edi_run_events): one row per event of a run or a resend,
// written by the machine that ran it, so that every machine of a site reads the same story. It
// holds what the operational log of that machine holds (platform/OperationLog.h names the events),
// and who wrote it: the machine, its process and the operator.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/DbConnection.h"
#include "platform/ProcessIdentity.h"

namespace edi::db {

// The events the queries below look for.
inline const char* const kEventStart = "start";           // a run began (its operator)
inline const char* const kEventEnd = "end";               // a run ended (its code)
inline const char* const kEventResend = "resend";         // a resend began (or, with a code, was refused)
inline const char* const kEventResendEnd = "resend-end";  // a resend ended (its code)

struct RunEvent {
  std::int64_t id = 0;  // as read back: the order of writing
  std::int32_t serial = 0;
  std::optional<std::int16_t> branch;  // the history row (枝番) the event is about, where one is
  std::string loggedAt;                // the writer's local time with its offset from UTC
  std::string machine;
  platform::ProcessIdentity process;
  std::string operatorCode;
  std::string center;  // without surrounding blanks
  std::string event;
  std::string code;  // empty for an event without one
  std::string reason;
};

// Writes the event (waiting for a busy database as the history does). Throws DbError.
void WriteRunEvent(DbConnection& db, const RunEvent& event);

// The events of a serial, in the order written. Throws DbError.
std::vector<RunEvent> RunEventsOf(DbConnection& db, std::int32_t serial);

// The start event of the run or resend of the center that began last and has no end event yet;
// nullopt when the newest one has ended (or there is none). Throws DbError.
std::optional<RunEvent> UnendedCenterStart(DbConnection& db, const std::string& center);

// For every serial with a history row still open: the start event of its newest run or resend
// that this machine began, when it began one. Throws DbError.
std::vector<RunEvent> OpenStartsOf(DbConnection& db, const std::string& machine);

}  // namespace edi::db
