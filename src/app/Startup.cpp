#include "app/Startup.h"

#include <exception>

#include "app/Settings.h"
#include "platform/LocalTime.h"
#include "platform/SystemProfile.h"

namespace edi::app {
namespace {

std::string TrimBlanks(const std::string& s) {
  std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The reason for a failure, with the password blotted out should a driver's text repeat it.
std::optional<std::string> Fail(const char* message, const std::exception& e,
                                const std::string& password, std::string* detail) {
  if (detail) {
    std::string text = e.what();
    if (!password.empty()) {
      for (std::size_t at = text.find(password); at != std::string::npos;
           at = text.find(password, at + 3)) {
        text.replace(at, password.size(), "***");
      }
    }
    *detail = text;
  }
  return std::string(message);
}

}  // namespace

std::optional<std::string> ConfigureAndConnect(AppState& state, std::string* detail) {
  try {
    if (state.ExeFolder.empty()) state.ExeFolder = ExecutableFolder();
    ReadLoginSettings(state);
  } catch (const std::exception& e) {
    return Fail(kSettingsErrorMessage, e, state.DbPassword, detail);
  }

  state.MachineName = platform::SystemProfile().machine();

  try {
    state.DbUserId = TrimBlanks(state.DbUserId);
    state.DbPassword = TrimBlanks(state.DbPassword);
    state.DbDataSource = TrimBlanks(state.DbDataSource);
    state.Db = db::DbConnection::Open({state.DbDataSource, state.DbUserId, state.DbPassword},
                                      state.MachineName);
  } catch (const std::exception& e) {
    return Fail(kConnectErrorMessage, e, state.DbPassword, detail);
  }

  try {
    ReadStartupSettings(state);
    ReadColorSettings(state);
  } catch (const std::exception& e) {
    return Fail(kSettingsErrorMessage, e, state.DbPassword, detail);
  }
  return std::nullopt;
}

std::string TodayText() { return platform::LocalTimeText("%Y/%m/%d"); }

}  // namespace edi::app
