#pragma once
// The configuration part of start-up: settings, computer name, database connection, colours.
#include <optional>
#include <string>

#include "app/AppState.h"

namespace edi::app {

inline const char* const kConnectErrorMessage = "接続エラー";

// Runs, in this order: the locations (when the base folder is still empty), one read of the
// settings file (its [PATH] STATE_PATH placing the state and logs), the log-in values of [動作環境], the computer name
// into MachineName, the database connection (opened with the trimmed log-in values, which are written back trimmed),
// then the display, run-mode, folder and colour settings. Returns nullopt when start-up may go on,
// else the message start-up ends with ("INIﾌｧｲﾙ読込エラー" or "接続エラー"). When detail is
// given it receives the reason in words (never a password) on failure.
std::optional<std::string> ConfigureAndConnect(AppState& state, std::string* detail = nullptr);

// Today's local date as "yyyy/mm/dd".
std::string TodayText();

}  // namespace edi::app
