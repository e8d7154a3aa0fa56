#pragma once
// The operator interface without a display, for the command-line tool: progress and mail lines
// and messages go to a stream, the save dialog is answered with a configured path.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/OperatorInterface.h"
#include "run/CenterList.h"

namespace edi::run {

class HeadlessOperator : public app::OperatorInterface {
 public:
  // rows gives the texts of the progress lines; out is where the lines go. With saveAnswer set,
  // the save dialog is answered with it; otherwise with the proposed file in the proposed folder.
  HeadlessOperator(const CenterRows& rows, std::FILE* out, std::optional<std::string> saveAnswer = std::nullopt);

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
  std::FILE* out_;
  std::optional<std::string> saveAnswer_;
  std::vector<std::string> printed_;  // last line printed per row
};

}  // namespace edi::run
