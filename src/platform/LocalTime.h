#pragma once
// The local clock: now, and now as text.
#include <ctime>
#include <string>

namespace edi::platform {

std::tm LocalNow();
// Now in local time, formatted with a strftime pattern (e.g. "%Y/%m/%d").
std::string LocalTimeText(const char* pattern);

// One reading of the clock in the two forms a run's event is written in.
struct EventTime {
  std::string local;       // local time "yyyy/mm/dd hh:mm:ss", as the operational log writes it
  std::string withOffset;  // the same local time with its offset from UTC, "yyyy-mm-ddThh:mm:ss.mmm+09:00"
};
EventTime EventTimeNow();

// The local time "yyyy/mm/dd hh:mm:ss" of a time written withOffset; the text itself when it has
// another shape.
std::string LocalTextOf(const std::string& withOffset);

}  // namespace edi::platform
