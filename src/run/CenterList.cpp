#include "run/CenterList.h"

namespace edi::run {

namespace {

constexpr const char* kNoDataMessage = "該当するデータがありませんでした";

std::string CenterListQuery() {
  return std::string("SELECT FL1903EDI制御マスタ.センターコード") + " ,FL1903EDI制御マスタ.センター名 " +
         " ,FL1903EDI制御マスタ.送受信方式 " + " FROM FL1903EDI制御マスタ" +
         " WHERE FL1903EDI制御マスタ.相手先種別 = '" + "1" + "'" +
         " ORDER BY FL1903EDI制御マスタ.センターコード ";
}

}  // namespace

ResultCode LoadCenterList(app::AppState& state) {
  db::ResultSet rs;
  try {
    if (!state.Db) throw db::DbError("not connected");
    rs = state.Db->OpenReadOnly(CenterListQuery());
  } catch (const db::DbError&) {
    state.Ui->ShowMessage(kNoDataMessage);
    return kResultFailure;
  }
  if (rs.AtEnd()) {
    rs.Close();
    state.Ui->ShowMessage(kNoDataMessage);
    return kResultFailure;
  }

  // A row that cannot be read ends the list; the rows read before it stay.
  try {
    for (; !rs.AtEnd(); rs.MoveNext()) {
      app::CenterEntry entry;
      entry.CenterCode = rs.Get("センターコード").value_or("");
      entry.CenterName = rs.Get("センター名").value_or("");
      entry.SendMethod = rs.Get("送受信方式").value_or("");
      state.Centers.push_back(std::move(entry));
    }
  } catch (const db::DbError&) {
  }
  rs.Close();

  for (app::CenterEntry& entry : state.Centers) {
    entry.SendMethodName = state.Db->LookupCategoryName("送受信方式", entry.SendMethod);
  }
  return kResultOk;
}

}  // namespace edi::run
