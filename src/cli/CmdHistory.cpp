// edi history SERIAL: prints the history rows of one run, in branch order: a line of column
// names, then one line per row, values separated by tabs (an empty field for a null).
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Configure.h"
#include "db/DbConnection.h"

namespace edi::cli {
namespace {

bool ParseSerial(const std::string& text, std::int64_t& serial) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  serial = std::stoll(text);
  return serial <= std::numeric_limits<std::int32_t>::max();
}

int History(const std::vector<std::string>& args) {
  std::int64_t serial = 0;
  if (args.size() != 1 || !ParseSerial(args[0], serial)) {
    std::fprintf(stderr, "usage: edi history SERIAL\n");
    return 2;
  }

  std::unique_ptr<db::DbConnection> db = ConnectOnly("history");
  if (!db) return 1;

  auto rows = db->OpenReadOnly("SELECT * FROM FL1102処理履歴ファイル WHERE 通番 = ? ORDER BY 枝番", {serial});
  if (rows.AtEnd()) {
    std::fprintf(stderr, "edi history: no history rows for serial %lld\n", static_cast<long long>(serial));
    return 1;
  }
  std::string header;
  for (const auto& c : rows.Columns()) header += (header.empty() ? "" : "\t") + c;
  std::printf("%s\n", header.c_str());
  for (; !rows.AtEnd(); rows.MoveNext()) {
    std::string line;
    bool first = true;
    for (const auto& c : rows.Columns()) {
      if (!first) line += '\t';
      first = false;
      line += rows.Get(c).value_or("");
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}

const Registration kRegistration{{"history", "SERIAL", "print every history row of a run, in branch order", History}};

}  // namespace
}  // namespace edi::cli
