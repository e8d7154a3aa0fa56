#pragma once
// Start-up of the desktop program, from an empty AppState to the shown main screen.
#include <memory>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "ui/MainForm.h"
#include "ui/QtOperator.h"

namespace edi::ui {

inline const char* const kOperatorInputError = "オペレータ入力エラー";

struct DesktopProgram {
  app::AppState state;
  std::unique_ptr<QtOperator> ui;
  std::unique_ptr<MainForm> mainForm;
};

// Runs start-up in its fixed order: the main screen is created, the settings read and the
// database opened, the center list loaded into the grid, the screen styled and labelled and shown,
// and the operator taken from the command line (all arguments joined by single blanks, trimmed) or,
// when [K407365] SIGNON is 1, from the sign-on screen. A failure shows its one message and ends
// the program; false is returned then (only seen when the ending was replaced, in tests).
bool StartDesktop(DesktopProgram& program, const std::vector<std::string>& arguments);

// The operator code of the command line: the arguments joined by single blanks, trimmed of blanks.
std::string OperatorCodeFromArguments(const std::vector<std::string>& arguments);

}  // namespace edi::ui
