// ERR.LOG: one Shift-JIS line per event (repetitions within a file counted), and the first code
// of a conversion.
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

ErrorLog::~ErrorLog() { FlushRepeats(); }

void ErrorLog::Write(std::int32_t code, const std::string& message, std::int16_t keepResult) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(code));
  WriteLine(digits, code == 0, message, keepResult);
}

void ErrorLog::Write(const ResultCode& code, const std::string& message, std::int16_t keepResult) {
  WriteLine(code, code == kResultOk, message, keepResult);
}

void ErrorLog::WriteLine(const std::string& digits, bool start, const std::string& message, std::int16_t keepResult) {
  if (keepResult == 0 && !start && result_.empty()) result_ = digits;
  std::string line = digits + ToLogBytes(message);
  if (start) {
    FlushRepeats();  // a start line: the next file begins
    Append(line);
    return;
  }
  auto [it, added] = index_.try_emplace(line, written_.size());
  if (!added) {
    ++written_[it->second].second;
    return;
  }
  written_.emplace_back(line, 0);
  Append(line);
}

void ErrorLog::FlushRepeats() {
  for (const auto& [line, repeats] : written_) {
    if (repeats > 0) {
      Append(line + "--repeated " + std::to_string(repeats) + " more time" + (repeats == 1 ? "" : "s"));
    }
  }
  written_.clear();
  index_.clear();
}

void ErrorLog::Append(const std::string& line) {
  if (std::FILE* f = std::fopen(path_.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    std::fclose(f);
  }
}

}  // namespace edi::platform
