// Start-up of the desktop program in its fixed order.
#include "ui/DesktopStartup.h"

#include <QString>

#include "app/Startup.h"
#include "base/Text.h"
#include "platform/StandardError.h"
#include "run/CenterList.h"
#include "ui/Dialogs.h"
#include "ui/ResponsiveConnection.h"
#include "ui/ScreenStyle.h"
#include "ui/SignOnForm.h"

namespace edi::ui {
namespace {}  // namespace

std::string OperatorCodeFromArguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += arguments[i];
  }
  return TrimBlanks(joined);
}

bool StartDesktop(DesktopProgram& program, const std::vector<std::string>& arguments) {
  app::AppState& state = program.state;
  InstallFontSubstitutions();

  // 1. The main screen, not shown yet.
  program.mainForm = std::make_unique<MainForm>(state);
  program.ui = std::make_unique<QtOperator>(program.mainForm.get());
  state.ui = program.ui.get();
  // 2.
  state.programId = "K406375";
  // 3. and 4.1: settings, computer name, database, display, run-mode, folder and colour settings.
  if (const std::optional<app::StartupFailure> failure = app::ConfigureAndConnect(state)) {
    // The box shows the message alone; the reason (the file, the key) goes to standard error.
    if (!failure->reason.empty())
      platform::WriteStandardError(platform::Severity::kError, "edi-send: " + failure->Text());
    FailAndEnd(failure->message);
    return false;
  }
  // From here on every screen goes on painting while the database keeps a statement waiting.
  state.db = std::make_unique<ResponsiveConnection>(std::move(state.db));
  // 4.2: the center list (its loader shows its own message) and the grid.
  if (!run::LoadCenterList(state.db.get(), *program.ui, program.mainForm->Rows()).Ok() ||
      !program.mainForm->FillGrid().Ok()) {
    EndProgram(1);
    return false;
  }
  // 4.3 to 4.6
  if (!ApplyScreenStyleOrEnd(program.mainForm.get(), state.config.display)) return false;
  program.mainForm->SetScreenIdAndDate(kMainScreenId, app::TodayText());
  program.mainForm->Rows().runBusy = false;

  const bool signOn = state.config.signOn;
  if (signOn) {
    SignOnForm signOnForm(state);
    if (!signOnForm.Prepare()) return false;
    signOnForm.exec();
    if (state.operatorStatus != "00") {
      EndProgram(0);
      return false;
    }
  }

  // 4.7
  FitToScreen(program.mainForm.get());
  CenterOnScreen(program.mainForm.get());
  program.mainForm->show();
  program.mainForm->activateWindow();
  program.mainForm->Grid()->setFocus(Qt::OtherFocusReason);

  // 4.8 and 4.9
  if (!signOn) {
    const std::string code = OperatorCodeFromArguments(arguments);
    if (!IsValidUtf8(code)) {
      FailAndEnd(kOperatorInputError);
      return false;
    }
    state.operatorStatus = "00";
    state.operatorCode = code;
  }
  program.mainForm->SetOperatorLabels(state.operatorCode, state.operatorName);
  return true;
}

}  // namespace edi::ui
