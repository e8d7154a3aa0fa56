// The TCP transfer driver: key-in file, the package program, its status file and log.
#include "transport/TcpTransfer.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "app/RunFileNames.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "platform/Cp932.h"
#include "platform/Process.h"
#include "platform/SafeFile.h"

namespace edi::transport {

using app::HasLineBreakOrNul;

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeyInFile = "Zkeyin.dat";
constexpr const char* kProgram = "z_tcp";
constexpr std::int64_t kLogRecordSize = 88;

// The entries of the folder whose names match the pattern (case-insensitive).
platform::FolderListing MatchingFiles(const std::string& pathOrPattern) {
  fs::path p(pathOrPattern);
  const std::string folder = p.has_parent_path() ? p.parent_path().string() : std::string(".");
  const std::string pattern = p.filename().string();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return {};
  return platform::ListFolder(folder, [&pattern](std::string_view name) {
    return fnmatch(pattern.c_str(), std::string(name).c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
  });
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string StatusPattern(const std::string& qtxPath) { return qtxPath + "STS/Sts*.TXT"; }

// A whole number written with at least two digits ("05", "123", "-07").
std::string TwoDigits(double value) {
  long long n = std::llround(value);
  std::string digits = std::to_string(n < 0 ? -n : n);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return (n < 0 ? "-" : "") + digits;
}

// The text, decoded from Shift-JIS when it is valid Shift-JIS, else the bytes as they are.
std::string DecodeLenient(const std::string& bytes) {
  try {
    return FromSjis(bytes);
  } catch (const EncodingError&) {
    return bytes;
  }
}

// A new key-in file, whole under its name or not there at all.
void WriteKeyInFile(const std::string& path, const std::string& text) {
  platform::FileBeside file(path);
  file.Write(text);
  file.PutInPlace();
}

// The longest first line of a status file that is read: its first field is what counts.
constexpr std::size_t kStatusLineBytes = 4096;

}  // namespace

int DeleteIfPresent(const std::string& pathOrPattern) {
  try {
    const platform::FolderListing files = MatchingFiles(pathOrPattern);
    const std::string folder = fs::path(pathOrPattern).parent_path().string();
    std::vector<std::string> names = files.names;
    for (const platform::SkippedEntry& e : files.skipped) {
      if (!S_ISDIR(e.mode)) names.push_back(e.name);  // a link or a FIFO goes too, never what a link names
    }
    if (names.empty()) return 1;
    for (const std::string& name : names) fs::remove(Joined(folder, name));
    return 0;
  } catch (const std::exception&) {
    return 9;
  }
}

std::string KeyInFileText(const app::RunContext& run, const SendRequest& request, const KeyInModes& modes) {
  const std::string lines[] = {
      run.serialText,
      request.transferKind,
      TwoDigits(request.partnerNumber),
      TwoDigits(request.fileNumber),
      "D",
      "N",
      std::to_string(modes.minimizeMode),
      "0",
      "0",
      std::to_string(modes.demoMode),
      "1",
  };
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

void StageTransferFile(const app::RunContext& run, const SendRequest& request, const std::string& transferPath) {
  const std::string& kind = request.transferKind;
  if (kind == "2" || kind == "4") {
    platform::CopyFile(run.OutPath(".CII"), platform::Links::kRefuse, transferPath);
  } else if (kind == "1" || kind == "3") {
    platform::CopyFile(transferPath, platform::Links::kFollow, run.InPath(".CII"));
  }
}

int RunAndWait(const std::string& packageFolder, const std::string& programPath, int /*windowStyle*/,
               app::OperatorInterface* ui, const platform::WaitHooks& wait) {
  platform::ProcessOutcome outcome = platform::RunAndWait({programPath}, packageFolder, wait);
  if (!outcome.Ran()) return 9;
  if (ui) ui->ProcessEvents();
  return 0;
}

std::optional<std::string> FindStatusFile(const std::string& qtxPath, const platform::SkippedNote& noteSkipped) {
  const platform::FolderListing files = MatchingFiles(StatusPattern(qtxPath));
  platform::NoteSkipped(files, qtxPath + "STS/", noteSkipped);
  if (files.names.empty()) return std::nullopt;
  return qtxPath + "STS/" + files.names.front();
}

std::optional<std::string> ReadTransferStatus(const std::string& path) {
  std::optional<platform::FileHandle> file = platform::OpenForReadingIfThere(path, platform::Links::kFollow);
  if (!file) return std::nullopt;
  platform::BoundedLines lines(std::move(*file), path, kStatusLineBytes);
  std::string line;
  if (!lines.Next(line)) return std::nullopt;
  line = DecodeLenient(line);

  std::size_t start = line.find_first_not_of(' ');
  std::string field;
  if (start != std::string::npos && line[start] == '"') {
    std::size_t close = line.find('"', start + 1);
    field = line.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
  } else if (start != std::string::npos) {
    field = line.substr(start, line.find(',', start) - start);
  }
  std::string code(Utf8Prefix(field, 4));
  if (LenientNumber(code) == 0) return std::string(kPackageTransferred);
  return code;
}

std::optional<double> ReadTransferCount(const std::string& logPath, std::int32_t serial) {
  std::optional<TransferRecord> record = ReadTransferRecord(logPath, serial);
  if (!record) return std::nullopt;
  return record->count;
}

std::optional<TransferRecord> ReadTransferRecord(const std::string& logPath, std::int32_t serial) {
  std::optional<platform::FileHandle> log = platform::OpenForReadingIfThere(logPath, platform::Links::kFollow);
  if (!log) return std::nullopt;  // missing
  const std::int64_t length = static_cast<std::int64_t>(platform::FileSize(*log, logPath));
  if (length == 0) return std::nullopt;  // empty: it has no first line
  // Record k from the end (k = 0, 1, ...) ends at length - 88k; its serial field is the 8 bytes
  // before its last byte and its count field the 7 bytes 8 bytes before that. Records whose
  // count field would begin before the file's start are not there. Read in blocks of records.
  const std::int64_t records = length >= 17 ? (length - 17) / kLogRecordSize + 1 : 0;
  constexpr std::int64_t kRecordsPerBlock = 4096;
  std::string block;
  for (std::int64_t first = 0; first < records; first += kRecordsPerBlock) {
    const std::int64_t count = std::min(kRecordsPerBlock, records - first);
    const std::int64_t blockEnd = length - kLogRecordSize * first;
    const std::int64_t blockStart = std::max<std::int64_t>(0, blockEnd - kLogRecordSize * count);
    const std::size_t size = static_cast<std::size_t>(blockEnd - blockStart);
    block = platform::ReadAt(*log, static_cast<std::uint64_t>(blockStart), size, logPath);
    if (block.size() != size) return std::nullopt;  // cut short while it was read
    for (std::int64_t k = 0; k < count; ++k) {
      const std::int64_t serialAt = blockEnd - 9 - kLogRecordSize * k - blockStart;
      const std::int64_t countAt = serialAt - 8;
      if (LenientNumber(block.substr(static_cast<std::size_t>(serialAt), 8)) == serial) {
        return TransferRecord{std::nearbyint(LenientNumber(block.substr(static_cast<std::size_t>(countAt), 7))),
                              blockEnd - kLogRecordSize * k};
      }
    }
  }
  return std::nullopt;  // ran off the start of the log
}

Outcome TcpTransferDriver(const app::RunContext& run, SendRequest& request, const std::string& transferPath,
                          const KeyInModes& modes, app::OperatorInterface* ui, const platform::WaitHooks& wait,
                          const platform::SkippedNote& noteSkipped) {
  const app::PathSettings& folders = run.folders;
  auto stopped = [](std::string reason) { return Outcome::Failure(kResultFailure, std::move(reason)); };
  auto failed = [](std::string reason) { return Outcome::Failure(kTransferFailed, std::move(reason)); };
  try {
    const std::string statusPattern = StatusPattern(folders.qtxPath);
    const std::string keyInPath = folders.qtxPackagePath + kKeyInFile;

    DeleteIfPresent(statusPattern);

    if (DeleteIfPresent(keyInPath) == 9) return stopped("the old key-in file " + keyInPath + " cannot be deleted");
    // A kind holding a line break would add lines to the key-in file.
    if (HasLineBreakOrNul(request.transferKind)) return stopped("the transfer kind holds a line break");
    WriteKeyInFile(keyInPath, KeyInFileText(run, request, modes));

    const platform::FolderListing left = MatchingFiles(statusPattern);
    if (!left.names.empty() || !left.skipped.empty()) DeleteIfPresent(statusPattern);

    const std::string& kind = request.transferKind;
    if (kind == "2" || kind == "4") StageTransferFile(run, request, transferPath);

    // How long each log is before the package runs: a record beyond that is this transfer's.
    const std::string logPaths[] = {folders.qtxPath + "LOGFL.dat", folders.qtxPath + "LOGFL2.dat"};
    std::int64_t lengthBefore[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      std::error_code ec;
      const std::uintmax_t length = fs::file_size(logPaths[i], ec);
      lengthBefore[i] = ec ? 0 : static_cast<std::int64_t>(length);
    }

    if (RunAndWait(folders.qtxPackagePath, folders.qtxPackagePath + kProgram, 1, ui, wait) != 0) {
      return stopped("the transfer package " + folders.qtxPackagePath + kProgram + " could not be started");
    }
    if (wait.stopRequested && wait.stopRequested()) {
      return Outcome::Stopped(
          "the run was stopped while the transfer package ran; whether the "
          "partner has the file is not known (see " +
          folders.qtxPath + ")");
    }

    std::optional<std::string> statusFile = FindStatusFile(folders.qtxPath, noteSkipped);
    if (!statusFile) return stopped("the transfer package left no status file " + statusPattern);
    std::optional<std::string> code = ReadTransferStatus(*statusFile);
    if (!code) return stopped("the status file " + *statusFile + " is empty");

    const int log = fs::exists(logPaths[0]) ? 0 : 1;
    const std::string& logPath = logPaths[log];
    std::optional<TransferRecord> record = ReadTransferRecord(logPath, run.serial);
    if (!record) return stopped("the transfer log " + logPath + " holds no record of serial " + run.serialText);

    if (*code == kPackageTransferred && (kind == "1" || kind == "3")) StageTransferFile(run, request, transferPath);

    request.transferredCount = record->count;
    if (*code == kPackageTransferred) return Outcome::Success();
    // The package's status code is the package's own: it is part of the reason, never our code.
    const std::string reason = "the transfer package reported status " + *code + " in " + *statusFile;
    if (record->count == 0 && record->end > lengthBefore[log]) {
      return Outcome::FailureThatMayPass(kTransferFailed, reason + " and logged 0 transferred: not transferred");
    }
    return failed(reason);
  } catch (const std::exception& e) {
    return stopped(e.what());
  }
}

}  // namespace edi::transport
