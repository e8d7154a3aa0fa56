#include "run/ExtractionStep.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "app/Settings.h"
#include "db/History.h"
#include "platform/Cp932.h"
#include "platform/Process.h"
#include "app/RunFileNames.h"

namespace edi::run {

namespace fs = std::filesystem;
using app::CenterCodeField;
using app::HasLineBreakOrNul;
using app::OutgoingFileName;
using app::SerialText;

namespace {

constexpr std::size_t kPathBuffer = 225;

// The characters of a UTF-8 text, one string each.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 1;
    while (i + len < text.size() && (static_cast<unsigned char>(text[i + len]) & 0xC0) == 0x80) ++len;
    chars.push_back(text.substr(i, len));
    i += len;
  }
  return chars;
}

// Characters from 1-based position start, at most width of them; shorter or empty past the end.
std::string Mid(const std::vector<std::string>& chars, std::size_t start, std::size_t width) {
  std::string out;
  for (std::size_t i = start - 1; i < chars.size() && i < start - 1 + width; ++i) out += chars[i];
  return out;
}

std::string Trim(const std::string& text) {
  std::size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(" \t") - b + 1);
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
  Extraction(app::AppState& state, const std::string& centerCode, std::int32_t serial)
      : state_(state), center_(centerCode), serial_(serial), history_(*state.Db),
        statusFile_(state.MgstPath + "/" + SerialText(serial) + "_K_OUT_STATUS.TXT") {}

  ResultCode Run() {
    std::vector<std::string> partners;
    try {
      partners = ColumnValues(*state_.Db, "SELECT * FROM FL1915センタ利用企業マスタ WHERE センターコード = ?",
                              {center_}, "相手先企業コード");
    } catch (const db::DbError&) {
      partners.clear();
    }
    if (partners.empty()) {
      Close(0, kNoPartnerCompany, "0001");
      return kNoPartnerCompany;
    }
    for (const std::string& partner : partners) RunPartner(partner);
    return result_;
  }

 private:
  void RunPartner(const std::string& partner) {
    const std::string ini = state_.SettingsPath();
    const std::string prPath = app::ReadSetting(ini, "PATH", "PRPATH", kPathBuffer);
    const std::string commandLine = app::ReadSetting(ini, "PATH", "MGCMDLINEKS", kPathBuffer);
    const std::string commandFile = prPath + "/EDI" + SerialText(serial_) + ".INI";

    std::optional<std::vector<std::string>> lines = ExtractionCommandLines(
        InfoCodes(), serial_, center_, state_.OperatorCode, statusFile_, partner);
    extractionResult_ = kExtractionFailed;
    extractionDetail_ = "0001";
    if (lines) {
      WriteCommandFile(commandFile, *lines);
      if (StartProgram(commandLine, commandFile)) {
        extractionResult_ = kResultOk;
        extractionDetail_ = kResultOk;
      }
    }

    if (extractionResult_ != kResultOk) return FailBeforeStatus(kExtractionFailed, "0001");
    if (!fs::exists(statusFile_)) return FailBeforeStatus(kExtractionFailed, "0002");
    ReadStatusFile(partner);
  }

  std::vector<std::string> InfoCodes() {
    std::vector<std::string> codes = ColumnValues(
        *state_.Db,
        "SELECT 相手先企業コード, 送受信種別, 情報区分コード FROM FL1914利用情報区分マスタ"
        " WHERE 相手先企業コード = ? AND 送受信種別 = ?",
        {center_, std::string("S")}, "情報区分コード");
    if (!codes.empty()) return codes;
    return SectionInfoCodes(app::ReadSettingSection(state_.SettingsPath(), "JKBN_K_S", kPathBuffer));
  }

  // Starts the program, waits for its end and lets events run; false when it could not start.
  bool StartProgram(const std::string& commandLine, const std::string& commandFile) {
    std::vector<std::string> argv;
    try {
      argv = platform::SplitCommandLine(commandLine);
    } catch (const platform::CommandLineError&) {
      return false;
    }
    if (argv.empty()) return false;
    argv.push_back("@" + commandFile);
    state_.Ui->ShowProgress();
    platform::ProcessOutcome outcome = platform::RunAndWait(argv);
    state_.Ui->ProcessEvents();
    state_.Ui->ShowProgress();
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
      if (line.failed) extractionResult_ = kResultFailure;
      if (line.kind == "1") break;
      if (extractionResult_ != kResultFailure) {
        values_.partnerCode = partner;
        values_.infoKind = line.infoCode;
        values_.inputRecords = line.firstCount;
        values_.outputRecords = line.secondCount;
        values_.fileName = state_.OutFolder + OutgoingFileName(serial_, center_, line.infoCode + ".LOC");
      }
      const ResultCode endCode = extractionResult_;
      db::BranchRequest branch{serial_, "S", "1", "42", center_, 0, {}};
      history_.StartBranch(branch);
      currentBranch_ = branch.branch;
      ResultCode closed = Close(currentBranch_, endCode, extractionDetail_);
      result_ = endCode != kResultOk ? endCode : closed;
    }
  }

  void FailBeforeStatus(const ResultCode& endCode, const std::string& detail) {
    ResultCode closed = Close(notedBranch_, endCode, detail);
    currentBranch_ = notedBranch_;
    result_ = endCode != kResultOk ? endCode : closed;
    if (app::LenientNumber(extractionResult_) != 0) result_ = extractionResult_;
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

  app::AppState& state_;
  const std::string center_;
  const std::int32_t serial_;
  db::History history_;
  const std::string statusFile_;

  ResultCode result_ = kResultOk;
  ResultCode extractionResult_ = kResultOk;
  std::string extractionDetail_ = kResultOk;
  HistoryValues values_;
  std::int16_t currentBranch_ = 0;
  std::int16_t notedBranch_ = 0;
};

}  // namespace

ExtractionStatusLine ParseExtractionStatusLine(const std::string& line) {
  const std::vector<std::string> chars = Characters(line);
  ExtractionStatusLine out;
  out.kind = Mid(chars, 1, 1);
  out.infoCode = Mid(chars, 2, 4);

  std::optional<std::int32_t> first = WholeCount(app::LenientNumber(Mid(chars, 18, 6)));
  out.firstCount = first.value_or(0);
  try {
    std::optional<std::int32_t> second = WholeCount(app::StrictDouble(Mid(chars, 24, 6)));
    if (!second) throw app::SettingsError("count out of range");
    out.secondCount = *second;
  } catch (const app::SettingsError&) {
    out.failed = true;
  }
  if (!first || app::LenientNumber(Mid(chars, 30, 2)) != 0) out.failed = true;
  return out;
}

std::optional<std::vector<std::string>> ExtractionCommandLines(
    const std::vector<std::string>& infoCodes, std::int32_t serial, const std::string& centerCode,
    const std::string& operatorCode, const std::string& statusFile, const std::string& partnerCode) {
  const std::string stem = SerialText(serial) + "_SND_" + CenterCodeField(centerCode);
  std::vector<std::string> lines;
  for (const std::string& code : infoCodes) {
    lines.push_back("/[EDI]" + code + "TXT='%EDI_OUT%" + stem + code + ".LOC'");
  }
  lines.push_back("/[EDI]OPERATOR='" + operatorCode + "'");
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
    const std::string trimmed = Trim(entry);
    if (trimmed.empty() || trimmed == "\\") break;
    codes.push_back(entry);
  }
  return codes;
}

ResultCode ExtractionStep(app::AppState& state, const std::string& centerCode, std::int32_t serial) {
  return Extraction(state, centerCode, serial).Run();
}

}  // namespace edi::run
