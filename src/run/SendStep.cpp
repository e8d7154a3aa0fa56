#include "run/SendStep.h"

#include <optional>
#include <stdexcept>

#include "app/Settings.h"
#include "db/History.h"
#include "transport/MailTransport.h"
#include "app/RunFileNames.h"
#include "transport/TcpTransfer.h"

namespace edi::run {

namespace {

// The FL1903EDI制御マスタ columns the send step uses.
struct ControlRow {
  std::string sendMethod;
  std::string dataFormat;
  std::optional<std::string> transferPath;
  std::optional<std::string> partnerNumber;
  std::optional<std::string> fileNumber;
  std::string mailAddress;
};

std::optional<ControlRow> LookUpCenter(db::DbConnection& db, const std::string& centerCode) {
  try {
    db::ResultSet rs = db.OpenReadOnly(
        "SELECT * FROM FL1903EDI制御マスタ WHERE センターコード = ? ORDER BY センターコード", {centerCode});
    if (rs.AtEnd()) return std::nullopt;
    ControlRow row;
    row.sendMethod = rs.Get("送受信方式").value_or("");
    row.dataFormat = rs.Get("送受信データ形式").value_or("");
    row.transferPath = rs.Get("QTX送信ファイルパス");
    row.partnerNumber = rs.Get("QTX送信相手先番号");
    row.fileNumber = rs.Get("QTX送信ファイル番号");
    row.mailAddress = rs.Get("相手先メールアドレス").value_or("");
    rs.Close();
    return row;
  } catch (const db::DbError&) {
    return std::nullopt;
  }
}

bool IsBlank(const std::optional<std::string>& text) {
  return !text || text->find_first_not_of(' ') == std::string::npos;
}

double RequiredNumber(const std::optional<std::string>& value, const char* column) {
  if (!value) throw std::runtime_error(std::string(column) + " is null");
  return app::StrictDouble(*value);
}

}  // namespace

ResultCode SendStep(app::AppState& state, const std::string& centerCode, std::int32_t serial,
                    const std::string& programId, const SendOptions& options) {
  std::optional<ControlRow> row = LookUpCenter(*state.Db, centerCode);
  if (!row) return kNoControlRow;
  if (row->sendMethod == "Z" && IsBlank(row->transferPath)) return kNoTransferPath;

  if (row->sendMethod == "Z") {
    transport::SendRequest request;
    request.centerCode = centerCode;
    request.serial = serial;
    request.transferKind = "2";
    request.partnerNumber = RequiredNumber(row->partnerNumber, "QTX送信相手先番号");
    request.fileNumber = RequiredNumber(row->fileNumber, "QTX送信ファイル番号");
    transport::TcpTransferDriver(state, request, *row->transferPath);
    if (request.result != kResultOk) return kTransferFailed;
  } else if (row->sendMethod == "M") {
    transport::MailRequest request{centerCode, static_cast<double>(serial), "S", row->dataFormat,
                                   row->mailAddress, {}};
    transport::MailTransport(state, request);
    if (request.result != kResultOk) return kMailOrRouteFailed;
  } else if (row->sendMethod == "W") {
    FileRouteRequest request{centerCode, static_cast<double>(serial), "S", row->dataFormat,
                             row->transferPath.value_or(""), programId, {}};
    FileRoute(state, request, options.saveChoice);
    if (request.result != kResultOk) return kMailOrRouteFailed;
  }

  db::History history(*state.Db);
  db::BranchRequest branch{serial, "S", "1", "20", centerCode, 0, {}};
  const ResultCode started = history.StartBranch(branch);
  db::CloseRequest close;
  close.serial = serial;
  close.branch = branch.branch;
  close.fileName = state.OutFolder + app::OutgoingFileName(serial, centerCode, ".CII");
  close.endCode = started == kResultOk ? "" : started;
  close.result = kResultOk;
  ResultCode closed = history.CloseBranch(close);
  if (closed == kResultOk && close.endCode == kResultFailure) closed = kResultFailure;
  return started != kResultOk ? started : closed;
}

}  // namespace edi::run
