#pragma once
// Send method "W": the run's converted file copied to a place the operator chooses.
#include <string>

#include "app/AppState.h"
#include "base/ResultCode.h"

namespace edi::run {

struct FileRouteRequest {
  std::string centerCode;
  double serial = 0;
  std::string direction;   // "S"
  std::string dataFormat;  // 送受信データ形式
  std::string path;        // QTX送信ファイルパス: folder and proposed name of the save dialog
  std::string programId;   // the calling program
  ResultCode result;       // out: "0000" or "9999"
};

// Whether the operator is asked for the destination.
enum class SaveChoice {
  ByProgramId,           // callers "K406365" and "K405365" use the path; others ask
  UsePathWithoutAsking,  // unattended runs: the path, always
};

// "CII" for C/c/Ｃ/ｃ, "XML" for X/x/Ｘ/ｘ (blanks around ignored), else "Err".
std::string FormatExtension(const std::string& dataFormat);

// Copies OutFolder + serial8 + "_SND_" + padded center + "." + extension to the destination,
// replacing a file there. Asking goes through state.Ui; a cancel asks again with an empty name.
// Returns 0 on success, 9 on failure; request.result becomes "0000" or "9999".
int FileRoute(app::AppState& state, FileRouteRequest& request, SaveChoice choice = SaveChoice::ByProgramId);

}  // namespace edi::run
