// edi upgrade-db: adds to the database of EDI.ini the tables and indexes of this version that it
// does not hold yet (the runs' events, the indexes of the history listings), keeping every row.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Configure.h"
#include "db/Schema.h"

namespace edi::cli {
namespace {

int UpgradeDb(const std::vector<std::string>& args) {
  if (!args.empty()) return WrongUsage("upgrade-db", "unknown argument " + args.front());

  std::unique_ptr<db::DbConnection> db = ConnectOnly("upgrade-db");
  if (!db) return kExitCannotStart;

  std::vector<std::string> created;
  try {
    created = db::UpgradeTables(*db);
  } catch (const std::exception& e) {
    Complain(std::string("edi upgrade-db: nothing was changed: ") + e.what());
    return kExitFailed;
  }
  if (created.empty()) {
    std::printf("the database is up to date (%s)\n", db->Dialect().c_str());
    return kExitOk;
  }
  for (const std::string& name : created) std::printf("created %s\n", name.c_str());
  std::printf("upgraded the database (%s)\n", db->Dialect().c_str());
  return kExitOk;
}

const Registration kRegistration{{
    "upgrade-db",
    "",
    "add the tables and indexes of this version to the database of EDI.ini, keeping its rows",
    UpgradeDb,
    "Creates what the database of an earlier version lacks (the runs' events, the indexes of\n"
    "the history listings) and prints each name; changes no table or row it holds. Run it once\n"
    "after the programs of a site were upgraded; running it again changes nothing.\n"
    "exit status: 0 upgraded or up to date, 1 it could not (nothing was changed), 3 could not\n"
    "start (settings, database connection)\n",
}};

}  // namespace
}  // namespace edi::cli
