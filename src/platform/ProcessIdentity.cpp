// Process identities from /proc: the boot ID and a process's start time.
#include "platform/ProcessIdentity.h"

#include <signal.h>

#include <cerrno>
#include <optional>

#include "platform/SafeFile.h"

namespace edi::platform {
namespace {

// The first bytes of a small system file (at most 4 KiB); nullopt when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::string& path) {
  try {
    return ReadAt(OpenForReading(path, Links::kFollow), 0, 4096, path);
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::string BootId() {
  std::string id = ReadSmallFile("/proc/sys/kernel/random/boot_id").value_or("");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

struct ProcessStat {
  char state = '?';
  std::string startTicks;
};

// The state (field 3) and start time (field 22) of /proc/ID/stat; the name in field 2 may hold
// blanks and parentheses, so the fields are counted from its last ')'.
std::optional<ProcessStat> StatOf(pid_t id) {
  const std::optional<std::string> line = ReadSmallFile("/proc/" + std::to_string(id) + "/stat");
  if (!line) return std::nullopt;
  const std::size_t close = line->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcessStat stat;
  int field = 2;
  std::size_t at = close + 1;
  while (at < line->size()) {
    while (at < line->size() && (*line)[at] == ' ') ++at;
    const std::size_t end = line->find(' ', at);
    const std::string value = line->substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (value.empty()) break;
    ++field;
    if (field == 3) stat.state = value[0];
    if (field == 22) {
      stat.startTicks = value;
      return stat;
    }
    if (end == std::string::npos) break;
    at = end;
  }
  return std::nullopt;
}

}  // namespace

ProcessIdentity ThisProcess() {
  ProcessIdentity self;
  self.id = getpid();
  const std::string boot = BootId();
  const std::optional<ProcessStat> stat = StatOf(self.id);
  if (!boot.empty() && stat) self.start = boot + "/" + stat->startTicks;
  return self;
}

bool ProcessIsGone(const ProcessIdentity& process) {
  if (process.id <= 0) return false;
  const std::size_t slash = process.start.find('/');
  if (slash != std::string::npos) {
    const std::string boot = BootId();
    if (!boot.empty() && boot != process.start.substr(0, slash)) return true;
  }
  if (::kill(process.id, 0) != 0 && errno == ESRCH) return true;
  const std::optional<ProcessStat> stat = StatOf(process.id);
  if (!stat) return false;
  if (stat->state == 'Z' || stat->state == 'X') return true;
  return slash != std::string::npos && stat->startTicks != process.start.substr(slash + 1);
}

}  // namespace edi::platform
