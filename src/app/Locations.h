#pragma once
// Where the program finds its settings file and writes its error log.
//
// The base folder (the folder of EDI.ini) is looked for in this order:
//   1. the folder named by $EDI_BASE, when it is set;
//   2. two folder levels above the executable's folder, when EDI.ini is there (existing sites);
//   3. $XDG_CONFIG_HOME/edi (~/.config/edi when it is unset), when EDI.ini is there;
//   4. /etc/edi (also when EDI.ini is not there: every value then reads as empty).
// ERR.LOG is written beside the executable when that folder is writable, else in the base folder.
#include <optional>
#include <string>
#include <vector>

namespace edi::app {

struct Locations {
  // Folder holding EDI.ini.
  std::string BaseFolder;
  // Folder of the executable.
  std::string ExeFolder;
  // Folder of ERR.LOG; the executable's folder when empty.
  std::string ErrorLogFolder;
  // Which rule chose the base folder, in words ("EDI_BASE", "two folders above the program", ...).
  std::string FoundBy;
  // The settings files looked at, in order, up to the one taken.
  std::vector<std::string> Tried;

  std::string SettingsPath() const { return BaseFolder + "/EDI.ini"; }
  std::string ErrorLogPath() const { return (ErrorLogFolder.empty() ? ExeFolder : ErrorLogFolder) + "/ERR.LOG"; }
};

// What the lookup goes by: the environment and the executable's path (FindLocations fills it from
// the running process; tests give their own).
struct LookupInputs {
  std::optional<std::string> ediBase;        // $EDI_BASE
  std::string executablePath;                // the running program
  std::optional<std::string> xdgConfigHome;  // $XDG_CONFIG_HOME
  std::optional<std::string> home;           // $HOME
  std::string systemFolder = "/etc/edi";
};

// Two folder levels above the executable's folder; throws SettingsError when there are fewer.
std::string BaseFolderOf(const std::string& executablePath);
// The lookup above on the given inputs. Throws SettingsError only when the executable's path
// has no folder.
Locations LocateFrom(const LookupInputs& inputs);
// The running executable's folder. Throws SettingsError.
std::string ExecutableFolder();
// The lookup for the running program. Throws SettingsError.
Locations FindLocations();
// FindLocations().BaseFolder.
std::string FindBaseFolder();

}  // namespace edi::app
