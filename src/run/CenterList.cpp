// The center list query and the rows it fills.
#include "run/CenterList.h"

namespace edi::run {

namespace {

std::string CenterListQuery() {
  return std::string("SELECT FL1903EDI制御マスタ.センターコード") + " ,FL1903EDI制御マスタ.センター名 " +
         " ,FL1903EDI制御マスタ.送受信方式 " + " FROM FL1903EDI制御マスタ" +
         " WHERE FL1903EDI制御マスタ.相手先種別 = '" + "1" + "'" + " ORDER BY FL1903EDI制御マスタ.センターコード ";
}

}  // namespace

ResultCode LoadCenterList(db::DbConnection* db, app::OperatorInterface& ui, CenterRows& rows) {
  db::ResultSet rs;
  try {
    if (!db) throw db::DbError("not connected");
    rs = db->OpenReadOnly(CenterListQuery());
  } catch (const db::DbError&) {
    ui.ShowMessage(kNoDataMessage);
    return kResultFailure;
  }
  if (rs.AtEnd()) {
    rs.Close();
    ui.ShowMessage(kNoDataMessage);
    return kResultFailure;
  }

  // A row that cannot be read ends the list; the rows read before it stay.
  try {
    for (; !rs.AtEnd(); rs.MoveNext()) {
      CenterEntry entry;
      entry.CenterCode = rs.Get("センターコード").value_or("");
      entry.CenterName = rs.Get("センター名").value_or("");
      entry.SendMethod = rs.Get("送受信方式").value_or("");
      rows.Entries.push_back(std::move(entry));
    }
  } catch (const db::DbError&) {
  }
  rs.Close();

  for (CenterEntry& entry : rows.Entries) {
    entry.SendMethodName = db->LookupCategoryName("送受信方式", entry.SendMethod);
  }
  return kResultOk;
}

}  // namespace edi::run
