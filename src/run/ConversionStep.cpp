// The conversion stage: the run's local files into its CII file, and the XML form for XML centers.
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
void RenameUnnumberedFile(const std::string& folder, const app::RunContext& run, platform::ErrorLog& log) {
  fs::path from = fs::path(folder) / ("SND_" + run.paddedCenter + "9001.LOC");
  fs::path to = fs::path(folder) / run.FileName("9001.LOC");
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
ResultCode RunXmlConversion(db::DbConnection& db, platform::ErrorLog& log, db::History& history,
                            db::BranchRequest& branch, db::CloseRequest& close, const std::string& ciiPath,
                            const std::string& serialText) {
  const std::string xmlPath = ciiPath.substr(0, ciiPath.size() - 4) + ".XML";
  branch.processKind = "33";
  history.StartBranch(branch);
  close.branch = branch.branch;
  close.fileName = xmlPath;
  log.ResetResult();
  try {
    cii::DbDefinitionSource definitions(db);
    xml::XmlConversion(definitions, log, ciiPath, xmlPath, serialText);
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
                        const std::string& localPath, const std::string& outputPath, cii::GroupSummary* last,
                        const cii::EncoderOptions& options) {
  ResultCode result = kResultOk;
  log.ResetResult();
  log.Write(0, "--K408395 start--" + app::SerialText(serial) + "  " + platform::LocalTimeText("%Y/%m/%d %H:%M:%S"), 0);
  if (mode == kLocalToCii) {
    cii::CiiEncoder encoder(definitions, log, platform::LocalNow, options);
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

ResultCode ConvertToCii(db::DbConnection* db, platform::ErrorLog& log, std::int32_t serial, const std::string& mode,
                        const std::string& localPath, const std::string& outputPath, cii::GroupSummary* last,
                        const cii::EncoderOptions& options) {
  if (!db) {
    log.ResetResult();
    log.Write(9999, "no database connection", 0);
    return kResultFailure;
  }
  cii::DbDefinitionSource definitions(*db);
  return ConvertToCii(definitions, log, serial, mode, localPath, outputPath, last, options);
}

Outcome ConversionStep(const app::RunContext& run, RunServices& services) {
  platform::ErrorLog log(services.errorLogPath);
  try {
    if (!run.control) return Outcome::Failure(kResultFailure, "center " + run.centerCode + " has no row in FL1903EDI制御マスタ");
    const bool xml = run.control->dataFormat == "X";

    const std::string& outFolder = run.folders.OutFolder;
    std::string folder = outFolder.empty() ? std::string() : outFolder.substr(0, outFolder.size() - 1);
    RenameUnnumberedFile(folder, run, log);
    std::vector<LocalFile> files = ListLocalFiles(folder, run.stem, xml);
    if (files.empty()) return Outcome::Failure(kConversionFailed, "no local file of the run in " + outFolder);

    db::History history(services.db);
    db::BranchRequest branch;
    branch.serial = run.serial;
    branch.sendReceiveKind = "S";
    branch.partnerKind = run.control->partnerKind;
    branch.centerCode = run.centerCode;
    db::CloseRequest close;
    close.serial = run.serial;

    const cii::EncoderOptions options{services.settings.EncoderThreads.Get()};
    ResultCode result = kResultOk;
    std::string failedFile;
    for (const LocalFile& file : files) {
      std::string localPath = folder + "/" + file.name;
      branch.processKind = EndsWithCiiAnyCase(localPath) ? "31" : "32";
      history.StartBranch(branch);
      cii::GroupSummary last;
      result = ConvertToCii(&services.db, log, run.serial, kLocalToCii, localPath, outFolder + file.outputName, &last,
                            options);
      if (result != kResultOk) failedFile = localPath;
      close.branch = branch.branch;
      close.endCode = result;
      close.detailCode = result;
      close.bpid = last.bpid;
      close.infoKind = last.infoKind;
      close.storageMode = last.storageMode;
      close.fileName = localPath;
      history.CloseBranch(close);
    }
    if (result != kResultOk) {
      return Outcome::Failure(kConversionFailed, "conversion of " + failedFile + " ended with " + result +
                                                     " (see " + log.Path() + ")");
    }

    if (xml) {
      ResultCode code = RunXmlConversion(services.db, log, history, branch, close,
                                         outFolder + files.front().outputName, run.serialText);
      if (code != kResultOk) {
        return Outcome::Failure(kConversionFailed, "the XML form ended with " + code + " (see " + log.Path() + ")");
      }
    }
    return Outcome::Success();
  } catch (const std::exception& e) {
    log.Write(9999, std::string("conversion stage: ") + e.what(), 1);
    return Outcome::Failure(kResultFailure, std::string("conversion stage: ") + e.what());
  }
}

}  // namespace edi::run
