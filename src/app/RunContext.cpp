// The run value and the control-master row it carries.
#include "app/RunContext.h"

#include "app/RunFileNames.h"

namespace edi::app {

std::optional<ControlRow> LoadControlRow(db::DbConnection& db, const std::string& centerCode) {
  try {
    db::ResultSet rs = db.OpenReadOnly(
        "SELECT * FROM FL1903EDI制御マスタ WHERE センターコード = ? ORDER BY センターコード", {centerCode});
    if (rs.AtEnd()) return std::nullopt;
    ControlRow row;
    // A column without a value becomes empty text here, whereas the three QTX columns below stay
    // optional, so a stage can still tell a missing value from an empty one.
    row.partnerKind = rs.Get("相手先種別").value_or("");
    row.sendMethod = rs.Get("送受信方式").value_or("");
    row.dataFormat = rs.Get("送受信データ形式").value_or("");
    row.transferPath = rs.Get("QTX送信ファイルパス");
    row.partnerNumber = rs.Get("QTX送信相手先番号");
    row.fileNumber = rs.Get("QTX送信ファイル番号");
    row.mailAddress = rs.Get("相手先メールアドレス").value_or("");
    rs.Close();
    return row;
  } catch (const db::DbError&) {
    // A database error gives the same answer as a center without a row, so the caller cannot tell
    // the two apart; other exceptions pass through.
    return std::nullopt;
  }
}

RunContext MakeRunContext(std::int32_t serial, const std::string& centerCode, const PathSettings& folders,
                          std::optional<ControlRow> control, std::string operatorCode, std::string programId) {
  RunContext run;
  run.serial = serial;
  run.serialText = SerialText(serial);
  run.centerCode = centerCode;
  run.paddedCenter = PaddedCenterCode(centerCode);
  // Serial 123 and center "C01" give "00000123_SND_C01_________"; OutPath and FileName append
  // their suffix directly to this.
  run.stem = run.serialText + "_SND_" + run.paddedCenter;
  run.folders = folders;
  run.control = std::move(control);
  run.operatorCode = std::move(operatorCode);
  run.programId = std::move(programId);
  return run;
}

}  // namespace edi::app
