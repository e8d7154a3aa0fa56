// The input boxes and key handling shared by the sign-on screens.
#include "ui/OperatorInput.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "db/DbConnection.h"
#include "ui/Dialogs.h"
#include "signon/OperatorMaster.h"
#include "ui/ScreenStyle.h"

namespace edi::ui {
namespace {

// Leading and trailing blanks removed (other white space is kept, as the stored values keep it).
QString TrimBlanks(const QString& text) {
  qsizetype first = 0, last = text.size();
  while (first < last && text[first] == QLatin1Char(' ')) ++first;
  while (last > first && text[last - 1] == QLatin1Char(' ')) --last;
  return text.mid(first, last - first);
}

// Focus that leaves for a message box or comes back from one is not the operator moving.
bool MovesBetweenControls(const QFocusEvent* event) {
  return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

}  // namespace

InputBox::InputBox(const char* name, int maxLength, bool password, const app::DisplaySettings& display,
                   QWidget* parent)
    : QLineEdit(parent), display_(display) {
  setObjectName(QString::fromLatin1(name));
  setMaxLength(maxLength);
  Qt::InputMethodHints hints = Qt::ImhNoPredictiveText | Qt::ImhPreferLatin | Qt::ImhNoAutoUppercase;
  if (password) {
    setEchoMode(QLineEdit::Password);
    setStyle(DesignStyle());  // "*" for every character
    hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData;
  }
  setInputMethodHints(hints);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setContextMenuPolicy(Qt::NoContextMenu);
}

void InputBox::RefuseCharacters(const QString& characters) {
  const QString pattern = QStringLiteral("[^%1]*").arg(QRegularExpression::escape(characters));
  setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
}

std::string InputBox::Trimmed() const { return TrimBlanks(text()).toStdString(); }

void InputBox::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (MovesBetweenControls(event)) FocusEntered(this, display_);
}

void InputBox::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (MovesBetweenControls(event)) FocusLeft(this, display_);
}

OperatorScreen::OperatorScreen(app::AppState& state, RememberedOperator& remembered, QWidget* parent)
    : QDialog(parent), state_(state), remembered_(remembered) {
  setWindowTitle(QString::fromUtf8(kOperatorCaption));
  setFont(DesignFont(kPGothic, 9));
}

void OperatorScreen::AddBox(InputBox* box) {
  boxes_.push_back(box);
  box->installEventFilter(this);
}

QLabel* OperatorScreen::AddLabel(const char* name, const QString& text, QRect geometry, bool heading) {
  auto* label = new QLabel(text, this);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  if (heading) {
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setAlignment(Qt::AlignCenter);
  } else {
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return label;
}

bool OperatorScreen::LookUpOperator(InputBox* codeBox) {
  const std::string code = codeBox->Trimmed();
  if (code.empty()) {
    Tell(kNoOperatorCode);
    return false;
  }
  std::optional<signon::OperatorRecord> found;
  try {
    if (state_.Db) found = signon::LookupOperator(*state_.Db, code);
  } catch (const db::DbError&) {
    found.reset();
  }
  if (!found) {
    Tell(kUnknownOperator);
    return false;
  }
  lblOpnm_->setText(QString::fromStdString(found->name));
  remembered_.code = found->code;
  remembered_.name = found->name;
  remembered_.storedPassword = std::move(found->storedPassword);
  return true;
}

void OperatorScreen::Fail(InputBox* box) { box->selectAll(); }

bool OperatorScreen::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<InputBox*>(watched);
  if (!box || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) {
    return QDialog::eventFilter(watched, event);
  }
  auto* key = static_cast<QKeyEvent*>(event);
  if (event->type() == QEvent::KeyPress) {
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter: OnEnter(box); return true;
      case Qt::Key_Escape: OnEscape(); return true;
      case Qt::Key_Up: OnUpDown(box, true); return true;
      case Qt::Key_Down: OnUpDown(box, false); return true;
      case Qt::Key_F5: OnF5(); return true;
      default: return false;
    }
  }
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Shift:
    case Qt::Key_Control:
      return false;
    default:
      AutoAdvance(box);
      return false;
  }
}

void OperatorScreen::AutoAdvance(InputBox* box) {
  if (!box->isEnabled() || !box->hasFocus()) return;
  const int length = static_cast<int>(box->text().size());
  if (length == 0 || length < box->maxLength()) return;
  const int selected = static_cast<int>(box->selectedText().size());
  const bool caretAtEnd = !box->hasSelectedText() && box->cursorPosition() == length;
  const bool lastSelected = selected == 1 && box->selectionStart() == length - 1;
  const bool allSelected = selected == length && box->selectionStart() == 0;
  if (!caretAtEnd && !lastSelected && !allSelected) return;
  if (!CheckField(box)) {
    Fail(box);
    return;
  }
  if (InputBox* next = NextAfterAutoAdvance(box)) next->setFocus(Qt::TabFocusReason);
}

}  // namespace edi::ui
