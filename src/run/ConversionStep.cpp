// The conversion stage: the run's local files into its CII file, and the XML form for XML centers.
#include "run/ConversionStep.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "app/RunFileNames.h"
#include "db/History.h"
#include "db/Transaction.h"
#include "platform/LocalTime.h"
#include "platform/SafeFile.h"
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

// The run's local files in the working folder, by name (the order in which the desktop platform
// lists a folder). The run's CII file (left from an earlier pass over the same serial) is no
// input, and for XML centers neither are the run's XML documents. Only regular files are read:
// anything else under a run's name (a link, a FIFO) goes to noteSkipped.
std::vector<std::string> ListLocalFiles(const std::string& folder, const app::RunContext& run, bool xml,
                                        const platform::SkippedNote& noteSkipped) {
  platform::FolderListing listing = platform::FilesBeginningWith(folder, run.stem);
  platform::NoteSkipped(listing, folder, noteSkipped);
  std::vector<std::string> files = std::move(listing.names);
  std::erase_if(files, [&](const std::string& name) {
    return name == run.FileName(".CII") || (xml && EndsWithXmlAnyCase(name));
  });
  return files;
}

// The file the extraction program may leave without the serial gets the run's name: a regular
// file only, and never over anything of the run's name (not even a link).
void RenameUnnumberedFile(const std::string& folder, const app::RunContext& run, platform::ErrorLog& log) {
  fs::path from = fs::path(folder) / run.UnnumberedFileName("9001.LOC");
  fs::path to = fs::path(folder) / run.FileName("9001.LOC");
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(from, ec))) return;
  if (fs::exists(fs::symlink_status(to, ec))) {
    // Never replace a file of the run: the unnumbered one stays where it is.
    log.Write(kCiiFailure, "rename skipped, " + to.filename().string() + " exists");
    return;
  }
  fs::rename(from, to, ec);
  if (ec) log.Write(kCiiFailure, "cannot rename " + from.filename().string() + ": " + ec.message());
}

// XML centers: once all local files are in the run's CII file, the XML conversion writes one
// document per message group of it (serial8 + "_SND_" + center + group number "0001".. + ".XML")
// and the first group's document as serial8 + "_SND_" + center + ".XML", the send file, which
// history row "33" names. The row's end code is the first code the XML conversion logged; the
// result is "0000" only when it logged none, the send file is there and the row was written, so
// that a run whose XML form failed does not go on to send nothing.
Outcome RunXmlConversion(cii::DefinitionSource& definitions, platform::ErrorLog& log, db::History& history,
                         db::BranchRequest branch, db::CloseRequest close, const app::RunContext& run) {
  const std::string ciiPath = run.OutPath(".CII");
  const std::string xmlPath = run.OutPath(".XML");
  branch.processKind = db::ProcessKind::kXmlForm;
  Result<std::int16_t> started = history.StartBranch(branch);
  if (!started) {
    return Outcome::Failure(kResultFailure,
                            "the XML form's history row could not be written: " + started.Failure().reason);
  }
  close.branch = *started;
  close.fileName = xmlPath;
  std::optional<ResultCode> code;
  try {
    code = xml::XmlConversion(definitions, log, ciiPath, xmlPath, run.serialText);
  } catch (const std::exception& e) {
    log.Write(kXmlFailure, std::string("XML conversion: ") + e.what());
    code = kXmlFailure;
  } catch (...) {
    log.Write(kXmlFailure, "XML conversion failed");
    code = kXmlFailure;
  }
  std::error_code ec;
  if (!code && !fs::is_regular_file(xmlPath, ec)) code = kXmlFailure;
  close.endCode = code.value_or(kResultOk);
  close.detailCode = close.endCode;
  if (Outcome closed = history.CloseBranch(close); !closed.Ok()) {
    return Outcome::Failure(kResultFailure, "the XML form's history row could not be closed: " + closed.reason);
  }
  if (code) {
    return Outcome::Failure(kConversionFailed, "the XML form ended with " + code->Text() + " (see " + log.Path() + ")");
  }
  return Outcome::Success();
}

}  // namespace

ResultCode ConvertToCii(cii::DefinitionSource& definitions, platform::ErrorLog& log, std::int32_t serial,
                        const std::string& mode, const std::string& localPath, const std::string& outputPath,
                        cii::GroupSummary* last, const cii::EncoderOptions& options) {
  ResultCode result = kResultOk;
  log.Write(kCiiStart,
            "--K408395 start--" + app::SerialText(serial) + "  " + platform::LocalTimeText("%Y/%m/%d %H:%M:%S"));
  if (mode == kLocalToCii) {
    cii::CiiEncoder encoder(definitions, log, platform::LocalNow, options);
    try {
      result = encoder.EncodeFile(localPath, outputPath);
    } catch (const std::exception& e) {
      log.Write(kCiiFailure, e.what());
      result = kCiiFailure;
    } catch (...) {
      log.Write(kCiiFailure, "conversion failed");
      result = kCiiFailure;
    }
    if (last) *last = encoder.LastGroup();
  }
  return result;
}

ResultCode ConvertToCii(db::DbConnection* db, platform::ErrorLog& log, std::int32_t serial, const std::string& mode,
                        const std::string& localPath, const std::string& outputPath, cii::GroupSummary* last,
                        const cii::EncoderOptions& options) {
  if (!db) {
    log.Write(kCiiFailure, "no database connection");
    return kCiiFailure;
  }
  cii::DbDefinitionSource definitions(*db);
  return ConvertToCii(definitions, log, serial, mode, localPath, outputPath, last, options);
}

namespace {

// Every local file converted into the run's CII file and recorded, even after one has failed; the
// first failure is the result, and the CII file takes its name only when every file converted.
Outcome ConvertFiles(const app::RunContext& run, RunServices& services, const std::string& folder,
                     const std::vector<std::string>& files, cii::DefinitionSource& definitions,
                     const cii::EncoderOptions& options, platform::FileBeside& cii, db::History& history,
                     db::BranchRequest& branch, db::CloseRequest& close, platform::ErrorLog& log) {
  std::optional<Outcome> failed;
  for (const std::string& name : files) {
    if (services.stopRequested && services.stopRequested()) {
      return Outcome::Stopped("the run was stopped before the conversion of " + name);
    }
    const std::string localPath = folder + "/" + name;
    branch.processKind = EndsWithCiiAnyCase(localPath) ? db::ProcessKind::kConvertCii : db::ProcessKind::kConvertLocal;
    Result<std::int16_t> started = history.StartBranch(branch);
    if (!started) {
      return Outcome::Failure(kResultFailure, "the conversion's history row of " + localPath +
                                                  " could not be written: " + started.Failure().reason);
    }
    cii::GroupSummary last;
    const ResultCode result =
        ConvertToCii(definitions, log, run.serial, kLocalToCii, localPath, cii.Path(), &last, options);
    if (result != kResultOk && !failed) {
      failed = Outcome::Failure(kConversionFailed, "conversion of " + localPath + " ended with " + result.Text() +
                                                       " (see " + log.Path() + ")");
    }
    close.branch = *started;
    close.endCode = result;
    close.detailCode = result;
    close.bpid = last.bpid;
    close.infoKind = last.infoKind;
    close.storageMode = last.storageMode;
    close.fileName = localPath;
    if (Outcome closed = history.CloseBranch(close); !closed.Ok()) {
      return Outcome::Failure(
          kResultFailure, "the conversion's history row of " + localPath + " could not be closed: " + closed.reason);
    }
  }
  if (failed) return *failed;
  try {
    cii.PutInPlace();
  } catch (const platform::FileError& e) {
    return Outcome::Failure(kResultFailure, e.what());
  }

  return Outcome::Success();
}

}  // namespace

// The run's local files into its CII file (ConvertFiles), then its XML form for XML centers; the
// stage's history rows are written in one transaction.
Outcome ConversionStep(const app::RunContext& run, RunServices& services) {
  platform::ErrorLog log(services.errorLogPath);
  try {
    if (!run.control)
      return Outcome::Failure(kResultFailure, "center " + run.centerCode + " has no row in FL1903EDI制御マスタ");
    const bool xml = run.control->dataFormat == "X";

    const std::string& outFolder = run.folders.outFolder;
    std::string folder = outFolder.empty() ? std::string() : outFolder.substr(0, outFolder.size() - 1);
    RenameUnnumberedFile(folder, run, log);
    std::vector<std::string> files = ListLocalFiles(folder, run, xml, services.noteSkipped);
    if (files.empty()) return Outcome::Failure(kConversionFailed, "no local file of the run in " + outFolder);

    db::History history(services.db);
    db::BranchRequest branch;
    branch.serial = run.serial;
    branch.partnerKind = run.control->partnerKind;
    branch.centerCode = run.centerCode;
    db::CloseRequest close;
    close.serial = run.serial;

    const cii::EncoderOptions options{services.settings.encoderThreads.Get()};
    // The definitions are read once for all the files of the run (and its XML form).
    cii::DbDefinitionSource database(services.db);
    cii::KeptDefinitionSource definitions(database);
    // The run's CII file is written beside its final name, which it takes only when every local
    // file converted: no half-written or partly failed CII file is ever found under the name the
    // send stage reads.
    platform::FileBeside cii(run.OutPath(".CII"));
    // The stage's rows in one transaction: its files' rows, and the XML form's.
    Outcome outcome = Outcome::Success();
    Outcome committed = db::InOneTransaction(services.db, [&] {
      outcome = ConvertFiles(run, services, folder, files, definitions, options, cii, history, branch, close, log);
      if (outcome.Ok() && xml) outcome = RunXmlConversion(definitions, log, history, branch, close, run);
    });
    if (!committed.Ok() && outcome.Ok()) return committed;
    return outcome;
  } catch (const std::exception& e) {
    log.Write(kCiiFailure, std::string("conversion stage: ") + e.what());
    return Outcome::Failure(kResultFailure, std::string("conversion stage: ") + e.what());
  }
}

}  // namespace edi::run
