// Message boxes, the save dialog and the program end, answerable by tests.
#include "ui/Dialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace edi::ui {
namespace {

MessageAnswerer& CurrentMessageAnswerer() {
  static MessageAnswerer answerer;
  return answerer;
}

SaveFileAnswerer& CurrentSaveFileAnswerer() {
  static SaveFileAnswerer answerer;
  return answerer;
}

ProgramEnder& CurrentProgramEnder() {
  static ProgramEnder ender;
  return ender;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

MessageAnswer ShowRealMessageBox(const MessageRequest& request) {
  QMessageBox box;
  box.setWindowTitle(Q(request.caption));
  box.setText(Q(request.text));
  box.setTextFormat(Qt::PlainText);
  box.setIcon(request.icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
  if (request.buttons == MessageButtons::YesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return MessageAnswer::Ok;
}

std::optional<std::string> ShowRealSaveDialog(const SaveFileRequest& request) {
  QFileDialog dialog(nullptr);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("全てのﾌｧｲﾙ(*.*)"));
  // The label reads "*.*" as the platform writes it, but names without a dot are files too: the
  // dialog's list shows every file.
  auto showEveryFile = [&dialog] {
    if (auto* model = dialog.findChild<QFileSystemModel*>()) model->setNameFilters({"*"});
  };
  showEveryFile();
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, showEveryFile);
  if (!request.folder.empty()) dialog.setDirectory(Q(request.folder));
  dialog.selectFile(Q(request.proposedName));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front().toStdString();
}

}  // namespace

MessageAnswerer SetMessageAnswerer(MessageAnswerer answerer) {
  std::swap(CurrentMessageAnswerer(), answerer);
  return answerer;
}

SaveFileAnswerer SetSaveFileAnswerer(SaveFileAnswerer answerer) {
  std::swap(CurrentSaveFileAnswerer(), answerer);
  return answerer;
}

ProgramEnder SetProgramEnder(ProgramEnder ender) {
  std::swap(CurrentProgramEnder(), ender);
  return ender;
}

MessageAnswer Ask(const MessageRequest& request) {
  if (const auto& answerer = CurrentMessageAnswerer()) return answerer(request);
  return ShowRealMessageBox(request);
}

void Tell(const std::string& text) { Ask(MessageRequest{.text = text}); }

bool AskYesNoWarning(const std::string& text) {
  return Ask(MessageRequest{.text = text,
                            .buttons = MessageButtons::YesNo,
                            .icon = MessageIcon::Warning}) == MessageAnswer::Yes;
}

std::optional<std::string> AskSaveFile(const SaveFileRequest& request) {
  if (const auto& answerer = CurrentSaveFileAnswerer()) return answerer(request);
  return ShowRealSaveDialog(request);
}

void EndProgram(int exitCode) {
  if (const auto& ender = CurrentProgramEnder()) {
    ender(exitCode);
    return;
  }
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

void FailAndEnd(const std::string& message) {
  Tell(message);
  EndProgram(1);
}

}  // namespace edi::ui
