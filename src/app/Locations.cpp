// The base folder by its lookup order, the executable's folder and the place of ERR.LOG.
#include "app/Locations.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>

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

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string WithoutTrailingSlashes(std::string folder) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

bool HoldsSettings(const std::string& folder) {
  std::error_code ec;
  return std::filesystem::is_regular_file(folder + "/EDI.ini", ec);
}

bool IsWritableFolder(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

// $XDG_CONFIG_HOME/edi; the base directory is ~/.config when the variable is unset, empty or not
// an absolute path.
std::optional<std::string> UserConfigFolder(const LookupInputs& in) {
  if (in.xdgConfigHome && !in.xdgConfigHome->empty() && in.xdgConfigHome->front() == '/') {
    return WithoutTrailingSlashes(*in.xdgConfigHome) + "/edi";
  }
  if (in.home && !in.home->empty()) return WithoutTrailingSlashes(*in.home) + "/.config/edi";
  return std::nullopt;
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
      lastOfFolder == std::string::npos || lastOfFolder == 0 ? std::string::npos : folder.rfind('/', lastOfFolder - 1);
  if (lastOfFolder == std::string::npos || secondToLast == std::string::npos) {
    throw SettingsError("no base folder: " + executablePath + " is not two folders deep");
  }
  return folder.substr(0, secondToLast);
}

Locations LocateFrom(const LookupInputs& in) {
  Locations where;
  const std::size_t slash = in.executablePath.rfind('/');
  if (slash == std::string::npos) throw SettingsError("the program's path " + in.executablePath + " has no folder");
  where.ExeFolder = in.executablePath.substr(0, slash);

  auto take = [&where](const std::string& folder, const char* rule) {
    where.BaseFolder = folder;
    where.FoundBy = rule;
  };
  auto consider = [&where, &take](const std::string& folder, const char* rule) {
    where.Tried.push_back(folder + "/EDI.ini");
    if (!HoldsSettings(folder)) return false;
    take(folder, rule);
    return true;
  };

  if (in.ediBase && !in.ediBase->empty()) {
    where.Tried.push_back(WithoutTrailingSlashes(*in.ediBase) + "/EDI.ini");
    take(WithoutTrailingSlashes(*in.ediBase), "EDI_BASE");
  } else {
    bool found = false;
    try {
      found = consider(BaseFolderOf(in.executablePath), "two folders above the program");
    } catch (const SettingsError&) {
      // Too shallow for the rule: the other places are looked at.
    }
    if (!found) {
      if (auto user = UserConfigFolder(in)) found = consider(*user, "the user's configuration folder");
    }
    if (!found && !consider(WithoutTrailingSlashes(in.systemFolder), "the system's configuration folder")) {
      take(WithoutTrailingSlashes(in.systemFolder), "nowhere: EDI.ini was not found");
    }
  }

  where.ErrorLogFolder = IsWritableFolder(where.ExeFolder) ? where.ExeFolder : where.BaseFolder;
  return where;
}

std::string ExecutableFolder() {
  std::string exe = ExecutablePath();
  return exe.substr(0, exe.rfind('/'));
}

Locations FindLocations() {
  LookupInputs in;
  in.ediBase = Environment("EDI_BASE");
  in.executablePath = ExecutablePath();
  in.xdgConfigHome = Environment("XDG_CONFIG_HOME");
  in.home = Environment("HOME");
  return LocateFrom(in);
}

std::string FindBaseFolder() { return FindLocations().BaseFolder; }

}  // namespace edi::app
