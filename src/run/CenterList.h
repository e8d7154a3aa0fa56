#pragma once
// The centers of the main screen: FL1903EDI制御マスタ rows with 相手先種別 "1", by center code.
#include "app/AppState.h"
#include "base/ResultCode.h"

namespace edi::run {

// Fills state.Centers (with the send method's 区分マスタ name). An empty or failing query shows
// "該当するデータがありませんでした" through state.Ui and gives "9999".
ResultCode LoadCenterList(app::AppState& state);

}  // namespace edi::run
