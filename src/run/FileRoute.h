#pragma once
// Send method "W": the run's converted file copied to a place the operator chooses.
#include <string>

#include "app/OperatorInterface.h"
#include "app/RunContext.h"
#include "base/Outcome.h"

namespace edi::run {

struct FileRouteRequest {
  std::string direction;   // "S"
  std::string dataFormat;  // 送受信データ形式
  std::string path;        // QTX送信ファイルパス: folder and proposed name of the save dialog
};

// Whether the operator is asked for the destination.
enum class SaveChoice {
  ByProgramId,           // callers "K406365" and "K405365" use the path; others ask
  UsePathWithoutAsking,  // unattended runs: the path, always
};

// "CII" for C/c/Ｃ/ｃ, "XML" for X/x/Ｘ/ｘ (blanks around ignored), else "Err".
std::string FormatExtension(const std::string& dataFormat);

// Copies the run's file of the out folder with the format's extension to the destination,
// replacing a file there (written beside it and renamed when whole; a destination that is the
// run's file itself is refused). Whether to ask goes by the run's program ID; asking goes through ui.
// The outcome is "0000", "5101" when the operator cancelled the dialog (nothing is written), or
// "9999" with the reason.
Outcome FileRoute(const app::RunContext& run, const FileRouteRequest& request, app::OperatorInterface& ui,
                  SaveChoice choice = SaveChoice::ByProgramId);

}  // namespace edi::run
