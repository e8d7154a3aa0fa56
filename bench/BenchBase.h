#pragma once
// A base folder for a benchmark's runs of the built edi: SQLite with the demo definitions, EDI.ini
// pointing at it, and the program copied into bin/cli there so that its ERR.LOG stays in the folder.
#include <filesystem>
#include <memory>
#include <string>

#include "testsupport/TestDatabase.h"

namespace edi::bench {

struct BenchBase {
  std::unique_ptr<test::TestDatabase> database;
  std::filesystem::path folder;
  std::string edi;  // the copy to run, with EDI_BASE set to folder
};

inline BenchBase LayOutBenchBase(const std::filesystem::path& folder, const std::string& edi) {
  namespace fs = std::filesystem;
  BenchBase base{test::TestDatabase::Create(test::Backend::Sqlite), folder, (folder / "bin" / "cli" / "edi").string()};
  base.database->LoadDemoData();
  fs::create_directories(folder / "bin" / "cli");
  fs::copy_file(fs::path(EDI_SOURCE_DIR) / "tests/data/settings/EDI.ini", folder / "EDI.ini",
                fs::copy_options::overwrite_existing);
  base.database->WriteLoginSection((folder / "EDI.ini").string());
  fs::copy_file(edi, base.edi, fs::copy_options::overwrite_existing);
  return base;
}

}  // namespace edi::bench
