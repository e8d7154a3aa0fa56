// Message boxes, the save dialog and the program end, answerable by tests.
#include "ui/Dialogs.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace edi::ui {
namespace {

// The function-local static is built on first use, and an empty function means that the real box
// is shown. Returning a reference lets SetMessageAnswerer swap the stored function in place.
MessageAnswerer& CurrentMessageAnswerer() {
  static MessageAnswerer answerer;
  return answerer;
}

SaveFileAnswerer& CurrentSaveFileAnswerer() {
  static SaveFileAnswerer answerer;
  return answerer;
}

OpenFileAnswerer& CurrentOpenFileAnswerer() {
  static OpenFileAnswerer answerer;
  return answerer;
}

ProgramEnder& CurrentProgramEnder() {
  static ProgramEnder ender;
  return ender;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Once a box has closed, its screen is the active window again, so that the keys typed next
// reach it (and not whichever window the window manager would choose).
void ReturnTo(QWidget* screen) {
  // A screen that is null or hidden is left alone, as at start-up when a box may appear before any
  // screen is shown.
  if (screen && screen->isVisible()) screen->activateWindow();
}

// On X11 the screen gets the keyboard in the same moment as its box goes. Left to the window
// manager, the keys typed meanwhile would go to the window under the pointer, or to none, until it
// has chosen the next window.
void HandKeyboardTo(QWidget* screen) {
  if (!screen || !screen->isVisible() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  // With XCB_INPUT_FOCUS_PARENT the focus falls back to the parent window if the screen later
  // becomes unviewable. The request only sits in the xcb buffer until it is flushed, so without
  // the flush the handover could come too late.
  xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(screen->winId()), XCB_CURRENT_TIME);
  xcb_flush(connection);
}

// A message box that gives the keyboard back to its screen as it goes.
class ScreenMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  void setVisible(bool visible) override {
    // The handover must come before the base class hides the box, while isVisible() still tells a
    // real closing from a hide of a box that was never shown. A box without a parent has no screen
    // to give the keyboard to.
    if (!visible && isVisible() && parentWidget()) HandKeyboardTo(parentWidget()->window());
    QMessageBox::setVisible(visible);
  }
};

// The inner scope destroys the box before ReturnTo activates the screen. The answer starts as Ok
// and is changed only for a Yes/No question.
MessageAnswer ShowRealMessageBox(const MessageRequest& request) {
  QWidget* screen = OwningScreen(request.parent);
  MessageAnswer answer = MessageAnswer::Ok;
  {
    ScreenMessageBox box(screen);
    box.setWindowTitle(Q(request.caption));
    box.setText(Q(request.text));
    // Plain text keeps Qt from reading a message that contains something like "<b>" as markup.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(request.icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    if (request.buttons == MessageButtons::YesNo) {
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      // Any default other than Yes selects No, including the Ok that a request carries when its
      // caller sets none.
      box.setDefaultButton(request.defaultAnswer == MessageAnswer::Yes ? QMessageBox::Yes : QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      // Esc counts as No through the escape button, so only a press of Yes gives Yes.
      answer = box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
    } else {
      box.setStandardButtons(QMessageBox::Ok);
      box.exec();
    }
  }
  ReturnTo(screen);
  return answer;
}

// Being a function of its own, it destroys the dialog on each return path before
// ShowRealSaveDialog gives the screen back its activation.
std::optional<std::string> RunSaveDialog(const SaveFileRequest& request, QWidget* screen) {
  QFileDialog dialog(screen);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("全てのﾌｧｲﾙ(*.*)"));
  // The label reads "*.*" as the platform writes it, but names without a dot are files too: the
  // dialog's list shows every file.
  auto showEveryFile = [&dialog] {
    // The model is a child of Qt's own dialog, which is why the native one is switched off above.
    // Selecting a filter sets the model's name filters again, so this runs once now and again
    // after each selection.
    if (auto* model = dialog.findChild<QFileSystemModel*>()) model->setNameFilters({"*"});
  };
  showEveryFile();
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, showEveryFile);
  if (!request.folder.empty()) dialog.setDirectory(Q(request.folder));
  // The name is selected after the folder is set, so that a bare file name is taken relative to
  // that folder.
  dialog.selectFile(Q(request.proposedName));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front().toStdString();
}

std::optional<std::string> ShowRealOpenDialog(const OpenFileRequest& request) {
  QWidget* screen = OwningScreen(request.parent);
  std::optional<std::string> chosen;
  {
    QFileDialog dialog(screen);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("CIIﾌｧｲﾙ(*.CII *.cii)"), QStringLiteral("全てのﾌｧｲﾙ(*)")});
    if (!request.folder.empty()) dialog.setDirectory(Q(request.folder));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen = dialog.selectedFiles().front().toStdString();
    }
  }
  ReturnTo(screen);
  return chosen;
}

std::optional<std::string> ShowRealSaveDialog(const SaveFileRequest& request) {
  QWidget* screen = OwningScreen(request.parent);
  std::optional<std::string> chosen = RunSaveDialog(request, screen);
  ReturnTo(screen);
  return chosen;
}

}  // namespace

// An open modal window comes before the active window, so a box raised from a dialog stays above
// that dialog.
QWidget* OwningScreen(QWidget* given) {
  if (given) return given->window();
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

// After the swap the parameter holds the previous answerer, which the caller can pass back later
// to restore it.
MessageAnswerer SetMessageAnswerer(MessageAnswerer answerer) {
  std::swap(CurrentMessageAnswerer(), answerer);
  return answerer;
}

SaveFileAnswerer SetSaveFileAnswerer(SaveFileAnswerer answerer) {
  std::swap(CurrentSaveFileAnswerer(), answerer);
  return answerer;
}

OpenFileAnswerer SetOpenFileAnswerer(OpenFileAnswerer answerer) {
  std::swap(CurrentOpenFileAnswerer(), answerer);
  return answerer;
}

ProgramEnder SetProgramEnder(ProgramEnder ender) {
  std::swap(CurrentProgramEnder(), ender);
  return ender;
}

// The parent is resolved on a copy before the choice between answerer and real box, so a test's
// answerer sees the same owner that the real box would get.
MessageAnswer Ask(const MessageRequest& request) {
  MessageRequest owned = request;
  owned.parent = OwningScreen(request.parent);
  if (const auto& answerer = CurrentMessageAnswerer()) return answerer(owned);
  return ShowRealMessageBox(owned);
}

void Tell(const std::string& text, QWidget* parent) { Ask(MessageRequest{.text = text, .parent = parent}); }

// No is the default button, so Enter pressed by habit declines the question.
bool AskYesNoWarning(const std::string& text, QWidget* parent) {
  return Ask(MessageRequest{.text = text,
                            .buttons = MessageButtons::YesNo,
                            .icon = MessageIcon::Warning,
                            .defaultAnswer = MessageAnswer::No,
                            .parent = parent}) == MessageAnswer::Yes;
}

std::optional<std::string> AskSaveFile(const SaveFileRequest& request) {
  SaveFileRequest owned = request;
  owned.parent = OwningScreen(request.parent);
  if (const auto& answerer = CurrentSaveFileAnswerer()) return answerer(owned);
  return ShowRealSaveDialog(owned);
}

std::optional<std::string> AskOpenFile(const OpenFileRequest& request) {
  OpenFileRequest owned = request;
  owned.parent = OwningScreen(request.parent);
  if (const auto& answerer = CurrentOpenFileAnswerer()) return answerer(owned);
  return ShowRealOpenDialog(owned);
}

// With an ender set, control comes back to the caller. Otherwise _Exit runs no destructors or
// atexit handlers, and the stdio buffers are flushed first because it may not do so.
void EndProgram(int exitCode) {
  if (const auto& ender = CurrentProgramEnder()) {
    ender(exitCode);
    return;
  }
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

// No parent is given, so the box belongs to the active modal or active window, if there is one.
// Tell waits until the box is closed, and only then does the program end.
void FailAndEnd(const std::string& message) {
  Tell(message);
  EndProgram(1);
}

}  // namespace edi::ui
