#pragma once
// An operator interface that hands every call on to another one: the base of the interfaces that
// change only a few of the answers (a send's attempts that hold their boxes back, a resend from
// the history window whose boxes belong to that window).
#include <optional>
#include <string>

#include "app/OperatorInterface.h"

namespace edi::app {

class ForwardingOperator : public OperatorInterface {
 public:
  explicit ForwardingOperator(OperatorInterface& next) : next_(next) {}

  void ShowProgress() override { next_.ShowProgress(); }
  void HideProgress() override { next_.HideProgress(); }
  void ProcessEvents() override { next_.ProcessEvents(); }
  void WhileOutsideProgramRuns() override { next_.WhileOutsideProgramRuns(); }
  void ShowRunning(const std::string& centerCode, const std::string& centerName,
                   const std::string& stageText) override {
    next_.ShowRunning(centerCode, centerName, stageText);
  }
  void SetBusyPointer(bool busy) override { next_.SetBusyPointer(busy); }
  void RowChanged(int row) override { next_.RowChanged(row); }
  void ShowMailForm() override { next_.ShowMailForm(); }
  void AddMailLine(const std::string& line) override { next_.AddMailLine(line); }
  void CloseMailForm() override { next_.CloseMailForm(); }
  std::optional<std::string> AskSaveFileName(const std::string& folder, const std::string& proposedName) override {
    return next_.AskSaveFileName(folder, proposedName);
  }
  void ShowMessage(const std::string& text) override { next_.ShowMessage(text); }

 protected:
  OperatorInterface& Next() { return next_; }

 private:
  OperatorInterface& next_;
};

}  // namespace edi::app
