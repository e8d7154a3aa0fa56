// The extraction stage: command files, the outside program, the status file read back.
#include "run/ExtractionStep.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "app/RunFileNames.h"
#include "base/Numbers.h"
#include "base/Text.h"
#include "db/History.h"
#include "platform/Cp932.h"
#include "platform/Process.h"

namespace edi::run {

namespace fs = std::filesystem;
using app::HasLineBreakOrNul;

namespace {

// Characters from 1-based position start, at most width of them; shorter or empty past the end.
std::string Mid(const std::vector<std::string_view>& chars, std::size_t start, std::size_t width) {
  std::string out;
  for (std::size_t i = start - 1; i < chars.size() && i < start - 1 + width; ++i) out += chars[i];
  return out;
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

// Lines of a text file (CR LF or LF ends); a last line without an end counts.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    std::string line = bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

void WriteCommandFile(const std::string& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  SjisBytes bytes = ToSjis(text);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes.bytes;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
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

class Extraction {
 public:
  Extraction(const app::RunContext& run, RunServices& services)
      : run_(run), services_(services), serial_(run.serial), history_(services.db),
        statusFile_(run.folders.MgstPath + "/" + run.serialText + "_K_OUT_STATUS.TXT") {}

  Outcome Run() {
    std::vector<std::string> partners;
    try {
      partners = ColumnValues(services_.db, "SELECT * FROM FL1915センタ利用企業マスタ WHERE センターコード = ?",
                              {run_.centerCode}, "相手先企業コード");
    } catch (const db::DbError&) {
      partners.clear();
    }
    if (partners.empty()) {
      Close(0, kNoPartnerCompany, "0001");
      return Outcome::Failure(kNoPartnerCompany, "center " + run_.centerCode +
                                                     " has no partner company in FL1915センタ利用企業マスタ");
    }
    for (const std::string& partner : partners) RunPartner(partner);
    return result_ == kResultOk ? Outcome::Success() : Outcome::Failure(result_, reason_);
  }

 private:
  void RunPartner(const std::string& partner) {
    const app::ExtractionSettings& settings = services_.settings.Extraction.Get();
    const std::string commandFile = settings.PrPath + "/EDI" + run_.serialText + ".INI";

    std::optional<std::vector<std::string>> lines = ExtractionCommandLines(InfoCodes(), run_, statusFile_, partner);
    extractionResult_ = kExtractionFailed;
    extractionDetail_ = "0001";
    std::string why = "a value of the command file holds a line break";
    if (lines) {
      WriteCommandFile(commandFile, *lines);
      if (StartProgram(settings.CommandLine, commandFile, why)) {
        extractionResult_ = kResultOk;
        extractionDetail_ = kResultOk;
      }
    }

    if (extractionResult_ != kResultOk) return FailBeforeStatus(kExtractionFailed, "0001", why);
    if (!fs::exists(statusFile_)) {
      return FailBeforeStatus(kExtractionFailed, "0002", "the extraction program left no status file " + statusFile_);
    }
    ReadStatusFile(partner);
  }

  std::vector<std::string> InfoCodes() {
    std::vector<std::string> codes = ColumnValues(
        services_.db,
        "SELECT 相手先企業コード, 送受信種別, 情報区分コード FROM FL1914利用情報区分マスタ"
        " WHERE 相手先企業コード = ? AND 送受信種別 = ?",
        {run_.centerCode, std::string("S")}, "情報区分コード");
    if (!codes.empty()) return codes;
    return SectionInfoCodes(services_.settings.InfoCodeSection.Get());
  }

  // Starts the program, waits for its end and lets events run; false, with the reason, when it
  // could not start.
  bool StartProgram(const std::string& commandLine, const std::string& commandFile, std::string& why) {
    std::vector<std::string> argv;
    try {
      argv = platform::SplitCommandLine(commandLine);
    } catch (const platform::CommandLineError& e) {
      why = std::string("MGCMDLINEKS cannot be split into words: ") + e.what();
      return false;
    }
    if (argv.empty()) {
      why = "MGCMDLINEKS is empty";
      return false;
    }
    argv.push_back("@" + commandFile);
    services_.ui.ShowProgress();
    platform::ProcessOutcome outcome = platform::RunAndWait(argv, std::nullopt, WaitHooksOf(services_));
    services_.ui.ProcessEvents();
    services_.ui.ShowProgress();
    if (!outcome.started) why = "the extraction program " + argv.front() + " could not be started";
    return outcome.started;
  }

  void ReadStatusFile(const std::string& partner) {
    notedBranch_ = currentBranch_;
    for (const std::string& raw : ReadLines(statusFile_)) {
      ExtractionStatusLine line;
      try {
        line = ParseExtractionStatusLine(FromSjis(raw));
      } catch (const EncodingError&) {
        line.failed = true;
      }
      if (line.failed) {
        extractionResult_ = kResultFailure;
        if (reason_.empty()) reason_ = "status file " + statusFile_ + ": a line reports a failure";
      }
      if (line.kind == "1") break;
      if (extractionResult_ != kResultFailure) {
        values_.partnerCode = partner;
        values_.infoKind = line.infoCode;
        values_.inputRecords = line.firstCount;
        values_.outputRecords = line.secondCount;
        values_.fileName = run_.OutPath(line.infoCode + ".LOC");
      }
      const ResultCode endCode = extractionResult_;
      db::BranchRequest branch{serial_, "S", "1", "42", run_.centerCode, 0, {}};
      history_.StartBranch(branch);
      currentBranch_ = branch.branch;
      ResultCode closed = Close(currentBranch_, endCode, extractionDetail_);
      result_ = endCode != kResultOk ? endCode : closed;
    }
  }

  void FailBeforeStatus(const ResultCode& endCode, const std::string& detail, const std::string& why) {
    ResultCode closed = Close(notedBranch_, endCode, detail);
    currentBranch_ = notedBranch_;
    result_ = endCode != kResultOk ? endCode : closed;
    if (LenientNumber(extractionResult_) != 0) result_ = extractionResult_;
    reason_ = why;
  }

  ResultCode Close(std::int16_t branch, const ResultCode& endCode, const std::string& detail) {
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
    close.result = kResultOk;
    ResultCode rc = history_.CloseBranch(close);
    return close.endCode == kResultFailure && rc == kResultOk ? kResultFailure : rc;
  }

  const app::RunContext& run_;
  RunServices& services_;
  const std::int32_t serial_;
  db::History history_;
  const std::string statusFile_;

  ResultCode result_ = kResultOk;
  std::string reason_;
  ResultCode extractionResult_ = kResultOk;
  std::string extractionDetail_ = kResultOk;
  HistoryValues values_;
  std::int16_t currentBranch_ = 0;
  std::int16_t notedBranch_ = 0;
};

}  // namespace

ExtractionStatusLine ParseExtractionStatusLine(const std::string& line) {
  const std::vector<std::string_view> chars = Utf8Characters(line);
  ExtractionStatusLine out;
  out.kind = Mid(chars, 1, 1);
  out.infoCode = Mid(chars, 2, 4);

  std::optional<std::int32_t> first = WholeCount(LenientNumber(Mid(chars, 18, 6)));
  out.firstCount = first.value_or(0);
  try {
    std::optional<std::int32_t> second = WholeCount(StrictDouble(Mid(chars, 24, 6)));
    if (!second) throw NumberError("count out of range");
    out.secondCount = *second;
  } catch (const NumberError&) {
    out.failed = true;
  }
  if (!first || LenientNumber(Mid(chars, 30, 2)) != 0) out.failed = true;
  return out;
}

std::optional<std::vector<std::string>> ExtractionCommandLines(
    const std::vector<std::string>& infoCodes, const app::RunContext& run, const std::string& statusFile,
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

Outcome ExtractionStep(const app::RunContext& run, RunServices& services) {
  return Extraction(run, services).Run();
}

}  // namespace edi::run
