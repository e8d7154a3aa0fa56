#pragma once
// What a run asks of the operator, on the desktop screens.
#include <memory>

#include "app/OperatorInterface.h"

namespace edi::ui {

class MainForm;
class MailForm;
class ProgressForm;

class QtOperator : public app::OperatorInterface {
 public:
  // mainForm may be null until the main screen exists (messages and dialogs work without it).
  explicit QtOperator(MainForm* mainForm = nullptr);
  ~QtOperator() override;

  void SetMainForm(MainForm* mainForm) { mainForm_ = mainForm; }

  void ShowProgress() override;
  void HideProgress() override;
  void ProcessEvents() override;
  void WhileOutsideProgramRuns() override;
  void SetBusyPointer(bool busy) override;
  void RowChanged(int row) override;
  void ShowMailForm() override;
  void AddMailLine(const std::string& line) override;
  void CloseMailForm() override;
  std::optional<std::string> AskSaveFileName(const std::string& folder,
                                             const std::string& proposedName) override;
  void ShowMessage(const std::string& text) override;

  ProgressForm* Progress() const { return progress_.get(); }
  MailForm* Mail() const { return mail_.get(); }

 private:
  MainForm* mainForm_;
  std::unique_ptr<ProgressForm> progress_;  // created on first use
  std::unique_ptr<MailForm> mail_;          // exists while a mail transfer runs
  int busyDepth_ = 0;
};

}  // namespace edi::ui
