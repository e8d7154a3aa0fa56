// Send method "W": the save dialog (or the configured path) and the copy.
#include "run/FileRoute.h"

#include <filesystem>
#include <optional>

#include "base/Text.h"
#include "platform/SafeFile.h"

namespace edi::run {

namespace fs = std::filesystem;

namespace {

// Empty when the copy was made, else why not. The copy is written beside the destination and
// takes its name only when whole: a partner's older file of that name stays as it was when the
// copy fails, and never is a piece of the new one found under the name.
std::string CopyTo(const std::string& source, const std::string& destination) {
  std::error_code ec;
  if (destination.empty()) return "no destination was given";
  if (!fs::exists(fs::symlink_status(source, ec))) return "the run's file " + source + " is not there";
  try {
    platform::CopyFile(source, platform::Links::kRefuse, destination);
  } catch (const platform::FileError& e) {
    return "cannot copy " + source + " to " + destination + ": " + e.what();
  }
  return {};
}

}  // namespace

std::string FormatExtension(const std::string& dataFormat) {
  const std::string letter = TrimBlanks(dataFormat);
  if (letter == "C" || letter == "c" || letter == "Ｃ" || letter == "ｃ") return "CII";
  if (letter == "X" || letter == "x" || letter == "Ｘ" || letter == "ｘ") return "XML";
  return "Err";
}

Outcome FileRoute(const app::RunContext& run, const FileRouteRequest& request, app::OperatorInterface& ui,
                  SaveChoice choice) {
  if (request.direction != "S") return Outcome::Failure(kResultFailure, "only sending is routed to a file");
  const std::string extension = FormatExtension(request.dataFormat);
  if (extension == "Err") {
    return Outcome::Failure(kResultFailure, "送受信データ形式 \"" + request.dataFormat + "\" names no file type");
  }

  const std::size_t slash = request.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : request.path.substr(0, slash);
  const std::string proposed = slash == std::string::npos ? request.path : request.path.substr(slash + 1);

  std::string destination;
  if (choice == SaveChoice::UsePathWithoutAsking || run.programId == "K406365" || run.programId == "K405365") {
    destination = request.path;
  } else {
    std::optional<std::string> chosen = ui.AskSaveFileName(folder, proposed);
    if (!chosen) {
      return Outcome::Failure(kSaveCancelled, "the operator cancelled the save dialog; nothing was written");
    }
    destination = *chosen;
  }

  const std::string failure = CopyTo(run.OutPath("." + extension), destination);
  return failure.empty() ? Outcome::Success() : Outcome::Failure(kResultFailure, failure);
}

}  // namespace edi::run
