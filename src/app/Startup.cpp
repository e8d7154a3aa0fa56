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
    if (state.Where.BaseFolder.empty()) state.Where = FindLocations();
    if (state.Where.ExeFolder.empty()) state.Where.ExeFolder = ExecutableFolder();
  } catch (const std::exception& e) {
    return Fail(kSettingsErrorMessage, e.what(), "", detail);
  }
  state.Config = ReadSettings(state.Where.SettingsPath(), state.Where);
  UseStateFolder(state.Where, state.Config.Paths.StatePath);
  LoginSettings& login = state.Config.Login.value;
  if (!state.Config.EncodingProblem.empty())
    return Fail(kSettingsErrorMessage, state.Config.EncodingProblem, "", detail);
  if (!state.Config.Login.Ok()) return Fail(kSettingsErrorMessage, state.Config.Login.error, login.Password, detail);

  state.MachineName = platform::MachineName(platform::SystemProfile());

  login.UserId = TrimBlanks(login.UserId);
  login.Password = TrimBlanks(login.Password);
  login.DataSource = TrimBlanks(login.DataSource);
  try {
    state.Db = db::DbConnection::Open({login.DataSource, login.UserId, login.Password}, state.MachineName);
  } catch (const std::exception& e) {
    return Fail(kConnectErrorMessage, e.what(), login.Password, detail);
  }

  if (!state.Config.StartupError.empty()) {
    return Fail(kSettingsErrorMessage, state.Config.StartupError, login.Password, detail);
  }
  return std::nullopt;
}

std::string TodayText() { return platform::LocalTimeText("%Y/%m/%d"); }

}  // namespace edi::app
