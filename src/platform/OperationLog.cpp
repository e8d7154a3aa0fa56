// The operational log: lines written in one append each, and read back.
#include "platform/OperationLog.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "base/ResultCode.h"
#include "base/Text.h"
#include "platform/LocalTime.h"
#include "platform/SafeFile.h"

namespace edi::platform {
namespace {

// Longer lines are none of the log's: they are not read back.
constexpr std::size_t kLongestLine = 1 << 20;

// One field of a line: tabs and line breaks as blanks, and bytes that are not UTF-8 as "?".
std::string Field(std::string_view text) {
  std::string out(text);
  if (!IsValidUtf8(out)) {
    for (char& c : out) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
  }
  for (char& c : out) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    // Empty fields are kept, so n tabs always give n + 1 fields: "a", two tabs and "b" give "a",
    // "" and "b". ParseOperationLine's count of six relies on this. The views point into the
    // caller's line.
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

std::string OperationLine(const OperationEvent& e) {
  char serial[16];
  // Eight digits are a minimum: 42 becomes "00000042", while a larger serial takes up to ten,
  // which ParseOperationLine accepts.
  std::snprintf(serial, sizeof serial, "%08d", static_cast<int>(e.serial));
  return Field(e.stamp) + '\t' + serial + '\t' + Field(e.center) + '\t' + Field(e.event) + '\t' + Field(e.code) + '\t' +
         Field(e.text);
}

bool OperationLog::Write(OperationEvent event) const {
  if (event.stamp.empty()) event.stamp = LocalTimeText("%Y/%m/%d %H:%M:%S");
  const std::string line = OperationLine(event) + "\n";
  // Echoed before the file is opened, so the line gets through even when the log cannot be
  // written.
  if (echo_) echo_(SeverityOf(event), line);
  FileHandle file;
  try {
    file = OpenForAppending(path_, 0644);
  } catch (const FileError&) {
    return false;
  }
  std::size_t done = 0;
  while (done < line.size()) {
    // Normally one call takes the whole line. After a short write the loop goes on with the rest,
    // and an interrupted call is repeated; any other failure leaves done short of the size, which
    // makes the result false.
    ssize_t n = ::write(file.Fd(), line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Close stands first so that it runs even after an incomplete write; its own failure also counts
  // as a failed write.
  return file.Close() && done == line.size();
}

std::optional<OperationEvent> ParseOperationLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> f = SplitTabs(line);
  // With digits only, and ten at most, stoll below cannot throw. Ten digits can still exceed 32
  // bits, such as 9999999999, which the next check turns away.
  if (f.size() != 6 || f[1].size() < 8 || f[1].size() > 10 ||
      f[1].find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  const long long serial = std::stoll(std::string(f[1]));
  if (serial > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  OperationEvent e;
  e.stamp = std::string(f[0]);
  e.serial = static_cast<std::int32_t>(serial);
  e.center = std::string(f[2]);
  e.event = std::string(f[3]);
  e.code = std::string(f[4]);
  e.text = std::string(f[5]);
  return e;
}

Severity SeverityOf(const OperationEvent& e) {
  if (e.code.empty() || e.code == kResultOk) return Severity::kNotice;
  // Only a text beginning with "attempt " makes a send a warning; a send event with any other text
  // and a failing code is an error.
  if (e.event == "send" && e.text.rfind("attempt ", 0) == 0) return Severity::kWarning;
  return Severity::kError;
}

std::vector<OperationEvent> ReadOperationLog(const std::string& path, std::optional<std::int32_t> serial) {
  std::vector<OperationEvent> events;
  try {
    // A missing file yields no handle and so an empty list; a link in the log's place is refused.
    std::optional<FileHandle> file = OpenForReadingIfThere(path, Links::kRefuse);
    if (!file) return events;
    BoundedLines lines(std::move(*file), path, kLongestLine);
    for (std::string line; lines.Next(line);) {
      std::optional<OperationEvent> e = ParseOperationLine(line);
      // A line cut at kLongestLine is dropped even when its beginning parses, because its text
      // would be incomplete. Lines of another shape are passed over without ending the reading.
      if (e && !lines.WasCut() && (!serial || e->serial == *serial)) events.push_back(std::move(*e));
    }
  } catch (const FileError&) {
    // A log that cannot be read (or is no regular file) has nothing to tell.
  }
  // After a FileError partway through, the events gathered so far are still returned.
  return events;
}

}  // namespace edi::platform
