#pragma once
// The configuration part of start-up: settings, computer name, database connection, colours.
#include <optional>
#include <string>

#include "app/AppState.h"

namespace edi::app {

inline const char* const kConnectErrorMessage = "接続エラー";

// Why start-up ends: the message the operator is shown ("INIﾌｧｲﾙ読込エラー" or "接続エラー") and
// the reason in words (the file, the key, the driver's text; never a password).
struct StartupFailure {
  std::string message;
  std::string reason;
  // "message: reason", or the message alone when there is no reason.
  std::string Text() const { return reason.empty() ? message : message + ": " + reason; }
};

// Runs, in this order: the locations (when the base folder is still empty), one read of the
// settings file (its [PATH] STATE_PATH placing the state and logs), the log-in values of [動作環境], the computer name
// into MachineName, the database connection (opened with the trimmed log-in values, which are written back trimmed),
// then the display, run-mode, folder and colour settings. Returns nullopt when start-up may go on,
// else why it ends.
std::optional<StartupFailure> ConfigureAndConnect(AppState& state);

// Today's local date as "yyyy/mm/dd".
std::string TodayText();

}  // namespace edi::app
