// edi-send: the desktop program. The command line is the operator code.
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ui/DesktopStartup.h"
#include "ui/Dialogs.h"
#include "ui/MainForm.h"

namespace {

// EDI_SEND_AUTORUN=1 (demonstrations and the screenshot): once the window shows, every row is
// ticked and the run button pressed; with EDI_SEND_SCREENSHOT=<file.png> the window is then saved
// as a picture and the program ends.
// Unattended, nobody answers: the save dialog takes the proposed file in the proposed folder and
// message boxes are written to the standard error output.
void ScheduleAutoRun(edi::ui::DesktopProgram& program) {
  const char* autorun = std::getenv("EDI_SEND_AUTORUN");
  if (!autorun || std::string(autorun) != "1") return;
  edi::ui::SetSaveFileAnswerer([](const edi::ui::SaveFileRequest& r) -> std::optional<std::string> {
    return r.folder.empty() ? r.proposedName : r.folder + "/" + r.proposedName;
  });
  edi::ui::SetMessageAnswerer([](const edi::ui::MessageRequest& r) {
    std::fprintf(stderr, "edi-send: %s\n", r.text.c_str());
    return r.buttons == edi::ui::MessageButtons::YesNo ? edi::ui::MessageAnswer::No : edi::ui::MessageAnswer::Ok;
  });
  QTimer::singleShot(300, program.mainForm.get(), [&program] {
    for (auto& entry : program.mainForm->Rows().Entries) entry.Selected = -1;
    for (int row = 0; row < static_cast<int>(program.mainForm->Rows().Entries.size()); ++row) {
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

}  // namespace

int main(int argc, char** argv) {
  // The whole command line as given, before the toolkit takes its own options out of it.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(edi::ui::kApplicationTitle));
  QApplication::setQuitOnLastWindowClosed(false);

  edi::ui::DesktopProgram program;
  if (!edi::ui::StartDesktop(program, arguments)) return 1;
  ScheduleAutoRun(program);
  return app.exec();
}
