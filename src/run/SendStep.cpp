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

// The transport's failure as the stage's code, with the transport's reason.
Outcome SendFailed(const ResultCode& code, const Outcome& transport) {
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
    Outcome sent = transport::MailTransport(run, request, services.settings.Mail, services.ui);
    if (!sent.Ok()) return SendFailed(kMailOrRouteFailed, sent);
  } else if (row.sendMethod == "W") {
    FileRouteRequest request{"S", row.dataFormat, row.transferPath.value_or("")};
    Outcome sent = FileRoute(run, request, services.ui, options.saveChoice);
    if (!sent.Ok()) return SendFailed(kMailOrRouteFailed, sent);
  }

  db::History history(services.db);
  db::BranchRequest branch{run.serial, "S", "1", "20", run.centerCode, 0, {}};
  const ResultCode started = history.StartBranch(branch);
  db::CloseRequest close;
  close.serial = run.serial;
  close.branch = branch.branch;
  close.fileName = run.OutPath(".CII");
  close.endCode = started == kResultOk ? "" : started;
  close.result = kResultOk;
  ResultCode closed = history.CloseBranch(close);
  if (closed == kResultOk && close.endCode == kResultFailure) closed = kResultFailure;
  const ResultCode code = started != kResultOk ? started : closed;
  if (code == kResultOk) return Outcome::Success();
  return Outcome::Failure(code, "the send's history row could not be written");
}

}  // namespace edi::run
