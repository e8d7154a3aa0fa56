#include "run/ConversionStep.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "app/RunFileNames.h"
#include "db/History.h"
#include "platform/LocalTime.h"
#include "xml/XmlConversion.h"

namespace edi::run {
namespace {

namespace fs = std::filesystem;

const std::string kCenterSql = "SELECT * FROM FL1903EDI制御マスタ WHERE センターコード = ? ORDER BY センターコード";

bool EndsWithCiiAnyCase(const std::string& path) {
  if (path.size() < 3) return false;
  std::string tail = path.substr(path.size() - 3);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == "CII";
}

bool EndsWithXmlAnyCase(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return tail == ".XML";
}

struct LocalFile {
  std::string name;
  std::string outputName;
};

// The run's local files in the working folder, by name (the order in which the desktop platform
// lists a folder), each with its output name. A file that is itself the output of one of them
// (a CII file left from an earlier pass over the same serial) is not input.
std::vector<LocalFile> ListLocalFiles(const std::string& folder, const std::string& prefix, bool xml) {
  std::vector<LocalFile> files;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0 || name.size() < 8) continue;
    // XML centers: the run's XML documents (".XML", and one numbered per group) are no input.
    if (xml && EndsWithXmlAnyCase(name)) continue;
    files.push_back(LocalFile{name, name.substr(0, name.size() - 8) + ".CII"});
  }
  std::sort(files.begin(), files.end(), [](const LocalFile& a, const LocalFile& b) { return a.name < b.name; });
  std::set<std::string> outputs;
  for (const LocalFile& f : files) outputs.insert(f.outputName);
  std::erase_if(files, [&](const LocalFile& f) { return outputs.count(f.name) != 0; });
  return files;
}

// The file the extraction program may leave without the serial gets the run's name.
void RenameUnnumberedFile(const std::string& folder, const std::string& padded, const std::string& serial8,
                          platform::ErrorLog& log) {
  fs::path from = fs::path(folder) / ("SND_" + padded + "9001.LOC");
  fs::path to = fs::path(folder) / (serial8 + "_SND_" + padded + "9001.LOC");
  std::error_code ec;
  if (!fs::is_regular_file(from, ec)) return;
  if (fs::exists(to, ec)) {
    // Never replace a file of the run: the unnumbered one stays where it is.
    log.Write(9999, "rename skipped, " + to.filename().string() + " exists", 1);
    return;
  }
  fs::rename(from, to, ec);
  if (ec) log.Write(9999, "cannot rename " + from.filename().string() + ": " + ec.message(), 1);
}

// XML centers: once all local files are in the run's CII file, the XML conversion writes one
// document per message group of it (serial8 + "_SND_" + center + group number "0001".. + ".XML")
// and the first group's document as serial8 + "_SND_" + center + ".XML", the send file, which
// history row "33" names. The row's end code is the first code the XML conversion logged; the
// result is "0000" only when it logged none and the send file is there, so that a run whose XML
// form failed does not go on to send nothing.
ResultCode RunXmlConversion(app::AppState& state, platform::ErrorLog& log, db::History& history, db::BranchRequest& branch,
                            db::CloseRequest& close, const std::string& ciiPath, std::int32_t serial) {
  const std::string xmlPath = ciiPath.substr(0, ciiPath.size() - 4) + ".XML";
  branch.processKind = "33";
  history.StartBranch(branch);
  close.branch = branch.branch;
  close.fileName = xmlPath;
  log.ResetResult();
  try {
    xml::XmlConversion(state, log, ciiPath, xmlPath, serial);
  } catch (const std::exception& e) {
    log.Write(9999, std::string("XML conversion: ") + e.what(), 0);
  } catch (...) {
    log.Write(9999, "XML conversion failed", 0);
  }
  ResultCode code = log.ConversionResult();
  std::error_code ec;
  if (code.empty() && !fs::is_regular_file(xmlPath, ec)) code = kResultFailure;
  if (code.empty()) code = kResultOk;
  close.endCode = code;
  close.detailCode = code;
  history.CloseBranch(close);
  return code;
}

}  // namespace

ResultCode ConvertToCii(cii::DefinitionSource& definitions, platform::ErrorLog& log, std::int32_t serial, const std::string& mode,
                        const std::string& localPath, const std::string& outputPath, cii::GroupSummary* last) {
  ResultCode result = kResultOk;
  log.ResetResult();
  log.Write(0, "--K408395 start--" + app::SerialText(serial) + "  " + platform::LocalTimeText("%Y/%m/%d %H:%M:%S"), 0);
  if (mode == kLocalToCii) {
    cii::CiiEncoder encoder(definitions, log);
    try {
      encoder.EncodeFile(localPath, outputPath);
    } catch (const std::exception& e) {
      log.Write(9999, e.what(), 0);
    } catch (...) {
      log.Write(9999, "conversion failed", 0);
    }
    if (last) *last = encoder.LastGroup();
  }
  if (!log.ConversionResult().empty()) result = log.ConversionResult();
  return result;
}

ResultCode ConvertToCii(app::AppState& state, platform::ErrorLog& log, const std::string& centerCode, std::int32_t serial,
                        const std::string& mode, const std::string& localPath, const std::string& outputPath,
                        cii::GroupSummary* last) {
  if (!state.Db) {
    log.ResetResult();
    log.Write(9999, "no database connection", 0);
    return kResultFailure;
  }
  cii::DbDefinitionSource definitions(*state.Db);
  return ConvertToCii(definitions, log, serial, mode, localPath, outputPath, last);
}

ResultCode ConversionStep(app::AppState& state, const std::string& centerCode, std::int32_t serial) {
  ResultCode result = kResultOk;
  platform::ErrorLog log(state.ErrorLogPath());
  try {
    if (!state.Db) return kResultFailure;
    db::ResultSet center = state.Db->OpenReadOnly(kCenterSql, {centerCode});
    if (center.AtEnd()) return kResultFailure;
    std::string partnerKind = db::NullDefault(center.Get("相手先種別"), std::string());
    bool xml = db::NullDefault(center.Get("送受信データ形式"), std::string()) == "X";
    center.Close();

    std::string folder = state.OutFolder.empty() ? std::string() : state.OutFolder.substr(0, state.OutFolder.size() - 1);
    std::string padded = app::PaddedCenterCode(centerCode);
    std::string serial8 = app::SerialText(serial);
    RenameUnnumberedFile(folder, padded, serial8, log);
    std::vector<LocalFile> files = ListLocalFiles(folder, serial8 + "_SND_" + padded, xml);
    if (files.empty()) return kConversionFailed;

    db::History history(*state.Db);
    db::BranchRequest branch;
    branch.serial = serial;
    branch.sendReceiveKind = "S";
    branch.partnerKind = partnerKind;
    branch.centerCode = centerCode;
    db::CloseRequest close;
    close.serial = serial;

    for (const LocalFile& file : files) {
      std::string localPath = folder + "/" + file.name;
      branch.processKind = EndsWithCiiAnyCase(localPath) ? "31" : "32";
      history.StartBranch(branch);
      cii::GroupSummary last;
      result = ConvertToCii(state, log, centerCode, serial, kLocalToCii, localPath, state.OutFolder + file.outputName,
                            &last);
      close.branch = branch.branch;
      close.endCode = result;
      close.detailCode = result;
      close.bpid = last.bpid;
      close.infoKind = last.infoKind;
      close.storageMode = last.storageMode;
      close.fileName = localPath;
      history.CloseBranch(close);
    }
    if (result != kResultOk) return kConversionFailed;

    if (xml && RunXmlConversion(state, log, history, branch, close, state.OutFolder + files.front().outputName,
                                serial) != kResultOk) {
      return kConversionFailed;
    }
    return result;
  } catch (const std::exception& e) {
    log.Write(9999, std::string("conversion stage: ") + e.what(), 1);
    return kResultFailure;
  } catch (...) {
    return kResultFailure;
  }
}

}  // namespace edi::run
