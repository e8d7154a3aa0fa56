// The send stage: the transport by the center's send method, its attempts, the send's history rows.
#include "run/SendStep.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/ForwardingOperator.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "db/History.h"
#include "transport/MailTransport.h"
#include "transport/SftpTransport.h"
#include "transport/TcpTransfer.h"

namespace edi::run {

namespace {

bool IsBlank(const std::optional<std::string>& text) { return !text || IsAllBlanks(*text); }

double RequiredNumber(const std::optional<std::string>& value, const char* column) {
  if (!value) throw std::runtime_error(std::string(column) + " is null");
  return StrictDouble(*value);
}

// The transport's failure as the stage's code, with the transport's reason and whether it may
// pass; our own stop keeps its code. Whatever code a transport hands back, no other code gets
// through.
Outcome SendFailed(ResultCode code, const Outcome& transport) {
  if (transport.stopped) return transport;
  Outcome failed = Outcome::Failure(code, transport.reason);
  failed.mayPass = transport.mayPass;
  return failed;
}

// The operator interface of an attempt that another may follow: its messages are held back and
// shown only when none follows, since a message box would keep an unattended retry waiting for
// somebody to answer it. The reason of a failure goes to the operational log in any case.
class HeldMessages : public app::ForwardingOperator {
 public:
  HeldMessages(app::OperatorInterface& ui, bool hold) : ForwardingOperator(ui), hold_(hold) {}

  void ShowMessage(const std::string& text) override { hold_ ? held_.push_back(text) : Next().ShowMessage(text); }

  // Shows what was held back.
  void Release() {
    for (const std::string& text : held_) Next().ShowMessage(text);
    held_.clear();
  }

 private:
  const bool hold_;
  std::vector<std::string> held_;
};

// One attempt of the center's transport; success when the method sends nothing.
Outcome Transfer(const app::RunContext& run, const app::ControlRow& row, RunServices& services,
                 app::OperatorInterface& ui, const SendOptions& options) {
  if (row.sendMethod == "Z") {
    transport::SendRequest request;
    request.transferKind = "2";
    request.partnerNumber = RequiredNumber(row.partnerNumber, "QTX送信相手先番号");
    request.fileNumber = RequiredNumber(row.fileNumber, "QTX送信ファイル番号");
    Outcome sent = transport::TcpTransferDriver(run, request, *row.transferPath,
                                                {services.settings.minimizeMode, services.settings.demoMode}, &ui,
                                                WaitHooksOf(services), services.noteSkipped);
    return sent.Ok() ? sent : SendFailed(kTransferFailed, sent);
  }
  if (row.sendMethod == "M") {
    transport::MailRequest request{"S", row.dataFormat, row.mailAddress};
    Outcome sent = transport::MailTransport(run, request, services.settings.mail, ui, services.stopRequested,
                                            services.noteSkipped);
    return sent.Ok() ? sent : SendFailed(kMailOrRouteFailed, sent);
  }
  if (row.sendMethod == "S") {
    // The file method W would save, under the run's name unless the URL names another.
    const std::string extension = FormatExtension(row.dataFormat);
    if (extension == "Err") {
      return Outcome::Failure(kSftpTransferFailed, "送受信データ形式 \"" + row.dataFormat + "\" names no file type");
    }
    // Its codes are the stage's own: a refused host key or log-in (nothing was sent), a failed
    // transfer.
    return transport::SftpSend(services.settings.sftp, row.transferPath.value_or(""), run.OutPath("." + extension),
                               run.FileName("." + extension), WaitHooksOf(services));
  }
  if (row.sendMethod == "W") {
    FileRouteRequest request{"S", row.dataFormat, row.transferPath.value_or("")};
    Outcome sent = FileRoute(run, request, ui, options.saveChoice);
    // A cancelled save dialog keeps its own code: nothing was written.
    return sent.Ok() || sent.code == kSaveCancelled ? sent : SendFailed(kMailOrRouteFailed, sent);
  }
  return Outcome::Success();
}

// One row "20" of the send, closed with the end code and the detail code.
Outcome RecordSend(db::History& history, const app::RunContext& run, const std::string& fileName, ResultCode endCode,
                   ResultCode detailCode) {
  db::BranchRequest request;
  request.serial = run.serial;
  request.processKind = db::ProcessKind::kSend;
  request.centerCode = run.centerCode;
  Result<std::int16_t> branch = history.StartBranch(request);
  if (!branch) return branch.Failure();
  db::CloseRequest close;
  close.serial = run.serial;
  close.branch = *branch;
  close.fileName = fileName;
  close.endCode = endCode;
  close.detailCode = detailCode;
  return history.CloseBranch(close);
}

}  // namespace

bool WaitBeforeRetry(int seconds, app::OperatorInterface& ui, const std::function<bool()>& stopRequested) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (stopRequested && stopRequested()) return false;
    const Clock::time_point now = Clock::now();
    if (now >= until) return true;
    ui.WhileOutsideProgramRuns();
    std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(50), until - now));
  }
}

Outcome SendStep(const app::RunContext& run, RunServices& services, const SendOptions& options) {
  if (!run.control)
    return Outcome::Failure(kNoControlRow, "center " + run.centerCode + " has no row in FL1903EDI制御マスタ");
  const app::ControlRow& row = *run.control;
  if (NeedsTransferPath(row.sendMethod) && IsBlank(row.transferPath)) {
    return Outcome::Failure(kNoTransferPath, "center " + run.centerCode + " has no QTX送信ファイルパス");
  }

  const app::RetrySettings retry = services.settings.retry.value;
  const bool rowPerAttempt = options.resend || retry.count > 0;
  // A resend's rows name the archived file it sent.
  const std::string fileName = options.resend ? run.folders.oldFileFolder + run.FileName(".CII") : run.OutPath(".CII");
  db::History history(services.db);
  for (int attempt = 1;; ++attempt) {
    const ResultCode detail = options.resend ? kResendDetail : attempt > 1 ? kRetryDetail : kDetailOk;
    const bool further = attempt <= retry.count;  // another attempt may follow this one
    HeldMessages ui(services.ui, further);
    Outcome sent;
    try {
      sent = Transfer(run, row, services, ui, options);
    } catch (...) {
      ui.Release();
      throw;
    }

    if (sent.Ok()) {
      ui.Release();
      // The partner has the file once a transport succeeded: a history row that cannot be
      // written then says so in words of its own, so that nobody sends it a second time.
      const Outcome recorded = RecordSend(history, run, fileName, kResultOk, detail);
      if (recorded.Ok()) return Outcome::Success();
      if (!SendsFile(row.sendMethod)) {
        return Outcome::Failure(kResultFailure, "the send's history row could not be written: " + recorded.reason);
      }
      return Outcome::Failure(kDeliveredNotRecorded,
                              "the file was sent, but the send's history row could not be written: " + recorded.reason);
    }

    bool again = further && sent.mayPass && !(services.stopRequested && services.stopRequested());
    if (rowPerAttempt) {
      if (const Outcome recorded = RecordSend(history, run, fileName, sent.code, detail); !recorded.Ok()) {
        // No further attempt goes unrecorded.
        sent.reason += "; the attempt's history row could not be written: " + recorded.reason;
        again = false;
      }
    }
    if (!again) {
      ui.Release();
      return sent;
    }
    if (services.noteRetry) {
      Outcome noted = sent;
      noted.reason = "attempt " + std::to_string(attempt) + " of " + std::to_string(retry.count + 1) + ": " +
                     sent.reason + "; tried again in " + std::to_string(retry.waitSeconds) + " s";
      services.noteRetry(noted);
    }
    const bool waited = services.waitBeforeRetry
                            ? services.waitBeforeRetry(retry.waitSeconds)
                            : WaitBeforeRetry(retry.waitSeconds, services.ui, services.stopRequested);
    if (!waited) {
      return Outcome::Stopped("the run was stopped while waiting to send again; the last attempt: " + sent.reason);
    }
  }
}

}  // namespace edi::run
