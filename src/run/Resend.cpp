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
#include "base/Result.h"
#include "base/Text.h"
#include "db/ConnectString.h"
#include "db/History.h"
#include "db/RunEvents.h"
#include "platform/RunLock.h"
#include "run/AbandonedRuns.h"
#include "run/Archive.h"
#include "run/BatchRun.h"
#include "run/CenterHold.h"
#include "run/Prune.h"
#include "run/RunLog.h"
#include "run/SendStep.h"
#include "transport/MailTransport.h"

namespace edi::run {

namespace fs = std::filesystem;

namespace {

// The private folder in the state folder that holds the checked copies while they are sent;
// removed with them when it goes.
class ResendFolder {
 public:
  // The serial in the name tells whose copies these are; the random ending keeps two folders of
  // the same serial apart.
  explicit ResendFolder(const std::string& stateFolder, const std::string& serialText) {
    std::string name = stateFolder + "/.resend-" + serialText + "-XXXXXX";
    // mkdtemp writes the chosen ending over the X's in place, hence the mutable string, and
    // creates the folder for its owner alone. errno is read at once, before another call can
    // change it.
    if (!mkdtemp(name.data())) {
      throw std::system_error(errno, std::generic_category(), "cannot make a folder in " + stateFolder);
    }
    // The closing slash is part of the path because callers join by plain concatenation:
    // CopyChecked builds folder + name, and the run's outFolder takes the same form.
    path_ = name + "/";
  }
  ~ResendFolder() {
    // The error_code form reports a failed removal instead of throwing, as a destructor must not
    // throw; a folder that cannot be removed simply stays behind.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // Two objects with one path would each delete the folder, the first of them while the other
  // still needs the copies.
  ResendFolder(const ResendFolder&) = delete;
  ResendFolder& operator=(const ResendFolder&) = delete;

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// One attempt at one resend. The steps hand results on through outcome_, record_ and runFound_,
// which are never reset, so an object serves for a single Run. It keeps references to the request
// and the services, which must outlive it.
class ResendRun {
 public:
  ResendRun(app::AppState& state, const ResendRequest& request, const ResendServices& services)
      : state_(state),
        request_(request),
        services_(services),
        settings_(services.settingsForResend ? services.settingsForResend(state) : state.config),
        serialText_(app::SerialText(request.serial)),
        log_(settings_, state.config, services.logEcho, EventWriterOf(state, request.operatorCode)) {}

  // Every check comes before Send, and each one that fails leaves through Refused. The center hold
  // and the private folder are locals, so both last until the send has returned; the folder goes
  // first, then the hold.
  ResendOutcome Run() {
    if (!state_.db) return Refused(Outcome::Failure(kResultFailure, "no database connection"));
    // Runs of this machine that a process left open when it was killed.
    CloseAbandonedRuns(state_, settings_, services_.logEcho);
    // The center comes back as the history row has it, blanks included, and serves in that form
    // for the hold and the control row; only outcome_.centerCode is trimmed.
    Result<std::string> center = EndedRun();
    if (!center) return Refused(center.Failure());
    // One run or resend of the center across the site: nothing is sent while another holds it.
    const CenterHold hold = HoldCenter(*state_.db, *center);
    // Only the code for "held elsewhere" is translated into the resend's own; any other failure to
    // get the hold keeps its code and reason.
    if (!hold.outcome.Ok()) {
      return Refused(hold.outcome.code == kCenterHeldElsewhere
                         ? Outcome::Failure(kResendCenterHeld, hold.outcome.reason)
                         : hold.outcome);
    }
    Result<app::ControlRow> control = SendMethod(*center);
    if (!control) return Refused(control.Failure());
    app::RunContext run = app::MakeRunContext(request_.serial, *center, settings_.paths, *control,
                                              request_.operatorCode, state_.programId);
    Result<std::vector<std::string>> names = ArchivedFilesToSend(run);
    if (!names) return Refused(names.Failure());

    // Copies out of the archive, checked against the record on the way.
    std::optional<ResendFolder> folder;
    // The optional lets the folder be made inside the try and still live past it, through the
    // copying and the send. Without a state folder it is made in the base folder.
    try {
      folder.emplace(state_.where.stateFolder.empty() ? state_.where.baseFolder : state_.where.stateFolder,
                     serialText_);
    } catch (const std::system_error& e) {
      return Refused(Outcome::Failure(kResultFailure, e.what()));
    }
    // All files are copied and checked before the first is sent: if the third of three differs
    // from its record, none goes out.
    for (const std::string& name : *names) {
      if (Outcome copied = CopyChecked(run, name, folder->Path()); !copied.Ok()) return Refused(copied);
    }

    // The send, from the checked copies.
    run.folders.outFolder = folder->Path();
    // From here on a failure is the send's result and no refusal: refused stays false, whatever
    // code comes back.
    outcome_.outcome = Send(run, names->size());
    return outcome_;
  }

 private:
  // The run's center: the run has a row, has ended, and its conversion ended 0000.
  Result<std::string> EndedRun() {
    try {
      // Row 0 of a serial is the run itself; the rows above 0, read by ConversionIncomplete, are
      // its stages.
      db::ResultSet rs = state_.db->OpenReadOnly(
          "SELECT センターコード, 終了コード FROM FL1102処理履歴ファイル WHERE 通番 = ? AND 枝番 = 0",
          {std::int64_t{request_.serial}});
      if (rs.AtEnd()) {
        return Outcome::Failure(kResendNothingToSend, "serial " + serialText_ + " has no run in the history");
      }
      // Set as soon as the row is there, before the checks below, so that their refusals are
      // logged while an unknown serial leaves no line.
      runFound_ = true;
      const std::string center = rs.Get("センターコード").value_or("");
      const std::optional<std::string> end = rs.Get("終了コード");
      rs.Close();
      outcome_.centerCode = TrimBlanks(center);
      log_.SetRun(request_.serial, outcome_.centerCode);
      // A null or blank end code both mean that the run is still open.
      if (!end || IsAllBlanks(*end)) {
        return Outcome::Failure(kResendNothingToSend,
                                "run " + serialText_ + " has not ended: its files are not archived");
      }
      // Called inside the try, so a database error in this second query is reported as the first
      // one's would be.
      if (std::string why = ConversionIncomplete(); !why.empty()) return Outcome::Failure(kResendNothingToSend, why);
      return center;
    } catch (const db::DbError& e) {
      return Outcome::Failure(kResultFailure, std::string("the history cannot be read: ") + e.what());
    }
  }

  // Why the run's conversion is no complete one; empty when every conversion row ended 0000.
  std::string ConversionIncomplete() {
    db::ResultSet rs = state_.db->OpenReadOnly(
        "SELECT 処理種別, 終了コード FROM FL1102処理履歴ファイル WHERE 通番 = ? AND 枝番 > 0 ORDER BY 枝番",
        {std::int64_t{request_.serial}});
    int conversions = 0;
    std::string failed;
    for (; !rs.AtEnd(); rs.MoveNext()) {
      // An unknown kind gives nullopt, which differs from all three conversion kinds, so such a
      // row is skipped like those of the other stages.
      const std::optional<db::ProcessKind> kind = db::ProcessKindOf(TrimBlanks(rs.Get("処理種別").value_or("")));
      if (kind != db::ProcessKind::kConvertCii && kind != db::ProcessKind::kConvertLocal &&
          kind != db::ProcessKind::kXmlForm) {
        continue;
      }
      ++conversions;
      // A conversion row without an end code counts as failed. The first failure in row order is
      // the one named: with the codes 0000, null, 9999 the reason says "open".
      const std::string end = rs.Get("終了コード").value_or("open");
      if (!(kResultOk == end) && failed.empty()) failed = end;
    }
    rs.Close();
    // Tested apart from failed, which is empty as well when there was no conversion row at all.
    if (conversions == 0) return "run " + serialText_ + " converted nothing: it has nothing to send again";
    if (!failed.empty()) return "run " + serialText_ + "'s conversion ended " + failed + ": its files are not complete";
    return {};
  }

  // The center's send method as it is configured now, when it sends and its settings allow.
  Result<app::ControlRow> SendMethod(const std::string& center) {
    std::optional<app::ControlRow> control = app::LoadControlRow(*state_.db, center);
    if (!control) return Outcome::Failure(kNoControlRow, "center " + center + " has no row in FL1903EDI制御マスタ");
    // Stored before the checks, so that a refusal also shows the method configured now.
    outcome_.sendMethod = control->sendMethod;
    const std::string& method = control->sendMethod;
    if (!SendsFile(method)) {
      return Outcome::Failure(kResendNothingToSend,
                              "center " + center + "'s send method \"" + control->sendMethod + "\" sends nothing");
    }
    const bool tcp = method == "Z";
    if (NeedsTransferPath(method) && (!control->transferPath || IsAllBlanks(*control->transferPath))) {
      return Outcome::Failure(kNoTransferPath, "center " + center + " has no QTX送信ファイルパス");
    }
    if (std::string problem = app::RunSettingsProblem(settings_, tcp); !problem.empty()) {
      return Outcome::Failure(kResultFailure, problem);
    }
    return *control;
  }

  // The names of the files to send, as the archive's record of the run has them.
  Result<std::vector<std::string>> ArchivedFilesToSend(const app::RunContext& run) {
    std::optional<ArchiveRecord> record;
    // An unreadable record and an absent one are different answers: the first is refused as a
    // changed archive, the second goes on to the search for a reason below.
    try {
      record = ReadArchiveRecord(run.folders.oldFileFolder, request_.serial);
    } catch (const ArchiveRecordError& e) {
      return Outcome::Failure(kResendArchiveChanged,
                              std::string("the archive's record of the run cannot be read: ") + e.what());
    }
    if (!record) {
      // The explanations run from the most certain to the most general: pruned, then archived on
      // another machine, then simply no record.
      if (const std::optional<std::string> when = PrunedWhen(run.folders.oldFileFolder, request_.serial)) {
        return Outcome::Failure(kResendNothingToSend, "run " + serialText_ + "'s files were removed by edi prune (" +
                                                          *when + "; [ARCHIVE] KeepDays): it cannot be sent again");
      }
      // A run of another machine of the site was archived in that machine's OLD_FILE.
      if (const std::optional<std::string> machine = RunMachine(); machine && *machine != state_.machineName) {
        return Outcome::Failure(
            kResendNothingToSend,
            "run " + serialText_ + " ran on " + *machine + " and was archived in its OLD_FILE, which this machine (" +
                state_.machineName + ") cannot read: " + run.folders.oldFileFolder + " holds no " +
                ArchiveRecordName(request_.serial) + " (resend it on " + *machine + ", or share OLD_FILE)");
      }
      return Outcome::Failure(kResendNothingToSend, "the archive keeps no sizes and SHA-256 of run " + serialText_ +
                                                        " (no " + run.folders.oldFileFolder +
                                                        ArchiveRecordName(request_.serial) +
                                                        "; archived before they were kept?): it is not sent again");
    }
    std::vector<std::string> archived;
    for (const auto& [name, digest] : *record) archived.push_back(name);
    std::vector<std::string> names = FilesToResend(run, archived);
    if (names.empty()) {
      return Outcome::Failure(kResendNothingToSend, "center " + run.centerCode + "'s send method " +
                                                        run.control->sendMethod + " with data format \"" +
                                                        run.control->dataFormat + "\" finds no archived file of run " +
                                                        serialText_ + " to send");
    }
    // Kept for CopyChecked, which looks up each name's digest here; it must be filled before the
    // first copy.
    record_ = std::move(*record);
    return names;
  }

  // One archived file copied into the private folder, its size and SHA-256 taken on the way and
  // compared with the record.
  Outcome CopyChecked(const app::RunContext& run, const std::string& name, const std::string& folder) {
    const auto kept = record_.find(name);
    const std::string archivedPath = run.folders.oldFileFolder + name;
    std::error_code ec;
    // symlink_status does not follow links, so a link that has taken an archived name is seen as a
    // link and refused below, even if it points to a regular file.
    const fs::file_status status = fs::symlink_status(archivedPath, ec);
    // FilesToResend may build a name the record lacks, so the lookup can fail; testing it here is
    // what allows kept to be dereferenced further down.
    if (kept == record_.end() || !fs::exists(status)) {
      return Outcome::Failure(kResendNothingToSend, archivedPath + " is not in the archive");
    }
    if (!fs::is_regular_file(status)) {
      // The archive holds regular files only: something else has taken the name since.
      return Outcome::Failure(kResendArchiveChanged,
                              archivedPath + " is no longer a regular file: it is not as it was archived");
    }
    platform::FileDigest copied;
    try {
      copied = platform::CopyFileWithDigest(archivedPath, folder + name);
    } catch (const std::system_error& e) {
      return Outcome::Failure(kResultFailure, e.what());
    }
    // The digest compared is that of the bytes just copied, so a later change to the archived file
    // cannot affect what is sent.
    if (copied != kept->second) {
      return Outcome::Failure(kResendArchiveChanged,
                              archivedPath + " is not as it was archived (" + std::to_string(copied.size) +
                                  " bytes, SHA-256 " + copied.sha256 +
                                  "; archived: " + std::to_string(kept->second.size) + " bytes, SHA-256 " +
                                  kept->second.sha256 + "): it is not sent");
    }
    outcome_.files.push_back({name, copied});
    return Outcome::Success();
  }

  // The machine the run ran on, as its start event tells; nullopt when it has none.
  std::optional<std::string> RunMachine() const {
    // The machine only improves the refusal's wording, so a database error counts as "not known"
    // and the caller falls back to the general message.
    try {
      for (const db::RunEvent& e : db::RunEventsOf(*state_.db, request_.serial)) {
        if (e.event == db::kEventStart) return e.machine;
      }
    } catch (const db::DbError&) {
    }
    return std::nullopt;
  }

  // The send itself, with its events.
  Outcome Send(const app::RunContext& run, std::size_t files) {
    // The mark must precede the send: the RowSinceMark calls below refer to it when they tie the
    // closing events to a history row.
    log_.MarkRows();
    log_.Write(db::kEventResend, std::nullopt,
               "operator " + request_.operatorCode + ", method " + run.control->sendMethod + ", " +
                   std::to_string(files) + " file(s)");
    RunServices services{*state_.db, *state_.ui, settings_, state_.where.ErrorLogPath(), services_.stopRequested};
    log_.NoteInto(services);
    services.waitBeforeRetry = services_.waitBeforeRetry;
    state_.ui->ShowProgress();
    state_.ui->ShowRunning(outcome_.centerCode, "", kResendingText);
    state_.ui->SetBusyPointer(true);
    Outcome sent = Guarded([&] {
      if (services_.send) return services_.send(run, services);
      return SendStep(run, services, {request_.saveChoice, /*resend=*/true});
    });
    state_.ui->HideProgress();
    state_.ui->SetBusyPointer(false);
    sent = StoppedIfAsked(std::move(sent), services_.stopRequested, "the resend");
    sent.reason = log_.Scrubbed(sent.reason);
    // A failed send writes two events, this one with the reason and the end event with the code
    // alone; a successful one writes only the end event.
    if (!sent.Ok()) log_.Write("send", sent.code, sent.reason, log_.RowSinceMark());
    log_.Write(db::kEventResendEnd, sent.code, "", log_.RowSinceMark());
    return sent;
  }

  ResendOutcome Refused(const Outcome& refusal) {
    outcome_.outcome = Outcome::Failure(refusal.code, log_.Scrubbed(refusal.reason));
    outcome_.refused = true;
    // Files checked before the refusal are already listed: if the second of three fails, the first
    // must be dropped, since nothing was sent.
    outcome_.files.clear();
    // The log keeps what happened to runs: a serial without one gets no line.
    if (runFound_) log_.Write(db::kEventResend, refusal.code, outcome_.outcome.reason);
    return outcome_;
  }

  app::AppState& state_;
  const ResendRequest& request_;
  const ResendServices& services_;
  // Members are initialised in the order declared here, and log_ is built from settings_, so
  // settings_ must stay above it.
  const app::Settings settings_;
  const std::string serialText_;
  RunLog log_;
  ArchiveRecord record_;
  ResendOutcome outcome_;
  bool runFound_ = false;
};

}  // namespace

std::vector<std::string> FilesToResend(const app::RunContext& run, const std::vector<std::string>& archivedNames) {
  if (!run.control) return {};
  const app::ControlRow& row = *run.control;
  // Here, as for "W", "S" and "M" with format "C", the name is built without looking at
  // archivedNames; whether the file exists is for the caller to check.
  if (row.sendMethod == "Z") return {run.FileName(".CII")};
  if (row.sendMethod == "W" || row.sendMethod == "S") {
    const std::string extension = FormatExtension(row.dataFormat);
    if (extension == "Err") return {};
    return {run.FileName("." + extension)};
  }
  if (row.sendMethod == "M") {
    if (row.dataFormat == "C") return {run.FileName(".CII")};
    if (row.dataFormat != "X") return {};
    // regex_match needs the whole name to fit the pattern, in upper or lower case; the names keep
    // the order of archivedNames, and none fitting gives an empty list.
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
  const std::unique_ptr<platform::RunLock> lock = TakeRunLock(state.where);
  // Refused without a ResendRun, so nothing is logged and the center and method stay empty;
  // lockRefused tells this case from the other refusals.
  if (!lock->Held()) {
    ResendOutcome refused;
    refused.refused = refused.lockRefused = true;
    refused.outcome = Outcome::Failure(kResultFailure, RunLockRefusal(*lock));
    return refused;
  }
  // The temporary ResendRun is gone before lock is released, so the lock covers the whole attempt.
  return ResendRun(state, request, services).Run();
}

}  // namespace edi::run
