// The local clock and its text forms.
#include "platform/LocalTime.h"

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
  return std::string(text, n);
}

}  // namespace edi::platform
