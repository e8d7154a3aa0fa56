#pragma once
// The operator interface without a display, for the command-line tool: progress and mail lines
// and messages become lines with a severity, the save dialog is answered with a configured path.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/OperatorInterface.h"
#include "platform/StandardError.h"
#include "run/CenterList.h"

namespace edi::run {

// Where the operator's lines go, each with its severity.
using OperatorLines = std::function<void(platform::Severity, const std::string& line)>;

class HeadlessOperator : public app::OperatorInterface {
 public:
  // rows gives the texts of the progress lines; lines is where the lines go: messages as errors,
  // the mail window's lines as notices, and a row's state texts whenever they change when
  // rowProgress is set (on a terminal; a log would fill with them). With saveAnswer set, the
  // save dialog is answered with it; otherwise with the proposed file in the proposed folder.
  HeadlessOperator(const CenterRows& rows, OperatorLines lines, bool rowProgress,
                   std::optional<std::string> saveAnswer = std::nullopt);

  void ShowProgress() override;
  void HideProgress() override;
  void ProcessEvents() override;
  void WhileOutsideProgramRuns() override;
  void SetBusyPointer(bool busy) override;
  void RowChanged(int row) override;
  void ShowMailForm() override;
  void AddMailLine(const std::string& line) override;
  void CloseMailForm() override;
  std::optional<std::string> AskSaveFileName(const std::string& folder, const std::string& proposedName) override;
  void ShowMessage(const std::string& text) override;

 private:
  const CenterRows& rows_;
  OperatorLines lines_;
  bool rowProgress_;
  std::optional<std::string> saveAnswer_;
  std::vector<std::string> printed_;  // last line printed per row
};

}  // namespace edi::run
