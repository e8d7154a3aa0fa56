#pragma once
// The local clock: now, and now as text.
#include <ctime>
#include <string>

namespace edi::platform {

std::tm LocalNow();
// Now in local time, formatted with a strftime pattern (e.g. "%Y/%m/%d").
std::string LocalTimeText(const char* pattern);

}  // namespace edi::platform
