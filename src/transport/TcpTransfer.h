#pragma once
// Send method "Z": the outside TCP transfer package, driven through files. The package folder
// (state.QtxPackagePath) holds the key-in file Zkeyin.dat and the program z_tcp, which runs
// there; the package's data folder (state.QtxPath) holds the status files STS/Sts*.TXT and the
// transfer log LOGFL.dat (or LOGFL2.dat).
#include <cstdint>
#include <optional>
#include <string>

#include "app/AppState.h"
#include "base/ResultCode.h"

namespace edi::transport {

struct SendRequest {
  std::string centerCode;
  double serial = 0;
  std::string transferKind;     // "2"/"4" send, "1"/"3" receive
  double partnerNumber = 0;
  double fileNumber = 0;
  double transferredCount = 0;  // out
  ResultCode result;            // out: "0000" when transferred
};

// Runs one transfer. Returns 0 when the driver ran to its end (request.result then holds the
// package's code), 9 when it stopped early (request.result untouched).
int TcpTransferDriver(app::AppState& state, SendRequest& request, const std::string& transferPath);

// Starts the program in the package folder and waits for its end (no time limit); the window
// style has no meaning here. Lets pending events run afterwards. Returns 0, or 9 when the
// program could not be started.
int RunAndWait(app::AppState& state, const std::string& programPath, int windowStyle);

// Deletes the file, or every file matching the name pattern (* and ?, case-insensitive) of the
// last path component. Returns 0 deleted, 1 nothing there, 9 error.
int DeleteIfPresent(const std::string& pathOrPattern);

// Copies the run's outgoing .CII file to the transfer path (kinds "2", "4") or the transfer path
// to the run's incoming file in InFolder (kinds "1", "3"). Throws on failure.
void StageTransferFile(app::AppState& state, const SendRequest& request, const std::string& transferPath);

// The eleven lines of Zkeyin.dat, each ended by CR LF.
std::string KeyInFileText(const app::AppState& state, const SendRequest& request);

// The result code of a status file: the first four characters of its first field, "0000" when
// their leading number is 0. nullopt when the file is missing or empty.
std::optional<ResultCode> ReadTransferStatus(const std::string& path);

// The count of the last log record (scanned from the end, 88 bytes each) whose serial field
// equals the serial. nullopt when the log is missing or empty or no record carries the serial.
std::optional<double> ReadTransferCount(const std::string& logPath, double serial);

// The first file matching the status-file pattern (names sorted), or nullopt.
std::optional<std::string> FindStatusFile(const std::string& qtxPath);

}  // namespace edi::transport
