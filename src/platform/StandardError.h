#pragma once
// Standard error, where complaints, reasons and progress go (standard output carries only what a
// command produces). Under systemd, when standard error is the journal's stream (not a terminal,
// and $JOURNAL_STREAM names the very stream), every line begins with its priority ("<3>" an
// error, "<4>" a warning, "<6>" anything else), so that `journalctl -p err` shows what failed.
#include <string>
#include <string_view>

namespace edi::platform {

enum class Severity { kError, kWarning, kNotice };

// Writes text to standard error, one or more lines (a last line end is added when missing),
// each prefixed with its priority on the journal; flushed at once.
void WriteStandardError(Severity severity, std::string_view text);

// The prefix a line of that severity gets on the journal.
const char* JournalPrefix(Severity severity);
// Standard error is a terminal (progress is shown only there).
bool StandardErrorIsTerminal();
// Standard error is the journal's stream: not a terminal, and $JOURNAL_STREAM ("device:inode")
// names the file standard error is open on.
bool StandardErrorIsJournal();

}  // namespace edi::platform
