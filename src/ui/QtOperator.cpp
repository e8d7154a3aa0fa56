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

// Paints what changed, as the screens would at once, without letting the operator's keys, clicks
// or close requests in: those run only where a step lets events run (ProcessEvents).
void PaintNow() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

}  // namespace

QtOperator::QtOperator(MainForm* mainForm) : mainForm_(mainForm) {}

QtOperator::~QtOperator() {
  while (busyDepth_ > 0) SetBusyPointer(false);
}

void QtOperator::ShowProgress() {
  if (!progress_) progress_ = std::make_unique<ProgressForm>();
  progress_->ShowWithCaption(mainForm_ ? mainForm_->windowTitle() : QString::fromUtf8(kMainCaption));
  PaintNow();
}

void QtOperator::HideProgress() {
  if (progress_) progress_->hide();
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
  if (!mail_) mail_ = std::make_unique<MailForm>();
  mail_->Clear();
  mail_->show();
  PaintNow();
}

void QtOperator::AddMailLine(const std::string& line) {
  if (!mail_) return;
  mail_->AddLine(QString::fromStdString(line));
  PaintNow();
}

void QtOperator::CloseMailForm() { mail_.reset(); }

std::optional<std::string> QtOperator::AskSaveFileName(const std::string& folder,
                                                       const std::string& proposedName) {
  return AskSaveFile(SaveFileRequest{.folder = folder, .proposedName = proposedName});
}

void QtOperator::ShowMessage(const std::string& text) { Tell(text); }

}  // namespace edi::ui
