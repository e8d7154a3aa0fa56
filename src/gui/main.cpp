// edi-send: the desktop program. The command line is the operator code.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/StandardError.h"
#include "ui/DesktopStartup.h"
#include "ui/Dialogs.h"
#include "ui/MainForm.h"
#include "ui/QtTranslations.h"

#ifndef EDI_VERSION
#define EDI_VERSION "0"
#endif

namespace {

// EDI_SEND_AUTORUN=1 (demonstrations and the screenshot): once the window shows, every row is
// ticked and the run button pressed; with EDI_SEND_SCREENSHOT=<file.png> the window is then saved
// as a picture and the program ends.
// Unattended, nobody answers: the save dialog takes the proposed file in the proposed folder (its
// caption and the file are written to the standard error output) and message boxes are written to
// the standard error output.
void ScheduleAutoRun(edi::ui::DesktopProgram& program) {
  const char* autorun = std::getenv("EDI_SEND_AUTORUN");
  if (!autorun || std::string(autorun) != "1") return;
  edi::ui::SetSaveFileAnswerer([](const edi::ui::SaveFileRequest& r) -> std::optional<std::string> {
    const std::string chosen = r.folder.empty() ? r.proposedName : r.folder + "/" + r.proposedName;
    // The dialog's own caption, as Qt's texts give it in the program's language.
    std::fprintf(stderr, "edi-send: %s: %s\n",
                 QCoreApplication::translate("QFileDialog", "Save As").toUtf8().constData(), chosen.c_str());
    return chosen;
  });
  edi::ui::SetMessageAnswerer([](const edi::ui::MessageRequest& r) {
    edi::platform::WriteStandardError(edi::platform::Severity::kError, "edi-send: " + r.text);
    return r.buttons == edi::ui::MessageButtons::YesNo ? edi::ui::MessageAnswer::No : edi::ui::MessageAnswer::Ok;
  });
  QTimer::singleShot(300, program.mainForm.get(), [&program] {
    for (auto& entry : program.mainForm->Rows().entries) entry.selected = true;
    for (int row = 0; row < static_cast<int>(program.mainForm->Rows().entries.size()); ++row) {
      program.mainForm->ShowRow(row);
    }
    program.mainForm->RunButton()->click();
    const char* shot = std::getenv("EDI_SEND_SCREENSHOT");
    if (!shot || !*shot) return;
    QTimer::singleShot(300, program.mainForm.get(), [&program, path = std::string(shot)] {
      const bool saved = program.mainForm->grab().save(QString::fromStdString(path), "PNG");
      edi::ui::EndProgram(saved ? 0 : 1);
    });
  });
}

// --help and --version are answered without a window; any other command line is the operator code.
bool AnswersWithoutWindow(const std::vector<std::string>& arguments, int& status) {
  if (arguments.size() != 1) return false;
  if (arguments[0] == "--version") {
    std::printf("edi-send %s\n", EDI_VERSION);
  } else if (arguments[0] == "--help") {
    std::printf(
        "usage: edi-send [OPERATOR CODE]\n"
        "       edi-send --help | --version\n\n"
        "The desktop program: the main screen lists the centers of the company database; tick them\n"
        "and press 処理実行(&S) to run extraction, conversion and sending. The whole command line,\n"
        "trimmed, is the operator code (with [K407365] SIGNON=1 the sign-on screen asks for it).\n\n"
        "exit status:\n"
        "  0  the operator ended the program\n"
        "  1  start-up failed (the message shown: 接続エラー, INIﾌｧｲﾙ読込エラー, ...), or no display\n"
        "     could be opened\n\n"
        "settings: EDI.ini in $EDI_BASE, else two folders above the program when it is there,\n"
        "else $XDG_CONFIG_HOME/edi, else /etc/edi (edi check-config shows which).\n");
  } else {
    return false;
  }
  status = 0;
  return true;
}

// While the application starts: the toolkit's words about the display are kept, and its fatal end
// when no display can be opened (no $DISPLAY, a display that does not answer, no platform plugin)
// becomes our own message and exit status 1 instead of an abort.
std::string gDisplayWords;
QtMessageHandler gToolkitHandler = nullptr;

void WhileStarting(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    if (gDisplayWords.empty()) gDisplayWords = message.toStdString();
    return;
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string where = display && *display ? std::string("$DISPLAY is ") + display : "$DISPLAY is not set";
  if (wayland && *wayland) where += std::string(", $WAYLAND_DISPLAY is ") + wayland;
  edi::platform::WriteStandardError(
      edi::platform::Severity::kError,
      "edi-send: no display to open the window on (" + where + (gDisplayWords.empty() ? "" : ": " + gDisplayWords) +
          "). Start it in a desktop session; edi run runs the centers without a display.");
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // The whole command line as given, before the toolkit takes its own options out of it.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (int status = 0; AnswersWithoutWindow(arguments, status)) return status;
  gToolkitHandler = qInstallMessageHandler(WhileStarting);
  QApplication app(argc, argv);
  qInstallMessageHandler(gToolkitHandler);
  edi::ui::InstallQtJapanese(app);
  QApplication::setApplicationName(QString::fromUtf8(edi::ui::kApplicationTitle));
  QApplication::setQuitOnLastWindowClosed(false);

  edi::ui::DesktopProgram program;
  if (!edi::ui::StartDesktop(program, arguments)) return 1;
  ScheduleAutoRun(program);
  return app.exec();
}
