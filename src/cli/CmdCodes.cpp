// edi codes: the table of every result code with its meaning.
#include <cstdio>
#include <string>
#include <vector>

#include "base/ResultCode.h"
#include "base/Text.h"
#include "cli/Command.h"

namespace edi::cli {
namespace {

// Prints the rows of CodeTable in one of two forms, a Markdown table or padded columns followed by
// a legend of the places. It reads no settings and opens no database.
int Codes(const std::vector<std::string>& args) {
  const bool markdown = args.size() == 1 && args[0] == "--markdown";
  if (!args.empty() && !markdown) return WrongUsage("codes", "unknown argument " + args[0]);
  if (markdown) {
    std::printf("| code | where | meaning |\n|---|---|---|\n");
    for (const CodeRow& row : CodeTable()) {
      // The meaning is printed by its length with %.*s, so it needs no terminating zero.
      std::printf("| %s | %s | %.*s |\n", row.code.Text().c_str(), std::string(PlaceName(row.code.Place())).c_str(),
                  static_cast<int>(row.meaning.size()), row.meaning.data());
    }
    return kExitOk;
  }
  // The widths 6 and 13 are repeated in the row loop below; change both together or the headings
  // no longer stand over their columns.
  std::printf("%s\n", (PadToWidth("code", 6) + PadToWidth("where", 13) + "meaning").c_str());
  for (const CodeRow& row : CodeTable()) {
    std::printf("%s\n", (PadToWidth(row.code.Text(), 6) + PadToWidth(std::string(PlaceName(row.code.Place())), 13) +
                         std::string(row.meaning))
                            .c_str());
  }
  // The legend belongs to the plain form only, since the Markdown branch has already returned.
  std::printf(
      "\nwhere: run = the end code of a run and of its stages (edi run, edi history, the screen's\n"
      "failure); detail = 詳細コード of an extraction or a send row; resend = a refused resend (edi\n"
      "resend, the history window, the operational log); ERR.LOG CII / ERR.LOG XML = lines of\n"
      "ERR.LOG from the conversion into CII and from the XML form (a failed file's conversion row\n"
      "holds the code too).\n");
  return kExitOk;
}

const Registration kRegistration{{
    "codes",
    "[--markdown]",
    "lists every result code with where it is found and what it means",
    Codes,
    "  --markdown  the table as the README holds it\n",
}};

}  // namespace
}  // namespace edi::cli
