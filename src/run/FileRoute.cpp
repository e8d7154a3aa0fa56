#include "run/FileRoute.h"

#include <filesystem>
#include <optional>

#include "app/RunFileNames.h"

namespace edi::run {

namespace fs = std::filesystem;

namespace {

std::string TrimBlanks(const std::string& text) {
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return text.substr(b, text.find_last_not_of(' ') - b + 1);
}

bool CopiedTo(const std::string& source, const std::string& destination) {
  std::error_code ec;
  if (destination.empty() || !fs::is_regular_file(source, ec)) return false;
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
  return !ec;
}

}  // namespace

std::string FormatExtension(const std::string& dataFormat) {
  const std::string letter = TrimBlanks(dataFormat);
  if (letter == "C" || letter == "c" || letter == "Ｃ" || letter == "ｃ") return "CII";
  if (letter == "X" || letter == "x" || letter == "Ｘ" || letter == "ｘ") return "XML";
  return "Err";
}

int FileRoute(app::AppState& state, FileRouteRequest& request, SaveChoice choice) {
  auto finish = [&](bool ok) {
    request.result = ok ? kResultOk : kResultFailure;
    return ok ? 0 : 9;
  };
  if (request.direction != "S") return finish(false);
  const std::string extension = FormatExtension(request.dataFormat);
  if (extension == "Err") return finish(false);

  const std::size_t slash = request.path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : request.path.substr(0, slash);
  const std::string proposed = slash == std::string::npos ? request.path : request.path.substr(slash + 1);

  std::string destination;
  if (choice == SaveChoice::UsePathWithoutAsking || request.programId == "K406365" ||
      request.programId == "K405365") {
    destination = request.path;
  } else {
    std::optional<std::string> chosen = state.Ui->AskSaveFileName(folder, proposed);
    while (!chosen) chosen = state.Ui->AskSaveFileName(folder, "");
    destination = *chosen;
  }

  const std::string source =
      state.OutFolder + app::OutgoingFileName(static_cast<std::int32_t>(request.serial),
                                                    request.centerCode, "." + extension);
  return finish(CopiedTo(source, destination));
}

}  // namespace edi::run
