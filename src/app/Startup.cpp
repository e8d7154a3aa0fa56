// Start-up's configuration: locations, the settings file read once, the connection.
#include "app/Startup.h"

#include <exception>

#include "base/Text.h"
#include "db/ConnectString.h"
#include "platform/LocalTime.h"
#include "platform/SystemProfile.h"

namespace edi::app {
namespace {

// The message start-up ends with, and the reason with the password blotted out should a
// driver's text repeat it.
StartupFailure Fail(const char* message, const std::string& reason, const std::string& password) {
  return {message, db::ScrubSecret(reason, password)};
}

}  // namespace

std::optional<StartupFailure> ConfigureAndConnect(AppState& state) {
  try {
    // A base folder the caller has already set is kept, and the program folder is then filled in
    // on its own.
    if (state.where.baseFolder.empty()) state.where = FindLocations();
    if (state.where.exeFolder.empty()) state.where.exeFolder = ExecutableFolder();
  } catch (const std::exception& e) {
    return Fail(kSettingsErrorMessage, e.what(), "");
  }
  state.config = ReadSettings(state.where.SettingsPath(), state.where);
  // The settings file names the state folder, so the locations can be moved only after the read
  // above.
  UseStateFolder(state.where, state.config.paths.statePath);
  LoginSettings& login = state.config.login.value;
  if (!state.config.encodingProblem.empty()) return Fail(kSettingsErrorMessage, state.config.encodingProblem, "");
  if (!state.config.login.Ok()) return Fail(kSettingsErrorMessage, state.config.login.error, login.password);

  state.machineName = platform::MachineName(platform::SystemProfile());

  // The values arrive padded with blanks to 50 characters, so "pass word" carries 41 of them.
  // login refers into state.config, so the trimmed text stays in the settings and is also what
  // Fail blots out of a driver's message below.
  login.userId = TrimBlanks(login.userId);
  login.password = TrimBlanks(login.password);
  login.dataSource = TrimBlanks(login.dataSource);
  try {
    state.db = db::DbConnection::Open({login.dataSource, login.userId, login.password}, state.machineName);
  } catch (const std::exception& e) {
    return Fail(kConnectErrorMessage, e.what(), login.password);
  }

  // Looked at after the connection, so when both are wrong the operator is shown the connection
  // message.
  if (!state.config.startupError.empty()) {
    return Fail(kSettingsErrorMessage, state.config.startupError, login.password);
  }
  return std::nullopt;
}

std::string TodayText() { return platform::LocalTimeText("%Y/%m/%d"); }

}  // namespace edi::app
