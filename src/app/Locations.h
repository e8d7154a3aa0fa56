#pragma once
// Where the program finds its settings file and writes its error log.
#include <string>

namespace edi::app {

struct Locations {
  // Folder holding EDI.ini (two levels above the executable, or $EDI_BASE).
  std::string BaseFolder;
  // Folder of the executable; ERR.LOG is written there.
  std::string ExeFolder;

  std::string SettingsPath() const { return BaseFolder + "/EDI.ini"; }
  std::string ErrorLogPath() const { return ExeFolder + "/ERR.LOG"; }
};

// Two folder levels above the executable's folder; throws SettingsError when there are fewer.
std::string BaseFolderOf(const std::string& executablePath);
// $EDI_BASE when set, else BaseFolderOf the running executable. Throws SettingsError.
std::string FindBaseFolder();
// The running executable's folder. Throws SettingsError.
std::string ExecutableFolder();
// Both of the above. Throws SettingsError.
Locations FindLocations();

}  // namespace edi::app
