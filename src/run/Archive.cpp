// The archive copies of a run's files and the record of their sizes and SHA-256.
#include "run/Archive.h"

#include <system_error>

#include "app/RunFileNames.h"
#include "platform/SafeFile.h"

namespace edi::run {

namespace {

// A file error's reason in words (it names the file), or the system's words for another error.
std::string ReasonOf(const std::system_error& e) {
  return dynamic_cast<const platform::FileError*>(&e) ? e.what() : e.code().message();
}

// Upper-case digits fail as well, and so does an empty field, since exactly 64 characters are
// required.
bool IsHexDigest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The map iterates in key order, which is what sorts the lines by name. The order of the fields
// must match the way ReadArchiveRecord splits them.
std::string RecordText(const ArchiveRecord& record) {
  std::string text;
  for (const auto& [name, digest] : record) {
    text += digest.sha256 + "\t" + std::to_string(digest.size) + "\t" + name + "\n";
  }
  return text;
}

// Writes the record beside its final name and puts it in place whole. Throws std::system_error.
void WriteRecord(const std::string& path, const ArchiveRecord& record) {
  platform::FileBeside beside(path);
  beside.Write(RecordText(record));
  beside.PutInPlace();
}

// The longest line a record can hold: the digest, a size of up to 20 digits, a file name.
constexpr std::size_t kLongestRecordLine = 64 + 1 + 20 + 1 + 4096;

}  // namespace

std::string ArchiveRecordName(std::int32_t serial) { return app::SerialText(serial) + ".sha256"; }

// Failures are collected, not thrown, so one bad file does not keep the others from being copied;
// only a folder that cannot be listed ends the work early. The record is read once, changed in
// memory with each copy and written once at the end. RowRun calls this for the out folder first
// and then for the in folder, so the second call builds on the record of the first.
std::vector<std::string> ArchiveRunFiles(const app::PathSettings& folders, std::int32_t serial, int which,
                                         const platform::SkippedNote& noteSkipped) {
  // Names are appended directly to the folder texts, so each folder must end with its separator.
  const std::string& folder = which == 0 ? folders.inFolder : folders.outFolder;
  const std::string recordName = ArchiveRecordName(serial);
  std::vector<std::string> failures;
  std::vector<std::string> names;
  try {
    platform::FolderListing listing = platform::FilesBeginningWith(folder, app::SerialText(serial));
    platform::NoteSkipped(listing, folder, noteSkipped);
    names = std::move(listing.names);
  } catch (const std::system_error& e) {
    failures.push_back(folder + ": " + e.code().message());
    return failures;
  }
  // Leaves before the record is touched: a folder without files of the run neither creates a
  // record nor rewrites the one already there.
  if (names.empty()) return failures;

  // The record as the other folder's copies left it; one that cannot be read is written anew.
  ArchiveRecord record;
  try {
    record = ReadArchiveRecord(folders.oldFileFolder, serial).value_or(ArchiveRecord{});
  } catch (const ArchiveRecordError&) {
  }
  for (const std::string& name : names) {
    // The record's own name begins with the serial too, so a file called that is listed like the
    // rest. Its copy would be replaced by the record written below.
    if (name == recordName) {
      failures.push_back(folder + name + ": not copied, the name is that of the archive's record of the run");
      continue;
    }
    try {
      platform::FileDigest digest = platform::CopyFileWithDigest(folder + name, folders.oldFileFolder + name);
      // An older line for this name describes bytes that were just replaced. Erasing it first
      // means that a name refused below ends up with no line instead of a stale one.
      record.erase(name);
      // A line break inside a name could split its line in two, and a single bad line makes
      // ReadArchiveRecord refuse the whole record.
      if (name.find_first_of("\t\n\r") != std::string::npos) {
        failures.push_back(folder + name + ": copied, but not recorded (the name holds a tab or a line break)");
      } else {
        record[name] = std::move(digest);
      }
    } catch (const std::system_error& e) {
      // After a failed copy the older digest is no longer vouched for, so CheckArchivedFile
      // answers kNotRecorded for this name.
      record.erase(name);
      failures.push_back(folder + name + ": " + ReasonOf(e));
    }
  }
  // Written even when some copies failed, so that the files that did arrive keep their digests.
  try {
    WriteRecord(folders.oldFileFolder + recordName, record);
  } catch (const std::system_error& e) {
    failures.push_back(folders.oldFileFolder + recordName + ": " + ReasonOf(e));
  }
  return failures;
}

// All or nothing: one line that does not parse throws and drops the lines read before it. No file
// gives nullopt, whereas an empty file gives an empty record.
std::optional<ArchiveRecord> ReadArchiveRecord(const std::string& oldFileFolder, std::int32_t serial) {
  const std::string path = oldFileFolder + ArchiveRecordName(serial);
  std::optional<platform::FileHandle> file;
  try {
    file = platform::OpenForReadingIfThere(path, platform::Links::kRefuse);
  } catch (const platform::FileError& e) {
    throw ArchiveRecordError(e.what());
  }
  if (!file) return std::nullopt;
  platform::BoundedLines lines(std::move(*file), path, kLongestRecordLine);
  ArchiveRecord record;
  int number = 0;
  for (std::string line;;) {
    try {
      if (!lines.Next(line)) break;
    } catch (const platform::FileError& e) {
      throw ArchiveRecordError(e.what());
    }
    ++number;
    const std::size_t tab1 = line.find('\t');
    // Without a first tab no second one is searched for, as npos + 1 wraps to 0 and would restart
    // at the beginning. Size and name then stay empty and the line is refused below.
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    const std::string sha = line.substr(0, tab1);
    const std::string size = tab2 == std::string::npos ? "" : line.substr(tab1 + 1, tab2 - tab1 - 1);
    const std::string name = tab2 == std::string::npos ? "" : line.substr(tab2 + 1);
    // At most 19 digits are accepted: the largest such size, 9999999999999999999, is still below
    // 2^64, so std::stoull cannot overflow. A name met twice is refused rather than letting the
    // later line win.
    if (lines.WasCut() || !IsHexDigest(sha) || size.empty() || size.size() > 19 ||
        size.find_first_not_of("0123456789") != std::string::npos || name.empty() || record.count(name)) {
      throw ArchiveRecordError(path + ": line " + std::to_string(number) + " is not a line of the record");
    }
    // The digest is filled size first, the reverse of the order in the line.
    record[name] = {std::stoull(size), sha};
  }
  return record;
}

// The check starts out as kUnreadable, so each early return that sets no state reports that. The
// record is consulted first, and a file without a line in it is never read.
ArchivedFileCheck CheckArchivedFile(const std::string& oldFileFolder, std::int32_t serial, const std::string& name,
                                    const std::function<bool()>& stop) {
  ArchivedFileCheck check;
  std::optional<ArchiveRecord> record;
  try {
    record = ReadArchiveRecord(oldFileFolder, serial);
  } catch (const ArchiveRecordError& e) {
    check.reason = e.what();
    return check;
  }
  if (!record) {
    check.state = ArchivedFileState::kNoRecord;
    return check;
  }
  const auto kept = record->find(name);
  if (kept == record->end()) {
    check.state = ArchivedFileState::kNotRecorded;
    return check;
  }
  check.recorded = kept->second;
  try {
    std::optional<platform::FileDigest> found = platform::DigestOfFile(oldFileFolder + name, stop);
    if (!found) {
      // The state stays kUnreadable with an empty reason, so a caller has to look at stopped to
      // tell giving up from a read failure.
      check.stopped = true;
      return check;
    }
    check.found = *found;
  } catch (const std::system_error& e) {
    // A file deleted from the archive ends here too, because DigestOfFile throws for it: it counts
    // as unreadable, not as changed.
    check.reason = e.what();
    return check;
  }
  check.state = check.found == check.recorded ? ArchivedFileState::kAsArchived : ArchivedFileState::kChanged;
  return check;
}

}  // namespace edi::run
