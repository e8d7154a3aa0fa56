#pragma once
// What the steps of a run ask of the operator. The desktop screens implement it with Qt; the
// command-line tool and the tests implement it without a display.
#include <optional>
#include <string>

namespace edi::app {

class OperatorInterface {
 public:
  virtual ~OperatorInterface() = default;

  // The small "処理中" window, captioned with the main window's caption.
  virtual void ShowProgress() = 0;
  virtual void HideProgress() = 0;
  // Lets pending window events run (only where a step says so).
  virtual void ProcessEvents() = 0;
  // Called again and again while an outside program runs: the screens keep painting and answer
  // the window system (the operator's input to the main screen stays blocked).
  virtual void WhileOutsideProgramRuns() = 0;
  // What runs now: the center and the grid text of its stage ("抽出中", "変換中", "送信中").
  virtual void ShowRunning(const std::string& centerCode, const std::string& centerName, const std::string& stageText) {
  }
  // Hourglass while a row runs.
  virtual void SetBusyPointer(bool busy) = 0;

  // A grid row's texts or colours changed (the values are in the center rows being run).
  virtual void RowChanged(int row) = 0;

  // The mail window with its list of stage lines.
  virtual void ShowMailForm() = 0;
  virtual void AddMailLine(const std::string& line) = 0;
  virtual void CloseMailForm() = 0;

  // The save dialog: initial folder and proposed file name; nullopt when the operator cancels.
  virtual std::optional<std::string> AskSaveFileName(const std::string& folder, const std::string& proposedName) = 0;

  // A modal message box with an OK button and no icon.
  virtual void ShowMessage(const std::string& text) = 0;
};

}  // namespace edi::app
