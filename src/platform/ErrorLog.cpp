// ERR.LOG: one Shift-JIS line per event (repetitions within a file counted).
#include "platform/ErrorLog.h"

#include <unistd.h>

#include <cstdio>

#include "platform/Cp932.h"
#include "platform/SafeFile.h"

namespace edi::platform {
namespace {

// Shift-JIS form of a message; characters outside the repertoire become "?", and line breaks
// blanks, so that no text (a file name holding CR LF) can begin a line of its own.
std::string ToLogBytes(std::string utf8) {
  for (char& c : utf8) {
    if (c == '\r' || c == '\n') c = ' ';
  }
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
  try {
    FileHandle file = OpenForAppending(path_);
    const std::string bytes = line + "\r\n";
    (void)!::write(file.Fd(), bytes.data(), bytes.size());  // one write: lines of several writers never mix
  } catch (const FileError&) {
  }
}

}  // namespace edi::platform
