// The window that lists the stages of a mail transfer.
#include "ui/MailForm.h"

#include <QLabel>
#include <QListWidget>

#include "ui/ScreenStyle.h"
#include "ui/Twips.h"

namespace edi::ui {

// Shows a separate window with a fixed headline over a list of text lines. The caller empties the
// list with Clear and adds to it with AddLine; the list takes no keyboard focus, so it is only for
// reading.
MailForm::MailForm(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("MailForm"));
  setWindowTitle(QStringLiteral("メール送受信"));
  resize(TwipsSize(4470, 2085));

  auto* label = new QLabel(QStringLiteral("メール送受信中・・・"), this);
  label->setObjectName(QStringLiteral("Label1"));
  label->setFont(DesignFont(kPGothic, 20.25));
  label->setGeometry(TwipsRect(90, 120, 4305, 495));

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("Lst_Hyoji"));
  list_->setFont(DesignFont(kGothic, 9));
  list_->setGeometry(TwipsRect(60, 690, 4365, 1320));
  list_->setFocusPolicy(Qt::NoFocus);
}

void MailForm::Clear() { list_->clear(); }

void MailForm::AddLine(const QString& line) {
  list_->addItem(line);
  // Keeps the newest line in view once the list is longer than its box.
  list_->scrollToBottom();
}

}  // namespace edi::ui
