// The extraction stage: command files, the outside program, the status file read back.
#include "run/ExtractionStep.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "app/RunFileNames.h"
#include "base/Numbers.h"
#include "base/Result.h"
#include "base/Text.h"
#include "db/History.h"
#include "db/Transaction.h"
#include "platform/Cp932.h"
#include "platform/ErrorLog.h"
#include "platform/Process.h"
#include "platform/SafeFile.h"

namespace edi::run {

namespace fs = std::filesystem;
using app::HasLineBreakOrNul;

namespace {

// A status line's fields end at position 31: the rest of a longer line is never kept.
constexpr std::size_t kStatusLineBytes = 31;

// Bytes from 1-based position start, at most width of them; shorter or empty past the end.
std::string Mid(std::string_view bytes, std::size_t start, std::size_t width) {
  if (start > bytes.size()) return {};
  return std::string(bytes.substr(start - 1, width));
}

// A count rounded to a whole number (halves to even); nullopt outside the 32-bit range.
std::optional<std::int32_t> WholeCount(double value) {
  double r = std::nearbyint(value);
  if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(r);
}

std::vector<std::string> ColumnValues(db::DbConnection& db, const std::string& sql,
                                      const std::vector<db::DbValue>& params, const std::string& column) {
  std::vector<std::string> values;
  db::ResultSet rs = db.OpenReadOnly(sql, params);
  for (; !rs.AtEnd(); rs.MoveNext()) values.push_back(rs.Get(column).value_or(""));
  rs.Close();
  return values;
}

// A new command file, whole under its name or not there at all.
void WriteCommandFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  platform::FileBeside file(path);
  file.Write(ToSjis(text).bytes);
  file.PutInPlace();
}

// The values of the current history line; they carry over from line to line and partner to
// partner within one call.
struct HistoryValues {
  std::string partnerCode;
  std::string infoKind;
  std::int32_t inputRecords = 0;
  std::int32_t outputRecords = 0;
  std::string fileName;
};

// How the outside program ended, in words.
std::string EndOf(const platform::ProcessOutcome& outcome) {
  if (outcome.stopped) return "was ended because the run was stopped";
  if (outcome.signal != 0) return "was ended by signal " + std::to_string(outcome.signal);
  if (!outcome.ended) return "could not be waited for: " + outcome.error;
  return "ended with exit status " + std::to_string(outcome.exitCode);
}

// The stage's result is the first failure it meets: a later partner that succeeds does not erase
// an earlier one's failure. Every partner still runs and records its rows.
class Extraction {
 public:
  Extraction(const app::RunContext& run, RunServices& services)
      : run_(run),
        services_(services),
        serial_(run.serial),
        history_(services.db),
        log_(services.errorLogPath),
        statusFile_(run.folders.mgstPath + "/" + run.StatusFileName()) {}

  Outcome Run() {
    std::vector<std::string> partners;
    try {
      partners = ColumnValues(services_.db, "SELECT * FROM FL1915センタ利用企業マスタ WHERE センターコード = ?",
                              {run_.centerCode}, "相手先企業コード");
    } catch (const db::DbError&) {
      partners.clear();
    }
    if (partners.empty()) {
      Close(0, kNoPartnerCompany, kExtractionNotStarted);
      return Outcome::Failure(kNoPartnerCompany,
                              "center " + run_.centerCode + " has no partner company in FL1915センタ利用企業マスタ");
    }
    for (const std::string& partner : partners) {
      if (StopRequested()) return Stopped("before the extraction for partner " + partner);
      RunPartner(partner);
      if (stopped_) return Stopped("while the extraction program ran for partner " + partner);
    }
    return result_ == kResultOk ? Outcome::Success() : Outcome::Failure(result_, reason_);
  }

 private:
  bool StopRequested() const { return services_.stopRequested && services_.stopRequested(); }

  Outcome Stopped(const std::string& when) { return Outcome::Stopped("the run was stopped " + when); }

  // The first failure of the stage is its result.
  void Note(ResultCode code, const std::string& reason) {
    if (code == kResultOk || result_ != kResultOk) return;
    result_ = code;
    reason_ = reason;
  }

  void RunPartner(const std::string& partner) {
    const app::ExtractionSettings& settings = services_.settings.extraction.Get();
    const std::string commandFile = settings.prPath + "/" + run_.CommandFileName();

    std::optional<std::vector<std::string>> lines = ExtractionCommandLines(InfoCodes(), run_, statusFile_, partner);
    if (!lines)
      return FailBeforeStatus(partner, kExtractionNotStarted, "a value of the command file holds a line break");
    WriteCommandFile(commandFile, *lines);
    // A status file of that name left by an earlier partner or run would be read as this one's.
    std::error_code ec;
    fs::remove(statusFile_, ec);
    if (ec) {
      return FailBeforeStatus(
          partner, kExtractionNotStarted,
          "the status file " + statusFile_ + " left from before cannot be removed: " + ec.message());
    }
    Result<platform::ProcessOutcome> ran = StartProgram(settings.commandLine, commandFile);
    if (!ran) return FailBeforeStatus(partner, kExtractionNotStarted, ran.Failure().reason);
    // The program's exit status has no agreed meaning; it is only logged.
    const std::string end =
        "the extraction program for partner " + partner + " (serial " + run_.serialText + ") " + EndOf(*ran);
    log_.Write(kResultOk, end);
    if (ran->stopped) {
      stopped_ = true;
      return;
    }
    // Whatever the program left is taken only as a regular file, opened without waiting: a FIFO
    // or a device in its place never holds the run.
    std::optional<platform::FileHandle> status;
    try {
      status = platform::OpenForReadingIfThere(statusFile_, platform::Links::kFollow);
    } catch (const platform::FileError& e) {
      return FailBeforeStatus(
          partner, kExtractionNoStatusFile,
          std::string("the extraction program left no usable status file: ") + e.what() + "; " + end);
    }
    if (!status) {
      return FailBeforeStatus(partner, kExtractionNoStatusFile,
                              "the extraction program left no status file " + statusFile_ + "; " + end);
    }
    // The partner's rows in one transaction: the program has ended, nothing waits for it.
    Outcome committed = db::InOneTransaction(services_.db, [&] { ReadStatusFile(partner, std::move(*status)); });
    if (!committed.Ok()) Note(kResultFailure, "the extraction's history rows: " + committed.reason);
  }

  std::vector<std::string> InfoCodes() {
    std::vector<std::string> codes =
        ColumnValues(services_.db,
                     "SELECT 相手先企業コード, 送受信種別, 情報区分コード FROM FL1914利用情報区分マスタ"
                     " WHERE 相手先企業コード = ? AND 送受信種別 = ?",
                     {run_.centerCode, std::string("S")}, "情報区分コード");
    if (!codes.empty()) return codes;
    return SectionInfoCodes(services_.settings.infoCodeSection.Get());
  }

  // Starts the program, waits for its end and lets events run; fails with the reason when it
  // could not start.
  Result<platform::ProcessOutcome> StartProgram(const std::string& commandLine, const std::string& commandFile) {
    std::vector<std::string> argv;
    try {
      argv = platform::SplitCommandLine(commandLine);
    } catch (const platform::CommandLineError& e) {
      return Outcome::Failure(kExtractionFailed, std::string("MGCMDLINEKS cannot be split into words: ") + e.what());
    }
    if (argv.empty()) return Outcome::Failure(kExtractionFailed, "MGCMDLINEKS is empty");
    argv.push_back("@" + commandFile);
    services_.ui.ShowProgress();
    platform::ProcessOutcome outcome = platform::RunAndWait(argv, std::nullopt, WaitHooksOf(services_));
    services_.ui.ProcessEvents();
    services_.ui.ShowProgress();
    if (!outcome.started) {
      return Outcome::Failure(kExtractionFailed, "the extraction program " + argv.front() + " could not be started" +
                                                     (outcome.error.empty() ? "" : ": " + outcome.error));
    }
    return outcome;
  }

  // Line by line, each cut to the positions a status line has: memory stays the same whatever
  // the file holds.
  void ReadStatusFile(const std::string& partner, platform::FileHandle file) {
    bool fileFailed = false;  // a line of this file failed: it and every later line end "9999"
    int number = 0;
    platform::BoundedLines lines(std::move(file), statusFile_, kStatusLineBytes);
    for (std::string raw; lines.Next(raw);) {
      ++number;
      const ExtractionStatusLine line = ParseExtractionStatusLine(raw);
      if (line.kind == "1") break;  // the end line is not recorded, whatever it holds
      if (line.failed && !fileFailed) {
        fileFailed = true;
        Note(kResultFailure, "status file " + statusFile_ + " of partner " + partner + ": line " +
                                 std::to_string(number) + " reports a failure");
      }
      if (!fileFailed) {
        values_.partnerCode = partner;
        values_.infoKind = line.infoCode;
        values_.inputRecords = line.firstCount;
        values_.outputRecords = line.secondCount;
        values_.fileName = run_.OutPath(line.infoCode + ".LOC");
      }
      RecordInRowOfItsOwn(fileFailed ? kResultFailure : kResultOk, kDetailOk);
    }
  }

  // A failure before the status file was read. The stage's first failure is written into the
  // run's row, where the batch run keeps its detail code; a later one gets a row of its own, so
  // that neither overwrites the rows of another partner.
  void FailBeforeStatus(const std::string& partner, ResultCode detail, const std::string& why) {
    const std::string reason = "partner " + partner + ": " + why;
    if (result_ == kResultOk) {
      Note(kExtractionFailed, reason);
      if (Outcome closed = Close(0, kExtractionFailed, detail); !closed.Ok()) {
        reason_ += "; " + HistoryFailure(0, closed);
      }
      return;
    }
    values_.partnerCode = partner;
    RecordInRowOfItsOwn(kExtractionFailed, detail);
  }

  // A branch row "42" with the current values and the codes (the caller has noted a failure
  // they carry); a history write that fails fails the stage.
  void RecordInRowOfItsOwn(ResultCode endCode, ResultCode detail) {
    db::BranchRequest request;
    request.serial = serial_;
    request.processKind = db::ProcessKind::kExtraction;
    request.centerCode = run_.centerCode;
    Result<std::int16_t> branch = history_.StartBranch(request);
    if (!branch) {
      Note(kResultFailure, "the extraction's history row could not be written: " + branch.Failure().reason);
      return;
    }
    if (Outcome closed = Close(*branch, endCode, detail); !closed.Ok()) {
      Note(kResultFailure, HistoryFailure(*branch, closed));
    }
  }

  static std::string HistoryFailure(std::int16_t branch, const Outcome& closed) {
    return "the extraction's history row (branch " + std::to_string(branch) + ") could not be closed: " + closed.reason;
  }

  // Fails when the row could not be closed (or is not there).
  Outcome Close(std::int16_t branch, ResultCode endCode, ResultCode detail) {
    db::CloseRequest close;
    close.serial = serial_;
    close.branch = branch;
    close.partnerCompanyCode = values_.partnerCode;
    close.infoKind = values_.infoKind;
    close.inputRecords = values_.inputRecords;
    close.outputRecords = values_.outputRecords;
    close.fileName = values_.fileName;
    close.endCode = endCode;
    close.detailCode = detail;
    return history_.CloseBranch(close);
  }

  const app::RunContext& run_;
  RunServices& services_;
  const std::int32_t serial_;
  db::History history_;
  platform::ErrorLog log_;
  const std::string statusFile_;

  ResultCode result_ = kResultOk;
  std::string reason_;
  bool stopped_ = false;
  HistoryValues values_;
};

}  // namespace

ExtractionStatusLine ParseExtractionStatusLine(std::string_view line) {
  ExtractionStatusLine out;
  out.kind = Mid(line, 1, 1);
  // The counts and the end status are digits, which are the same bytes in Shift-JIS (no byte of
  // a double-byte character is a digit): they are read from the bytes as they are.
  std::optional<std::int32_t> first = WholeCount(LenientNumber(Mid(line, 18, 6)));
  out.firstCount = first.value_or(0);
  try {
    std::optional<std::int32_t> second = WholeCount(StrictDouble(Mid(line, 24, 6)));
    if (!second) throw NumberError("count out of range");
    out.secondCount = *second;
  } catch (const NumberError&) {
    out.failed = true;
  }
  if (!first || LenientNumber(Mid(line, 30, 2)) != 0) out.failed = true;
  try {
    out.infoCode = FromSjis(Mid(line, 2, 4));
  } catch (const EncodingError&) {
    out.failed = true;  // it would name the local file and the history row
  }
  return out;
}

std::optional<std::vector<std::string>> ExtractionCommandLines(const std::vector<std::string>& infoCodes,
                                                               const app::RunContext& run,
                                                               const std::string& statusFile,
                                                               const std::string& partnerCode) {
  std::vector<std::string> lines;
  for (const std::string& code : infoCodes) {
    lines.push_back("/[EDI]" + code + "TXT='%EDI_OUT%" + run.FileName(code + ".LOC") + "'");
  }
  lines.push_back("/[EDI]OPERATOR='" + run.operatorCode + "'");
  lines.push_back("/[EDI]STATUS_FILE='" + statusFile + "'");
  lines.push_back("/[EDI]MAKER='" + partnerCode + "'");
  for (const std::string& line : lines) {
    if (HasLineBreakOrNul(line)) return std::nullopt;
  }
  return lines;
}

std::vector<std::string> SectionInfoCodes(const std::vector<std::string>& entries) {
  std::vector<std::string> codes;
  for (const std::string& entry : entries) {
    const std::string trimmed = TrimBlanksAndTabs(entry);
    if (trimmed.empty() || trimmed == "\\") break;
    codes.push_back(entry);
  }
  return codes;
}

Outcome ExtractionStep(const app::RunContext& run, RunServices& services) { return Extraction(run, services).Run(); }

}  // namespace edi::run
