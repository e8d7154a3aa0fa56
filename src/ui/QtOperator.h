#pragma once
// What a run asks of the operator, on the desktop screens.
#include <QPointer>

#include "app/OperatorInterface.h"
#include "ui/MailForm.h"
#include "ui/ProgressForm.h"

namespace edi::ui {

class MainForm;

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
  void ShowRunning(const std::string& centerCode, const std::string& centerName, const std::string& stageText) override;
  void SetBusyPointer(bool busy) override;
  void RowChanged(int row) override;
  void ShowMailForm() override;
  void AddMailLine(const std::string& line) override;
  void CloseMailForm() override;
  std::optional<std::string> AskSaveFileName(const std::string& folder, const std::string& proposedName) override;
  void ShowMessage(const std::string& text) override;

  ProgressForm* Progress() const { return progress_; }
  MailForm* Mail() const { return mail_; }

 private:
  void KeepKeyboardOnMainScreen();

  MainForm* mainForm_;
  // Windows of the main screen (which deletes them with itself) or, without one, of their own.
  QPointer<ProgressForm> progress_;  // created on first use
  QPointer<MailForm> mail_;          // exists while a mail transfer runs
  int busyDepth_ = 0;
};

}  // namespace edi::ui
