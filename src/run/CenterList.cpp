// The center list query and the rows it fills.
#include "run/CenterList.h"

namespace edi::run {

namespace {

// The ORDER BY settles the order of the grid and of a batch, as LoadCenterList appends the rows as
// they come; the selected columns are the ones it reads back by name.
std::string CenterListQuery() {
  return std::string("SELECT FL1903EDI制御マスタ.センターコード") + " ,FL1903EDI制御マスタ.センター名 " +
         " ,FL1903EDI制御マスタ.送受信方式 " + " FROM FL1903EDI制御マスタ" +
         " WHERE FL1903EDI制御マスタ.相手先種別 = '" + "1" + "'" + " ORDER BY FL1903EDI制御マスタ.センターコード ";
}

}  // namespace

std::string StageText(Stage stage, StageState state) {
  // Both tables are indexed by the stage's numeric value, so their order must follow the Stage
  // enumeration: kSend is 2 and picks "送信中" or "送信ｴﾗｰ".
  static const char* const kRunning[] = {"抽出中", "変換中", "送信中"};
  static const char* const kFailed[] = {"抽出ｴﾗｰ", "変換ｴﾗｰ", "送信ｴﾗｰ"};
  const auto i = static_cast<std::size_t>(stage);
  switch (state) {
    case StageState::kNotReached: return {};
    case StageState::kRunning: return kRunning[i];
    case StageState::kOk: return "OK";
    case StageState::kFailed: return kFailed[i];
    case StageState::kStopped: return "中断";
    case StageState::kSettingsFailed: return "設定ｴﾗｰ";
    case StageState::kNoSerial: return "通番ｴﾗｰ";
    case StageState::kDeliveredNotRecorded: return "送信済";
    case StageState::kHeldElsewhere: return "他端末処理中";
    case StageState::kLockFailed: return "ﾛｯｸｴﾗｰ";
  }
  return {};
}

const char* StageEvent(Stage stage) {
  switch (stage) {
    case Stage::kExtraction: return "extraction";
    case Stage::kConversion: return "conversion";
    case Stage::kSend: return "send";
  }
  return "";
}

// Entries are appended and rows is not cleared first, so a second load into the same rows would
// list the centers twice.
Outcome LoadCenterList(db::DbConnection* db, app::OperatorInterface& ui, CenterRows& rows) {
  db::ResultSet rs;
  try {
    // A missing connection takes the same path as a failing query, which also guarantees that db
    // is not null further down.
    if (!db) throw db::DbError("not connected");
    rs = db->OpenReadOnly(CenterListQuery());
  } catch (const db::DbError& e) {
    ui.ShowMessage(kNoDataMessage);
    return Outcome::Failure(kResultFailure, std::string("the center list cannot be read: ") + e.what());
  }
  if (rs.AtEnd()) {
    rs.Close();
    ui.ShowMessage(kNoDataMessage);
    return Outcome::Failure(kResultFailure, "FL1903EDI制御マスタ lists no center");
  }

  // A row that cannot be read ends the list; the rows read before it stay.
  try {
    for (; !rs.AtEnd(); rs.MoveNext()) {
      // The entry joins the list only after its three columns were read, so a failure midway
      // leaves no half-filled row.
      CenterEntry entry;
      entry.centerCode = rs.Get("センターコード").value_or("");
      entry.centerName = rs.Get("センター名").value_or("");
      entry.sendMethod = rs.Get("送受信方式").value_or("");
      rows.entries.push_back(std::move(entry));
    }
  } catch (const db::DbError&) {
  }
  rs.Close();

  // The names are looked up in a second pass, once the result set is closed.
  for (CenterEntry& entry : rows.entries) {
    entry.sendMethodName = db->LookupCategoryName("送受信方式", entry.sendMethod);
  }
  return Outcome::Success();
}

}  // namespace edi::run
