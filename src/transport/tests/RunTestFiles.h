#pragma once
// File helpers for the tests of a run: settings files in Shift-JIS, the simulators of the outside
// programs installed where the settings point.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Cp932.h"
#include "testsupport/TempDir.h"

namespace edi::test {

// The built simulator program of that name.
inline std::string SimulatorPath(const std::string& name) {
  const char* build = std::getenv("EDI_BUILD_DIR");
  return std::string(build ? build : "build") + "/sim/" + name;
}

// Copies the simulator into the folder and writes its settings file beside it.
inline std::string InstallSimulator(const std::string& name, const std::string& folder, const std::string& settings) {
  std::filesystem::create_directories(folder);
  const std::string target = folder + "/" + name;
  std::filesystem::copy_file(SimulatorPath(name), target, std::filesystem::copy_options::overwrite_existing);
  WriteFileBytes(folder + "/" + name + ".ini", settings);
  return target;
}

}  // namespace edi::test
