// The base folder by its lookup order, the executable's folder, and the folders of the state and
// the logs that follow from the rule that found it.
#include "app/Locations.h"

#include <unistd.h>
#include <cstdlib>
#include <filesystem>

#include "app/Settings.h"

namespace edi::app {
namespace {

std::string ExecutablePath() {
  // readlink neither adds a terminating zero nor reports truncation, so a result that fills all
  // 4096 bytes is treated as possibly cut off and refused.
  std::string buffer(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
    throw SettingsError("the program's own path cannot be read");
  }
  buffer.resize(static_cast<std::size_t>(n));
  return buffer;
}

// An unset variable gives nullopt and one set to nothing gives an empty string; the lookup treats
// both as not given.
std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The root folder "/" becomes an empty string, which still works as a prefix: "" + "/EDI.ini" is
// "/EDI.ini".
std::string WithoutTrailingSlashes(std::string folder) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

bool HoldsSettings(const std::string& folder) {
  // With the error_code form, a folder that is absent or cannot be searched counts as holding no
  // settings instead of throwing and ending the lookup.
  std::error_code ec;
  return std::filesystem::is_regular_file(folder + "/EDI.ini", ec);
}

// Creating a file in a folder takes search permission as well as write permission, hence both
// bits.
bool IsWritableFolder(const std::string& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

// $XDG_..._HOME/edi; the base directory is ~/ + fallback when the variable is unset, empty or not
// an absolute path (the XDG rule).
std::optional<std::string> UserFolder(const std::optional<std::string>& xdg, const LookupInputs& in,
                                      const char* fallback) {
  if (xdg && !xdg->empty() && xdg->front() == '/') return WithoutTrailingSlashes(*xdg) + "/edi";
  // Without a usable XDG variable or HOME there is no user folder at all, and the caller has to
  // skip that place or fall back.
  if (in.home && !in.home->empty()) return WithoutTrailingSlashes(*in.home) + "/" + fallback + "/edi";
  return std::nullopt;
}

// The state and log folders that follow from the layout.
void PlaceState(Locations& where, const LookupInputs& in) {
  // Reads layout, baseFolder and exeFolder, so it must run after a rule has filled them in.
  switch (where.layout) {
    case SiteLayout::kBaseFolder: where.stateFolder = where.logFolder = where.baseFolder; break;
    case SiteLayout::kUser:
      where.stateFolder = UserFolder(in.xdgStateHome, in, ".local/state").value_or(where.baseFolder);
      where.logFolder = where.stateFolder;
      break;
    case SiteLayout::kSystem:
      where.stateFolder = WithoutTrailingSlashes(in.systemStateFolder);
      where.logFolder = WithoutTrailingSlashes(in.systemLogFolder);
      break;
  }
  // ERR.LOG stays beside the program only at an existing site, and never in a system folder.
  const bool besideProgram = where.layout == SiteLayout::kBaseFolder && !where.exeFolder.empty() &&
                             !IsSystemProgramFolder(where.exeFolder) && IsWritableFolder(where.exeFolder);
  where.errorLogFolder = besideProgram ? where.exeFolder : where.logFolder;
}

}  // namespace

// Cuts the file name and two more folders off: "/opt/edi/bin/prog" has its last slash at 12, the
// folder "/opt/edi/bin" has slashes at 8 and 4, and the first 4 characters, "/opt", are the base.
// "/edi/bin/prog" gives an empty string, meaning the root; "/bin/prog" throws.
std::string BaseFolderOf(const std::string& executablePath) {
  std::size_t last = executablePath.rfind('/');
  if (last == std::string::npos || last == 0) {
    throw SettingsError("no base folder: " + executablePath + " is not two folders deep");
  }
  std::string folder = executablePath.substr(0, last);
  std::size_t lastOfFolder = folder.rfind('/');
  // A slash at position 0 is excluded first, because 0 - 1 would wrap to npos and rfind would
  // search from the end and find the same slash again.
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
  where.exeFolder = in.executablePath.substr(0, slash);

  auto take = [&where](const std::string& folder, SiteLayout layout, const char* rule) {
    where.baseFolder = folder;
    where.layout = layout;
    where.foundBy = rule;
  };
  // The path is noted in tried before the check, so the list also shows the places where nothing
  // was found, in lookup order.
  auto consider = [&where, &take](const std::string& folder, SiteLayout layout, const char* rule) {
    where.tried.push_back(folder + "/EDI.ini");
    if (!HoldsSettings(folder)) return false;
    take(folder, layout, rule);
    return true;
  };

  // A non-empty EDI_BASE settles the matter: it is taken even if it holds no EDI.ini, and no other
  // place is looked at.
  if (in.ediBase && !in.ediBase->empty()) {
    where.tried.push_back(WithoutTrailingSlashes(*in.ediBase) + "/EDI.ini");
    take(WithoutTrailingSlashes(*in.ediBase), SiteLayout::kBaseFolder, "EDI_BASE");
  } else {
    bool found = false;
    try {
      found = consider(BaseFolderOf(in.executablePath), SiteLayout::kBaseFolder, "two folders above the program");
    } catch (const SettingsError&) {
      // Too shallow for the rule: the other places are looked at.
    }
    if (!found) {
      if (auto user = UserFolder(in.xdgConfigHome, in, ".config")) {
        found = consider(*user, SiteLayout::kUser, "the user's configuration folder");
      }
    }
    const std::string system = WithoutTrailingSlashes(in.systemFolder);
    // The system folder is examined only if nothing was found earlier. When it has no EDI.ini
    // either, it is still taken, so the caller gets a base folder and can tell the failure from
    // foundBy.
    if (!found && !consider(system, SiteLayout::kSystem, "the system's configuration folder")) {
      take(system, SiteLayout::kSystem, "nowhere: EDI.ini was not found");
    }
  }
  PlaceState(where, in);
  return where;
}

Locations LocationsIn(const std::string& baseFolder) {
  Locations where;
  where.baseFolder = where.stateFolder = where.logFolder = where.errorLogFolder = WithoutTrailingSlashes(baseFolder);
  where.foundBy = "EDI_BASE";
  return where;
}

void UseStateFolder(Locations& where, const std::string& folder) {
  const std::string named = WithoutTrailingSlashes(folder);
  // An empty name, or one made up only of slashes, leaves the folders as they were.
  if (named.empty()) return;
  // An error log placed beside the program stays there; otherwise it moves along with the state
  // and the logs.
  const bool besideProgram = !where.errorLogFolder.empty() && where.errorLogFolder == where.exeFolder;
  where.stateFolder = where.logFolder = named;
  if (!besideProgram) where.errorLogFolder = named;
}

bool IsSystemProgramFolder(const std::string& folder) {
  const std::string f = WithoutTrailingSlashes(folder);
  // The slash in "/usr/" keeps a folder such as "/usrdata" from matching, while "/usr/local/bin"
  // does match.
  return f == "/bin" || f == "/sbin" || f == "/usr" || f.rfind("/usr/", 0) == 0;
}

void PrepareStateFolders(const Locations& where) {
  for (const std::string& folder : {where.stateFolder, where.logFolder}) {
    if (folder.empty()) continue;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // A folder that already exists is no error. The first one that cannot be created ends the loop
    // without an exception.
    if (ec) return;
  }
}

std::string ExecutableFolder() {
  std::string exe = ExecutablePath();
  return exe.substr(0, exe.rfind('/'));
}

Locations FindLocations() {
  // The system folders are not set here, so they keep the defaults of LookupInputs.
  LookupInputs in;
  in.ediBase = Environment("EDI_BASE");
  in.executablePath = ExecutablePath();
  in.xdgConfigHome = Environment("XDG_CONFIG_HOME");
  in.xdgStateHome = Environment("XDG_STATE_HOME");
  in.home = Environment("HOME");
  return LocateFrom(in);
}

std::string FindBaseFolder() { return FindLocations().baseFolder; }

}  // namespace edi::app
