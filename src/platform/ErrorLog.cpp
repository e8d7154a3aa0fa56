// ERR.LOG: one Shift-JIS line per event, and the first code of a conversion.
#include "platform/ErrorLog.h"

#include <cstdio>

#include "platform/Cp932.h"

namespace edi::platform {
namespace {

// Shift-JIS form of a message; characters outside the repertoire become "?".
std::string ToLogBytes(const std::string& utf8) {
  try {
    return ToSjis(utf8).bytes;
  } catch (const EncodingError&) {
    std::string out;
    for (unsigned char c : utf8) out += (c < 0x80) ? static_cast<char>(c) : '?';
    return out;
  }
}

}  // namespace

void ErrorLog::Write(std::int32_t code, const std::string& message, std::int16_t keepResult) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(code));
  if (keepResult == 0 && code != 0 && result_.empty()) result_ = digits;
  std::string line = digits + ToLogBytes(message) + "\r\n";
  if (std::FILE* f = std::fopen(path_.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

}  // namespace edi::platform
