#pragma once
// Every result code the programs produce, in one table: what `edi codes` prints and the README
// mirrors. A new code gets its row here.
#include <string>
#include <vector>

namespace edi::cli {

struct CodeRow {
  std::string code;     // four digits
  std::string where;    // where the code is found
  std::string meaning;  // what it means, for the operator and support
};

// The places a code is found, in the order of the table.
inline const char* const kWhereRun = "run";          // 終了コード of the run's row, edi run, the grid's failure
inline const char* const kWhereDetail = "detail";    // 詳細コード of an extraction or a send row
inline const char* const kWhereResend = "resend";    // edi resend, the history window, the operational log
inline const char* const kWhereCii = "ERR.LOG CII";  // ERR.LOG of the conversion into CII (K408395)
inline const char* const kWhereXml = "ERR.LOG XML";  // ERR.LOG of the XML form (K408385)

const std::vector<CodeRow>& CodeTable();

}  // namespace edi::cli
