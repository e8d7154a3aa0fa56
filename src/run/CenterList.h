#pragma once
// The centers of the main screen: FL1903EDI制御マスタ rows with 相手先種別 "1", by center code,
// each with its tick and the states of its run, and whether a batch run is going on. The desktop
// screen and the command-line tool each keep one; the batch run works on it.
#include <cstdint>
#include <string>
#include <vector>

#include "app/OperatorInterface.h"
#include "base/ResultCode.h"
#include "db/DbConnection.h"

namespace edi::run {

// One row of the grid.
struct CenterEntry {
  std::int16_t Selected = 0;  // -1 ticked, 0 not
  std::string CenterCode;
  std::string CenterName;
  std::string SendMethod;
  std::string SendMethodName;  // 区分マスタ name shown in column 3
  std::string ExtractState;
  std::string ConvertState;
  std::string SendState;
  std::int16_t RowState = 0;  // 0 not run, 1 running, 2 finished, 9 failed
  // Of the last run (the batch run fills them): its serial (0 when none could be taken), its
  // code and, for a failure, the reason in words.
  std::int32_t Serial = 0;
  ResultCode RunCode;
  std::string Reason;
};

struct CenterRows {
  std::vector<CenterEntry> Entries;
  bool RunBusy = false;  // a batch run is going on
};

// Shown when there is no center to list.
inline const char* const kNoDataMessage = "該当するデータがありませんでした";

// Fills rows.Entries (with the send method's 区分マスタ name). An empty or failing query shows
// "該当するデータがありませんでした" through ui and gives "9999".
ResultCode LoadCenterList(db::DbConnection* db, app::OperatorInterface& ui, CenterRows& rows);

}  // namespace edi::run
