// ERR.LOG: one Shift-JIS line per event (repetitions within a file counted).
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

void ErrorLog::Write(ResultCode code, const std::string& message) {
  std::string line = code.Text() + ToLogBytes(message);
  if (code.Number() == 0) {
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
