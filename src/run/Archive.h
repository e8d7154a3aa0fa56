#pragma once
// The archive folder OLD_FILE: at the end of a run its files are copied there, and the archive's
// record of the run keeps each archived file's size and SHA-256 as it was copied, so that a
// resend can send exactly those bytes again and refuse a file changed since.
//
// The record is OLD_FILE + the serial as eight digits + ".sha256": one line per archived file,
// "<SHA-256 in 64 lower-case hex digits> TAB <size in bytes> TAB <file name>", LF-ended, sorted
// by name. A run archived before records were kept has none.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Settings.h"
#include "platform/SafeFile.h"
#include "platform/Sha256.h"

namespace edi::run {

// The archived files of a run by name.
using ArchiveRecord = std::map<std::string, platform::FileDigest>;

// A record that cannot be read or is not one.
class ArchiveRecordError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "00000042.sha256" for serial 42.
std::string ArchiveRecordName(std::int32_t serial);

// Copies every regular file of the in folder (which 0) or the out folder (otherwise) whose name
// begins with the serial as eight digits to the archive folder, each written beside its name
// there and put in place whole (replacing a file of that name; a link there is replaced, never
// written through), and writes each copy's size and SHA-256 into the run's record (kept for the
// files of the other folder; a file that could not be copied has none). A file is never copied
// onto itself (an archive folder that is the work folder). Anything else with such a name (a
// link, a FIFO, a folder) is not copied and goes to noteSkipped. Returns the files that could not
// be copied or recorded, each as its path followed by ": " and the reason (a folder that cannot
// be listed counts as one).
std::vector<std::string> ArchiveRunFiles(const app::PathSettings& folders, std::int32_t serial, int which,
                                         const platform::SkippedNote& noteSkipped = {});

// The record of the run in the archive folder; nullopt when there is none. Throws
// ArchiveRecordError when it cannot be read or a line is not a record's line.
std::optional<ArchiveRecord> ReadArchiveRecord(const std::string& oldFileFolder, std::int32_t serial);

// How an archived file stands against the record of its run: as it was archived, changed since
// (another size or SHA-256), or not to be checked (the record has no line for it, the run has no
// record, the record or the file cannot be read).
enum class ArchivedFileState { kAsArchived, kChanged, kNotRecorded, kNoRecord, kUnreadable };

struct ArchivedFileCheck {
  ArchivedFileState state = ArchivedFileState::kUnreadable;
  platform::FileDigest found;     // the file as it is now (kAsArchived, kChanged)
  platform::FileDigest recorded;  // as the record keeps it (kAsArchived, kChanged)
  std::string reason;             // why it could not be checked (kUnreadable)
  bool stopped = false;           // stop answered true before the file was read whole
};

// Reads the archived file of the run whole and compares it with the run's record; stop is asked
// between two reads of a megabyte (a caller that gives up).
ArchivedFileCheck CheckArchivedFile(const std::string& oldFileFolder, std::int32_t serial, const std::string& name,
                                    const std::function<bool()>& stop = {});

}  // namespace edi::run
