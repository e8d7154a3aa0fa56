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
std::optional<std::string> Fail(const char* message, const std::string& reason, const std::string& password,
                                std::string* detail) {
  if (detail) *detail = db::ScrubSecret(reason, password);
  return std::string(message);
}

}  // namespace

std::optional<std::string> ConfigureAndConnect(AppState& state, std::string* detail) {
  try {
    if (state.where.baseFolder.empty()) state.where = FindLocations();
    if (state.where.exeFolder.empty()) state.where.exeFolder = ExecutableFolder();
  } catch (const std::exception& e) {
    return Fail(kSettingsErrorMessage, e.what(), "", detail);
  }
  state.config = ReadSettings(state.where.SettingsPath(), state.where);
  UseStateFolder(state.where, state.config.paths.statePath);
  LoginSettings& login = state.config.login.value;
  if (!state.config.encodingProblem.empty())
    return Fail(kSettingsErrorMessage, state.config.encodingProblem, "", detail);
  if (!state.config.login.Ok()) return Fail(kSettingsErrorMessage, state.config.login.error, login.password, detail);

  state.machineName = platform::MachineName(platform::SystemProfile());

  login.userId = TrimBlanks(login.userId);
  login.password = TrimBlanks(login.password);
  login.dataSource = TrimBlanks(login.dataSource);
  try {
    state.db = db::DbConnection::Open({login.dataSource, login.userId, login.password}, state.machineName);
  } catch (const std::exception& e) {
    return Fail(kConnectErrorMessage, e.what(), login.password, detail);
  }

  if (!state.config.startupError.empty()) {
    return Fail(kSettingsErrorMessage, state.config.startupError, login.password, detail);
  }
  return std::nullopt;
}

std::string TodayText() { return platform::LocalTimeText("%Y/%m/%d"); }

}  // namespace edi::app
