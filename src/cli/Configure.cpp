// Configuration of the sub-commands, the way start-up configures the desktop program.
#include "cli/Configure.h"

#include <cstdio>
#include <exception>
#include <string>

#include "app/Settings.h"
#include "app/Startup.h"
#include "platform/SystemProfile.h"

namespace edi::cli {

bool ConfigureLikeStartup(const char* command, app::AppState& state) {
  std::string detail;
  if (auto failure = app::ConfigureAndConnect(state, &detail)) {
    std::fprintf(stderr, "edi %s: %s%s%s\n", command, failure->c_str(), detail.empty() ? "" : ": ", detail.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<db::DbConnection> ConnectOnly(const char* command, app::Settings* read) {
  app::Settings own;
  app::Settings& settings = read ? *read : own;
  try {
    const app::Locations where = app::FindLocations();
    settings = app::ReadSettings(where.SettingsPath(), where.BaseFolder);
    settings.Login.Get();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "edi %s: %s: %s\n", command, app::kSettingsErrorMessage, e.what());
    return nullptr;
  }
  const app::LoginSettings& login = settings.Login.value;
  try {
    return db::DbConnection::Open({login.DataSource, login.UserId, login.Password},
                                  platform::MachineName(platform::SystemProfile()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "edi %s: %s: %s\n", command, app::kConnectErrorMessage, e.what());
    return nullptr;
  }
}

}  // namespace edi::cli
