// A past run's archived files sent again: the checks, the private copies, the send and its log.
#include "run/Resend.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <regex>
#include <system_error>

#include "app/RunContext.h"
#include "app/RunFileNames.h"
#include "base/Text.h"
#include "db/ConnectString.h"
#include "platform/RunLock.h"
#include "run/Archive.h"
#include "run/BatchRun.h"
#include "run/SendStep.h"
#include "transport/MailTransport.h"

namespace edi::run {

namespace fs = std::filesystem;

namespace {

// The private folder beside the out folder that holds the checked copies while they are sent;
// removed with them when it goes.
class ResendFolder {
 public:
  explicit ResendFolder(const std::string& outFolder, const std::string& serialText) {
    std::string name = outFolder + ".resend-" + serialText + "-XXXXXX";
    if (!mkdtemp(name.data())) {
      throw std::system_error(errno, std::generic_category(), "cannot make a folder in " + outFolder);
    }
    path_ = name + "/";
  }
  ~ResendFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ResendFolder(const ResendFolder&) = delete;
  ResendFolder& operator=(const ResendFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

class ResendRun {
 public:
  ResendRun(app::AppState& state, const ResendRequest& request, const ResendServices& services)
      : state_(state),
        request_(request),
        services_(services),
        settings_(services.settingsForResend ? services.settingsForResend(state) : state.Config),
        log_(settings_.OperationLog.value, services.logEcho) {
    secrets_ = {TrimBlanks(settings_.Login.value.Password), TrimBlanks(state.Config.Login.value.Password),
                TrimBlanks(settings_.Mail.value.password)};
  }

  ResendOutcome Run() {
    if (!state_.Db) return Refused(kResultFailure, "no database connection");
    const std::string serialText = app::SerialText(request_.serial);

    // The run: its row, ended, and a conversion that ended "0000".
    std::optional<std::string> center;
    try {
      db::ResultSet rs = state_.Db->OpenReadOnly(
          "SELECT センターコード, 終了コード FROM FL1102処理履歴ファイル WHERE 通番 = ? AND 枝番 = 0",
          {std::int64_t{request_.serial}});
      if (rs.AtEnd()) return Refused(kResendNothingToSend, "serial " + serialText + " has no run in the history");
      runFound_ = true;
      center = rs.Get("センターコード").value_or("");
      const std::optional<std::string> end = rs.Get("終了コード");
      rs.Close();
      outcome_.centerCode = TrimBlanks(*center);
      if (!end || IsAllBlanks(*end)) {
        return Refused(kResendNothingToSend, "run " + serialText + " has not ended: its files are not archived");
      }
      if (std::string why = ConversionIncomplete(); !why.empty()) return Refused(kResendNothingToSend, why);
    } catch (const db::DbError& e) {
      return Refused(kResultFailure, std::string("the history cannot be read: ") + e.what());
    }

    // The center's send method as it is configured now.
    std::optional<app::ControlRow> control = app::LoadControlRow(*state_.Db, *center);
    if (!control) return Refused(kNoControlRow, "center " + *center + " has no row in FL1903EDI制御マスタ");
    outcome_.sendMethod = control->sendMethod;
    if (control->sendMethod != "Z" && control->sendMethod != "M" && control->sendMethod != "W") {
      return Refused(kResendNothingToSend,
                     "center " + *center + "'s send method \"" + control->sendMethod + "\" sends nothing");
    }
    const bool tcp = control->sendMethod == "Z";
    if (tcp && (!control->transferPath || IsAllBlanks(*control->transferPath))) {
      return Refused(kNoTransferPath, "center " + *center + " has no QTX送信ファイルパス");
    }
    if (std::string problem = app::RunFolderProblem(settings_, tcp); !problem.empty()) {
      return Refused(kResultFailure, problem);
    }
    app::RunContext run = app::MakeRunContext(request_.serial, *center, settings_.Paths, control, request_.operatorCode,
                                              state_.ProgramId);

    // The files to send, as the archive's record of the run has them.
    std::optional<ArchiveRecord> record;
    try {
      record = ReadArchiveRecord(run.folders.OldFileFolder, request_.serial);
    } catch (const ArchiveRecordError& e) {
      return Refused(kResendArchiveChanged, std::string("the archive's record of the run cannot be read: ") + e.what());
    }
    if (!record) {
      return Refused(kResendNothingToSend, "the archive keeps no sizes and SHA-256 of run " + serialText + " (no " +
                                               run.folders.OldFileFolder + ArchiveRecordName(request_.serial) +
                                               "; archived before they were kept?): it is not sent again");
    }
    std::vector<std::string> archived;
    for (const auto& [name, digest] : *record) archived.push_back(name);
    const std::vector<std::string> names = FilesToResend(run, archived);
    if (names.empty()) {
      return Refused(kResendNothingToSend, "center " + *center + "'s send method " + control->sendMethod +
                                               " with data format \"" + control->dataFormat +
                                               "\" finds no archived file of run " + serialText + " to send");
    }

    // Copies out of the archive, checked against the record on the way.
    std::optional<ResendFolder> folder;
    try {
      folder.emplace(run.folders.OutFolder, serialText);
    } catch (const std::system_error& e) {
      return Refused(kResultFailure, e.what());
    }
    for (const std::string& name : names) {
      const auto kept = record->find(name);
      const std::string archivedPath = run.folders.OldFileFolder + name;
      std::error_code ec;
      if (kept == record->end() || !fs::is_regular_file(archivedPath, ec)) {
        return Refused(kResendNothingToSend, archivedPath + " is not in the archive");
      }
      platform::FileDigest copied;
      try {
        copied = platform::CopyFileWithDigest(archivedPath, folder->Path() + name);
      } catch (const std::system_error& e) {
        return Refused(kResultFailure, e.what());
      }
      if (copied != kept->second) {
        return Refused(kResendArchiveChanged, archivedPath + " is not as it was archived (" +
                                                  std::to_string(copied.size) + " bytes, SHA-256 " + copied.sha256 +
                                                  "; archived: " + std::to_string(kept->second.size) +
                                                  " bytes, SHA-256 " + kept->second.sha256 + "): it is not sent");
      }
      outcome_.files.push_back({name, copied});
    }

    // The send, from the checked copies.
    run.folders.OutFolder = folder->Path();
    Log("resend", "",
        "operator " + request_.operatorCode + ", method " + control->sendMethod + ", " + std::to_string(names.size()) +
            " file(s)");
    RunServices services{*state_.Db, *state_.Ui, settings_, state_.Where.ErrorLogPath(), services_.stopRequested};
    services.noteRetry = [this](const Outcome& attempt) { Log("send", attempt.code, attempt.reason); };
    services.waitBeforeRetry = services_.waitBeforeRetry;
    state_.Ui->ShowProgress();
    state_.Ui->ShowRunning(outcome_.centerCode, "", kResendingText);
    state_.Ui->SetBusyPointer(true);
    Outcome sent = Guarded([&] {
      if (services_.send) return services_.send(run, services);
      return SendStep(run, services, {request_.saveChoice, /*resend=*/true});
    });
    state_.Ui->HideProgress();
    state_.Ui->SetBusyPointer(false);
    if (!sent.Ok() && services_.stopRequested && services_.stopRequested() && sent.code != kDeliveredNotRecorded) {
      sent = Outcome::Failure(kRunStopped, "the resend was stopped: " + sent.reason);
    }
    sent.reason = Scrubbed(sent.reason);
    if (!sent.Ok()) Log("send", sent.code, sent.reason);
    Log("resend-end", sent.code, "");
    outcome_.outcome = sent;
    return outcome_;
  }

 private:
  // Why the run's conversion is no complete one; empty when every conversion row ended "0000".
  std::string ConversionIncomplete() {
    db::ResultSet rs = state_.Db->OpenReadOnly(
        "SELECT 処理種別, 終了コード FROM FL1102処理履歴ファイル WHERE 通番 = ? AND 枝番 > 0 ORDER BY 枝番",
        {std::int64_t{request_.serial}});
    int conversions = 0;
    std::string failed;
    for (; !rs.AtEnd(); rs.MoveNext()) {
      const std::string kind = TrimBlanks(rs.Get("処理種別").value_or(""));
      if (kind != "31" && kind != "32" && kind != "33") continue;
      ++conversions;
      const std::string end = rs.Get("終了コード").value_or("open");
      if (end != kResultOk && failed.empty()) failed = end;
    }
    rs.Close();
    const std::string serialText = app::SerialText(request_.serial);
    if (conversions == 0) return "run " + serialText + " converted nothing: it has nothing to send again";
    if (!failed.empty()) {
      return "run " + serialText + "'s conversion ended " + failed + ": its files are not complete";
    }
    return {};
  }

  ResendOutcome Refused(const ResultCode& code, const std::string& reason) {
    outcome_.outcome = Outcome::Failure(code, Scrubbed(reason));
    outcome_.refused = true;
    outcome_.files.clear();
    // The log keeps what happened to runs: a serial without one gets no line.
    if (runFound_) Log("resend", code, outcome_.outcome.reason);
    return outcome_;
  }

  std::string Scrubbed(std::string text) const {
    for (const std::string& secret : secrets_) text = db::ScrubSecret(std::move(text), secret);
    return text;
  }

  void Log(const char* event, const std::string& code, const std::string& text) {
    log_.Write({"", request_.serial, outcome_.centerCode, event, code, Scrubbed(text)});
  }

  app::AppState& state_;
  const ResendRequest& request_;
  const ResendServices& services_;
  const app::Settings settings_;
  const platform::OperationLog log_;
  std::vector<std::string> secrets_;
  ResendOutcome outcome_;
  bool runFound_ = false;
};

}  // namespace

std::vector<std::string> FilesToResend(const app::RunContext& run, const std::vector<std::string>& archivedNames) {
  if (!run.control) return {};
  const app::ControlRow& row = *run.control;
  if (row.sendMethod == "Z") return {run.FileName(".CII")};
  if (row.sendMethod == "W") {
    const std::string extension = FormatExtension(row.dataFormat);
    if (extension == "Err") return {};
    return {run.FileName("." + extension)};
  }
  if (row.sendMethod == "M") {
    if (row.dataFormat == "C") return {run.FileName(".CII")};
    if (row.dataFormat != "X") return {};
    const std::regex attached(transport::AttachmentPattern(run, "X"), std::regex::icase);
    std::vector<std::string> names;
    for (const std::string& name : archivedNames) {
      if (std::regex_match(name, attached)) names.push_back(name);
    }
    return names;
  }
  return {};
}

ResendOutcome Resend(app::AppState& state, const ResendRequest& request, const ResendServices& services) {
  // One run at a time per site: a resend waits for no batch, and no batch for it.
  const std::unique_ptr<platform::RunLock> lock = TakeRunLock(state.Where);
  if (!lock->Held()) {
    ResendOutcome refused;
    refused.refused = refused.lockRefused = true;
    refused.outcome = Outcome::Failure(kResultFailure, RunLockRefusal(*lock));
    return refused;
  }
  return ResendRun(state, request, services).Run();
}

}  // namespace edi::run
