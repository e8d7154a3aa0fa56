#pragma once
// Send method "Z": the outside TCP transfer package, driven through files. The package folder
// (QTX_PACKAGE_PATH) holds the key-in file Zkeyin.dat and the program z_tcp, which runs there;
// the package's data folder (QTX100_PATH) holds the status files STS/Sts*.TXT and the transfer
// log LOGFL.dat (or LOGFL2.dat).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/OperatorInterface.h"
#include "app/RunContext.h"
#include "base/Outcome.h"
#include "platform/Process.h"
#include "platform/SafeFile.h"

namespace edi::transport {

struct SendRequest {
  std::string transferKind;  // "2"/"4" send, "1"/"3" receive
  double partnerNumber = 0;
  double fileNumber = 0;
  double transferredCount = 0;  // out
};

// The key-in file's run-mode numbers ([K407365] MINIMAIZE and DEMOMODE).
struct KeyInModes {
  std::int16_t minimizeMode = 0;
  std::int16_t demoMode = 0;
};

// Runs one transfer of the run's file: success when the package's status says transferred; 5002
// when the package reported another status (its status code, the package's own, is in the
// reason); 9999 with the reason when the driver stopped early (the package could not be started
// or left no status file or no record); stopped (9100) when our own stop ended the package. A
// failure is "not transferred" (Outcome::mayPass) when the package's status code is not 0 and the
// record that the package added to the transfer log for this run during this transfer counts 0
// transferred; any other failure may have reached the partner.
// A status file is taken only when it is a regular file (anything else of the pattern goes to
// noteSkipped), and the status file and the log are read with a bound: the first line of the
// one, the records from the end of the other.
Outcome TcpTransferDriver(const app::RunContext& run, SendRequest& request, const std::string& transferPath,
                          const KeyInModes& modes, app::OperatorInterface* ui, const platform::WaitHooks& wait = {},
                          const platform::SkippedNote& noteSkipped = {});

// Starts the program in the package folder and waits for its end (no time limit); the window
// style has no meaning here. Lets pending events run afterwards. Returns 0, or 9 when the
// program could not be started.
int RunAndWait(const std::string& packageFolder, const std::string& programPath, int windowStyle,
               app::OperatorInterface* ui, const platform::WaitHooks& wait = {});

// Deletes the file, or every file matching the name pattern (* and ?, case-insensitive) of the
// last path component. Returns 0 deleted, 1 nothing there, 9 error.
int DeleteIfPresent(const std::string& pathOrPattern);

// Copies the run's outgoing .CII file to the transfer path (kinds "2", "4") or the transfer path
// to the run's incoming file in the in folder (kinds "1", "3"), each through a file beside the
// target that takes its name only when whole (platform::CopyFile). Throws on failure.
void StageTransferFile(const app::RunContext& run, const SendRequest& request, const std::string& transferPath);

// The eleven lines of Zkeyin.dat, each ended by CR LF.
std::string KeyInFileText(const app::RunContext& run, const SendRequest& request, const KeyInModes& modes);

// The package's status code for a transfer that reached the partner.
inline constexpr std::string_view kPackageTransferred = "0000";

// The package's status code in a status file: the first four characters of its first field,
// kPackageTransferred when their leading number is 0. nullopt when the file is missing or empty.
// Only its first line is read (at most 4096 bytes of it); throws std::system_error when it is no
// regular file.
std::optional<std::string> ReadTransferStatus(const std::string& path);

// The count of the last log record (scanned from the end, 88 bytes each) whose serial field
// equals the serial. nullopt when the log is missing or empty or no record carries the serial.
std::optional<double> ReadTransferCount(const std::string& logPath, std::int32_t serial);

// The same record's count and where the record ends in the log (its byte offset after the last
// byte of the record).
struct TransferRecord {
  double count = 0;
  std::int64_t end = 0;
};
std::optional<TransferRecord> ReadTransferRecord(const std::string& logPath, std::int32_t serial);

// The first regular file matching the status-file pattern (names sorted), or nullopt; anything
// else matching it goes to noteSkipped.
std::optional<std::string> FindStatusFile(const std::string& qtxPath, const platform::SkippedNote& noteSkipped = {});

}  // namespace edi::transport
