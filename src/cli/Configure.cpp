// Configuration of the sub-commands, the way start-up configures the desktop program.
#include "cli/Configure.h"
#include "cli/Command.h"

#include <cstdio>
#include <exception>
#include <string>

#include "app/Settings.h"
#include "app/Startup.h"
#include "platform/SystemProfile.h"

namespace edi::cli {

std::optional<std::string> StartupFailure(const char* command, app::AppState& state) {
  const std::optional<app::StartupFailure> failure = app::ConfigureAndConnect(state);
  if (!failure) return std::nullopt;
  const std::string said = failure->Text();
  Complain("edi " + std::string(command) + ": " + said);
  return said;
}

bool ConfigureLikeStartup(const char* command, app::AppState& state) { return !StartupFailure(command, state); }

std::unique_ptr<db::DbConnection> ConnectOnly(const char* command, db::DatabaseFile file) {
  app::Settings settings;
  try {
    const app::Locations where = app::FindLocations();
    settings = app::ReadSettings(where.SettingsPath(), where);
    settings.login.Get();
  } catch (const std::exception& e) {
    Complain("edi " + std::string(command) + ": " + app::kSettingsErrorMessage + ": " + e.what());
    return nullptr;
  }
  const app::LoginSettings& login = settings.login.value;
  try {
    return db::DbConnection::Open({login.dataSource, login.userId, login.password},
                                  platform::MachineName(platform::SystemProfile()), file);
  } catch (const std::exception& e) {
    Complain("edi " + std::string(command) + ": " + app::kConnectErrorMessage + ": " + e.what());
    return nullptr;
  }
}

}  // namespace edi::cli
