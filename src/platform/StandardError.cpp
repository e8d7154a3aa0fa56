// Lines to standard error, with the journal's priority prefixes when it is the journal.
#include "platform/StandardError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace edi::platform {

// Splits text into lines and writes them to standard error, putting the priority before each when
// that stream is the journal's. WriteStandardError asks StandardErrorIsJournal once and keeps the
// answer for the life of the process, so a later redirection does not change it. The lines are
// gathered into one string and handed over in a single write, then flushed.
const char* JournalPrefix(Severity severity) {
  switch (severity) {
    case Severity::kError: return "<3>";
    case Severity::kWarning: return "<4>";
    case Severity::kNotice: break;
  }
  return "<6>";
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool StandardErrorIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream || !*stream || StandardErrorIsTerminal()) return false;
  struct stat st {};
  if (fstat(STDERR_FILENO, &st) != 0) return false;
  // A child process inherits the variable even when its standard error was redirected, so only the
  // matching device and inode prove the stream.
  const std::string own = std::to_string(static_cast<unsigned long long>(st.st_dev)) + ":" +
                          std::to_string(static_cast<unsigned long long>(st.st_ino));
  return own == stream;
}

void WriteStandardError(Severity severity, std::string_view text) {
  static const bool journal = StandardErrorIsJournal();
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (journal) out += JournalPrefix(severity);
    out.append(text.substr(start, end - start));
    out += '\n';
    // A final line end leaves start at the size, so "a\n" gives one line, not a second empty one.
    start = end + 1;
  }
  if (text.empty()) out = journal ? std::string(JournalPrefix(severity)) + "\n" : "\n";
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

}  // namespace edi::platform
