// The send stage: the transport by the center's send method, then the send's history branch.
#include "run/SendStep.h"

#include <optional>
#include <stdexcept>

#include "base/Numbers.h"
#include "base/Text.h"
#include "db/History.h"
#include "transport/MailTransport.h"
#include "transport/TcpTransfer.h"

namespace edi::run {

namespace {

bool IsBlank(const std::optional<std::string>& text) { return !text || IsAllBlanks(*text); }

double RequiredNumber(const std::optional<std::string>& value, const char* column) {
  if (!value) throw std::runtime_error(std::string(column) + " is null");
  return StrictDouble(*value);
}

// The transport's failure as the stage's code, with the transport's reason; a stopped run and a
// cancelled save dialog keep codes of their own.
Outcome SendFailed(const ResultCode& code, const Outcome& transport) {
  if (transport.code == kRunStopped || transport.code == kSaveCancelled) return transport;
  return Outcome::Failure(code, transport.reason);
}

}  // namespace

Outcome SendStep(const app::RunContext& run, RunServices& services, const SendOptions& options) {
  if (!run.control) return Outcome::Failure(kNoControlRow, "center " + run.centerCode + " has no row in FL1903EDI制御マスタ");
  const app::ControlRow& row = *run.control;
  if (row.sendMethod == "Z" && IsBlank(row.transferPath)) {
    return Outcome::Failure(kNoTransferPath, "center " + run.centerCode + " has no QTX送信ファイルパス");
  }

  if (row.sendMethod == "Z") {
    transport::SendRequest request;
    request.transferKind = "2";
    request.partnerNumber = RequiredNumber(row.partnerNumber, "QTX送信相手先番号");
    request.fileNumber = RequiredNumber(row.fileNumber, "QTX送信ファイル番号");
    Outcome sent = transport::TcpTransferDriver(
        run, request, *row.transferPath, {services.settings.MinimizeMode, services.settings.DemoMode}, &services.ui,
        WaitHooksOf(services));
    if (!sent.Ok()) return SendFailed(kTransferFailed, sent);
  } else if (row.sendMethod == "M") {
    transport::MailRequest request{"S", row.dataFormat, row.mailAddress};
    Outcome sent = transport::MailTransport(run, request, services.settings.Mail, services.ui, services.stopRequested);
    if (!sent.Ok()) return SendFailed(kMailOrRouteFailed, sent);
  } else if (row.sendMethod == "W") {
    FileRouteRequest request{"S", row.dataFormat, row.transferPath.value_or("")};
    Outcome sent = FileRoute(run, request, services.ui, options.saveChoice);
    if (!sent.Ok()) return SendFailed(kMailOrRouteFailed, sent);
  }

  // The partner has the file once a transport succeeded: a history row that cannot be written
  // then says so in words of its own, so that nobody sends it a second time.
  const bool delivered = row.sendMethod == "Z" || row.sendMethod == "M" || row.sendMethod == "W";
  auto notRecorded = [&](const std::string& why) {
    if (!delivered) return Outcome::Failure(kResultFailure, "the send's history row could not be written: " + why);
    return Outcome::Failure(kDeliveredNotRecorded,
                            "the file was sent, but the send's history row could not be written: " + why);
  };
  db::History history(services.db);
  db::BranchRequest branch{run.serial, "S", "1", "20", run.centerCode, 0, {}};
  if (history.StartBranch(branch) != kResultOk) return notRecorded(history.LastError());
  db::CloseRequest close;
  close.serial = run.serial;
  close.branch = branch.branch;
  close.fileName = run.OutPath(".CII");
  close.result = kResultFailure;  // what CloseBranch hands back when the row is not there
  if (history.CloseBranch(close) != kResultOk) return notRecorded(history.LastError());
  return Outcome::Success();
}

}  // namespace edi::run
