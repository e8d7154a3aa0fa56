// The base folder, the executable's folder and the settings file's place.
#include "app/Locations.h"

#include <cstdlib>
#include <unistd.h>

#include "app/Settings.h"

namespace edi::app {
namespace {

std::string ExecutablePath() {
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
    throw SettingsError("the program's own path cannot be read");
  }
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

}  // namespace

std::string BaseFolderOf(const std::string& executablePath) {
  std::size_t last = executablePath.rfind('/');
  if (last == std::string::npos || last == 0) {
    throw SettingsError("no base folder: " + executablePath + " is not two folders deep");
  }
  std::string folder = executablePath.substr(0, last);
  std::size_t lastOfFolder = folder.rfind('/');
  std::size_t secondToLast =
      lastOfFolder == std::string::npos || lastOfFolder == 0 ? std::string::npos
                                                             : folder.rfind('/', lastOfFolder - 1);
  if (lastOfFolder == std::string::npos || secondToLast == std::string::npos) {
    throw SettingsError("no base folder: " + executablePath + " is not two folders deep");
  }
  return folder.substr(0, secondToLast);
}

std::string FindBaseFolder() {
  if (const char* env = std::getenv("EDI_BASE"); env && *env) {
    std::string base = env;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  return BaseFolderOf(ExecutablePath());
}

std::string ExecutableFolder() {
  std::string exe = ExecutablePath();
  return exe.substr(0, exe.rfind('/'));
}

Locations FindLocations() { return Locations{FindBaseFolder(), ExecutableFolder()}; }

}  // namespace edi::app
