#pragma once
// Where the program finds its settings file and keeps its state (run lock, logs).
//
// The base folder (the folder of EDI.ini) is looked for in this order:
//   1. the folder named by $EDI_BASE, when it is set;
//   2. two folder levels above the executable's folder, when EDI.ini is there (existing sites);
//   3. $XDG_CONFIG_HOME/edi (~/.config/edi when it is unset), when EDI.ini is there;
//   4. /etc/edi (also when EDI.ini is not there: every value then reads as empty).
//
// The state lives apart from the settings, except at an existing site:
//   - EDI_BASE or two folders above the program: everything in the base folder, ERR.LOG beside the
//     executable when that folder is writable and no system folder (/usr/..., /bin, /sbin);
//   - the user's configuration folder: $XDG_STATE_HOME/edi (~/.local/state/edi);
//   - /etc/edi: /var/lib/edi, the logs in /var/log/edi.
// [PATH] STATE_PATH, when set, names the folder of the state and the logs instead.
#include <optional>
#include <string>
#include <vector>

namespace edi::app {

// Which rule found the settings, and so where the state goes.
enum class SiteLayout {
  kBaseFolder,  // EDI_BASE, or two folders above the program
  kUser,        // $XDG_CONFIG_HOME/edi
  kSystem,      // /etc/edi
};

// The run lock's file name in the state folder.
inline const char* const kRunLockFile = "edi-run.lock";

struct Locations {
  // Folder holding EDI.ini.
  std::string baseFolder;
  // Folder of the executable.
  std::string exeFolder;
  SiteLayout layout = SiteLayout::kBaseFolder;
  // Folder of the run lock (and of the logs unless logFolder says otherwise).
  std::string stateFolder;
  // Folder of the operational log's default file and of ERR.LOG when it is not beside the program.
  std::string logFolder;
  // Folder of ERR.LOG.
  std::string errorLogFolder;
  // Which rule chose the base folder, in words ("EDI_BASE", "two folders above the program", ...).
  std::string foundBy;
  // The settings files looked at, in order, up to the one taken.
  std::vector<std::string> tried;

  std::string SettingsPath() const { return baseFolder + "/EDI.ini"; }
  std::string ErrorLogPath() const { return Or(errorLogFolder, exeFolder) + "/ERR.LOG"; }
  std::string RunLockPath() const { return Or(stateFolder, baseFolder) + "/" + kRunLockFile; }
  // The operational log when [PATH] OPERATION_LOG names none.
  std::string DefaultOperationLogPath() const { return Or(logFolder, baseFolder) + "/OPERATION.LOG"; }

 private:
  static const std::string& Or(const std::string& folder, const std::string& fallback) {
    return folder.empty() ? fallback : folder;
  }
};

// What the lookup goes by: the environment and the executable's path (FindLocations fills it from
// the running process; tests give their own).
struct LookupInputs {
  std::optional<std::string> ediBase;        // $EDI_BASE
  std::string executablePath;                // the running program
  std::optional<std::string> xdgConfigHome;  // $XDG_CONFIG_HOME
  std::optional<std::string> xdgStateHome;   // $XDG_STATE_HOME
  std::optional<std::string> home;           // $HOME
  std::string systemFolder = "/etc/edi";
  std::string systemStateFolder = "/var/lib/edi";
  std::string systemLogFolder = "/var/log/edi";
};

// Two folder levels above the executable's folder; throws SettingsError when there are fewer.
std::string BaseFolderOf(const std::string& executablePath);
// The lookup above on the given inputs. Throws SettingsError only when the executable's path
// has no folder.
Locations LocateFrom(const LookupInputs& inputs);
// The locations of a site whose settings, state and logs are all in one folder (the layout of
// EDI_BASE); the executable's folder stays empty (ERR.LOG then goes into the folder too).
Locations LocationsIn(const std::string& baseFolder);
// [PATH] STATE_PATH: the state and the logs go into that folder (given with or without a
// trailing "/"); nothing changes when it is empty.
void UseStateFolder(Locations& where, const std::string& folder);
// Whether a program's folder belongs to the system (/usr/..., /bin, /sbin): ERR.LOG never goes
// there.
bool IsSystemProgramFolder(const std::string& folder);
// Makes the state and log folders when they are missing (a user's first run). A folder that cannot
// be made is left to the first file opened in it to report.
void PrepareStateFolders(const Locations& where);
// The running executable's folder. Throws SettingsError.
std::string ExecutableFolder();
// The lookup for the running program. Throws SettingsError.
Locations FindLocations();
// FindLocations().baseFolder.
std::string FindBaseFolder();

}  // namespace edi::app
