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
    std::fprintf(stderr, "edi %s: %s%s%s\n", command, failure->c_str(), detail.empty() ? "" : ": ",
                 detail.c_str());
    return false;
  }
  return true;
}

std::unique_ptr<db::DbConnection> ConnectOnly(const char* command) {
  app::AppState state;
  try {
    app::ReadLoginSettings(state);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "edi %s: %s: %s\n", command, app::kSettingsErrorMessage, e.what());
    return nullptr;
  }
  try {
    return db::DbConnection::Open({state.DbDataSource, state.DbUserId, state.DbPassword},
                                  platform::SystemProfile().machine());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "edi %s: %s: %s\n", command, app::kConnectErrorMessage, e.what());
    return nullptr;
  }
}

}  // namespace edi::cli
