// The local clock and its text forms.
#include "platform/LocalTime.h"

#include <cstdio>
#include <cstdlib>

namespace edi::platform {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

std::string LocalTimeText(const char* pattern) {
  std::tm local = LocalNow();
  char text[64];
  std::size_t n = std::strftime(text, sizeof text, pattern, &local);
  // strftime returns 0 when the text does not fit into the 64 bytes, which gives an empty string.
  return std::string(text, n);
}

EventTime EventTimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  localtime_r(&now.tv_sec, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
  EventTime t;
  // Copied before the second strftime reuses the buffer; both forms come from the one clock
  // reading and so name the same second.
  t.local = text;
  const long offset = local.tm_gmtoff;
  // The sign is printed separately, so the division works on the absolute value: -12600 seconds
  // give 210 minutes, hence "-03:30".
  const long minutes = std::labs(offset) / 60;
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  char withOffset[96];
  std::snprintf(withOffset, sizeof withOffset, "%s.%03ld%c%02ld:%02ld", text, now.tv_nsec / 1000000,
                offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  t.withOffset = withOffset;
  return t;
}

std::string LocalTextOf(const std::string& withOffset) {
  // yyyy-mm-ddThh:mm:ss...
  if (withOffset.size() < 19 || withOffset[4] != '-' || withOffset[7] != '-' || withOffset[10] != 'T') {
    return withOffset;
  }
  // The first 19 characters are already local time, so fraction and offset are dropped without
  // conversion: "2024-05-01T09:30:00.123+09:00" becomes "2024/05/01 09:30:00".
  std::string local = withOffset.substr(0, 19);
  local[4] = local[7] = '/';
  local[10] = ' ';
  return local;
}

}  // namespace edi::platform
