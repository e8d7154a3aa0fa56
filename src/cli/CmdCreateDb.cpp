// edi create-db [--demo]: creates every table in the database named by EDI.ini, and with --demo
// loads the demo master data and format definitions.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Configure.h"
#include "db/Schema.h"

namespace edi::cli {
namespace {

int CreateDb(const std::vector<std::string>& args) {
  bool demo = false;
  for (const auto& a : args) {
    if (a == "--demo") {
      demo = true;
    } else {
      return WrongUsage("create-db", "unknown argument " + a);
    }
  }

  std::unique_ptr<db::DbConnection> db = ConnectOnly("create-db", db::DatabaseFile::kMayBeCreated);
  if (!db) return kExitCannotStart;

  try {
    db::CreateTables(*db);
  } catch (const std::exception& e) {
    Complain(std::string("edi create-db: the tables were not created: ") + e.what());
    return 1;
  }
  std::printf("created the tables (%s)\n", db->Dialect().c_str());

  if (demo) {
    try {
      db::LoadDemoData(*db);
    } catch (const std::exception& e) {
      Complain(std::string("edi create-db: the demo data was not loaded: ") + e.what());
      return 1;
    }
    std::printf("loaded the demo data\n");
  }
  return 0;
}

const Registration kRegistration{
    {"create-db", "[--demo]", "create the tables in the database of EDI.ini (--demo: with demo data)", CreateDb}};

}  // namespace
}  // namespace edi::cli
