#pragma once
// How sub-commands get their settings and database: the way start-up does, with the reason of a
// failure printed on standard error (never the password).
#include <memory>
#include <optional>
#include <string>

#include "app/AppState.h"
#include "db/DbConnection.h"

namespace edi::cli {

// Start-up's configuration (EDI.ini, the connection, the display, run-mode, folder and colour
// settings) into state. False, with the reason printed, when start-up would end.
bool ConfigureLikeStartup(const char* command, app::AppState& state);
// The same, giving the failure's text as printed (without the command's name); nullopt when
// start-up may go on.
std::optional<std::string> StartupFailure(const char* command, app::AppState& state);

// Only the log-in values of EDI.ini and the connection, for commands that need nothing else.
// Null, with the reason printed, on failure. An SQLite database file that is not there is not
// created unless file says so (edi create-db).
std::unique_ptr<db::DbConnection> ConnectOnly(const char* command,
                                              db::DatabaseFile file = db::DatabaseFile::kMustExist);

}  // namespace edi::cli
