// The operator interface of the desktop screens.
#include "ui/QtOperator.h"

#include <QApplication>
#include <QCursor>

#include "ui/Dialogs.h"
#include "ui/MailForm.h"
#include "ui/MainForm.h"
#include "ui/ProgressForm.h"
#include "ui/ScreenStyle.h"

namespace edi::ui {
namespace {

// Paints what changed and answers the window system at once (a close request among it). The
// operator's keys and clicks on the main screen are dropped while a run goes on (MainForm).
void PaintNow() { QCoreApplication::processEvents(); }

}  // namespace

QtOperator::QtOperator(MainForm* mainForm) : mainForm_(mainForm) {}

QtOperator::~QtOperator() {
  while (busyDepth_ > 0) SetBusyPointer(false);
  delete progress_;
  delete mail_;
}

void QtOperator::ShowProgress() {
  if (!progress_) progress_ = new ProgressForm(mainForm_);
  progress_->ShowWithCaption(mainForm_ ? mainForm_->windowTitle() : QString::fromUtf8(kMainCaption));
  PaintNow();
  KeepKeyboardOnMainScreen();
}

void QtOperator::KeepKeyboardOnMainScreen() {
  // The progress window only informs; a system that gave it the keyboard anyway gives it back.
  if (mainForm_ && mainForm_->isVisible() && (!QApplication::activeWindow() || progress_->isActiveWindow())) {
    mainForm_->activateWindow();
  }
}

void QtOperator::HideProgress() {
  if (!progress_) return;
  KeepKeyboardOnMainScreen();
  progress_->hide();
  progress_->ClearRunning();
}

void QtOperator::ShowRunning(const std::string& centerCode, const std::string& centerName,
                             const std::string& stageText) {
  if (!progress_) return;
  progress_->ShowRunning(QString::fromStdString(centerCode + " " + centerName), QString::fromStdString(stageText));
  PaintNow();
}

void QtOperator::ProcessEvents() { QCoreApplication::processEvents(); }

void QtOperator::WhileOutsideProgramRuns() { PaintNow(); }

void QtOperator::SetBusyPointer(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ++busyDepth_;
  } else if (busyDepth_ > 0) {
    QApplication::restoreOverrideCursor();
    --busyDepth_;
  }
}

void QtOperator::RowChanged(int row) {
  if (!mainForm_) return;
  mainForm_->ShowRow(row);
  PaintNow();
}

void QtOperator::ShowMailForm() {
  if (!mail_) mail_ = new MailForm(mainForm_);
  mail_->Clear();
  mail_->show();
  PaintNow();
}

void QtOperator::AddMailLine(const std::string& line) {
  if (!mail_) return;
  mail_->AddLine(QString::fromStdString(line));
  PaintNow();
}

void QtOperator::CloseMailForm() { delete mail_; }

std::optional<std::string> QtOperator::AskSaveFileName(const std::string& folder, const std::string& proposedName) {
  return AskSaveFile(SaveFileRequest{.folder = folder, .proposedName = proposedName, .parent = mainForm_});
}

void QtOperator::ShowMessage(const std::string& text) { Tell(text, mainForm_); }

}  // namespace edi::ui
