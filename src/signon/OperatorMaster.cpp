// Looking operators up in FL0003担当者マスタ and storing a new password.
#include "signon/OperatorMaster.h"

#include "base/Text.h"

namespace edi::signon {

// Reads one operator's row and writes its password back over the caller's connection, trimming the
// code on both paths so that they address the same row.
std::optional<OperatorRecord> LookupOperator(db::DbConnection& db, const std::string& code) {
  db::ResultSet rows = db.OpenReadOnly(
      "SELECT 担当者コード, 担当者氏名, パスワード, IME起動モード, 権限レベル"
      " FROM FL0003担当者マスタ WHERE 担当者コード = ?",
      {TrimBlanks(code)});
  if (rows.AtEnd()) return std::nullopt;
  OperatorRecord record;
  record.code = TrimBlanks(db::NullDefault(rows.Get("担当者コード"), std::string()));
  record.name = TrimBlanks(db::NullDefault(rows.Get("担当者氏名"), std::string()));
  std::string stored = db::NullDefault(rows.Get("パスワード"), std::string());
  record.storedPassword = SecretText(TrimBlanks(stored));
  // SecretText wipes its own text alone, so this local copy has to be overwritten separately.
  Wipe(stored);
  rows.Close();
  return record;
}

void SaveOperatorPassword(db::DbConnection& db, const std::string& code, const std::string& storedValue) {
  db.BeginTransaction();
  try {
    const std::int64_t changed = db.ExecuteSql("UPDATE FL0003担当者マスタ SET パスワード = ? WHERE 担当者コード = ?",
                                               {storedValue, TrimBlanks(code)});
    // Zero means no row has the code, more than one a duplicated code; throwing before Commit lets
    // the handler undo either.
    if (changed != 1) throw db::DbError("the operator's row was not updated");
    db.Commit();
  } catch (...) {
    // A DbError from the rollback is dropped so that the rethrow below still passes on the first
    // error.
    try {
      db.Rollback();
    } catch (const db::DbError&) {
    }
    throw;
  }
}

}  // namespace edi::signon
