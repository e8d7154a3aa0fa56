// The input boxes and key handling shared by the sign-on screens.
#include "ui/OperatorInput.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "base/Text.h"
#include "db/DbConnection.h"
#include "signon/OperatorMaster.h"
#include "ui/Dialogs.h"
#include "ui/HeadingLabel.h"
#include "ui/ResponsiveConnection.h"
#include "ui/ScreenStyle.h"

namespace edi::ui {

// Gives the operator screens their text boxes, keeps track of which box is the focus box, and does
// the operator lookup and password check that the derived screens call. A derived screen creates
// its boxes and registers them with AddBox; from then on eventFilter sends their key presses to
// the screen's handlers and their key releases to AutoAdvance. Focus changes by click, Tab or
// MoveFocus end in MarkFocus, so focusBox_ and the colours change together. A failed check goes
// through FailWith, which moves the focus before it shows the message.
InputBox::InputBox(const char* name, int maxLength, bool password, QWidget* parent) : QLineEdit(parent) {
  setObjectName(QString::fromLatin1(name));
  setMaxLength(maxLength);
  Qt::InputMethodHints hints = Qt::ImhNoPredictiveText | Qt::ImhPreferLatin | Qt::ImhNoAutoUppercase;
  if (password) {
    setEchoMode(QLineEdit::Password);
    setStyle(DesignStyle());  // "*" for every character
    hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData;
  }
  setInputMethodHints(hints);
  // Set after setEchoMode, because QLineEdit changes this attribute and the hints itself when the
  // echo mode changes.
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setContextMenuPolicy(Qt::NoContextMenu);
}

// Builds a validator that accepts any run of characters outside the set: for , ' and " it is
// [^\,\'\"]*. The * also matches an empty text, so the box can still be cleared. The set must not
// be empty, since [^]* is not a valid pattern. The box owns the validator.
void InputBox::RefuseCharacters(const QString& characters) {
  const QString pattern = QStringLiteral("[^%1]*").arg(QRegularExpression::escape(characters));
  setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), this));
}

// A box holding nothing but blanks gives an empty string, so the checks treat it as not filled in.
std::string InputBox::Trimmed() const { return TrimBlanks(text().toStdString()); }

void InputBox::focusInEvent(QFocusEvent* event) {
  // The base class goes first: it may select the text itself on Tab, and the callback must have
  // the last word on the selection.
  QLineEdit::focusInEvent(event);
  if (onFocusIn) onFocusIn(this, event->reason());
}

// The three references are kept, not copied, so what they refer to must outlive the screen.
OperatorScreen::OperatorScreen(app::AppState& state, RememberedOperator& remembered, signon::SignOnThrottle& throttle,
                               QWidget* parent)
    : QDialog(parent), state_(state), remembered_(remembered), throttle_(throttle) {
  setWindowTitle(QString::fromUtf8(kOperatorCaption));
  setFont(DesignFont(kPGothic, 9));
}

void OperatorScreen::AddBox(InputBox* box) {
  boxes_.push_back(box);
  box->installEventFilter(this);
  box->onFocusIn = [this](InputBox* b, Qt::FocusReason reason) {
    // The focus box coming back with its window keeps its caret and selection as they were.
    const bool windowReturns = reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
    // A box other than the focus box is marked whatever the reason, so focusBox_ cannot fall
    // behind the real focus.
    if (b != focusBox_ || !windowReturns) MarkFocus(b);
  };
}

QLabel* OperatorScreen::AddLabel(const char* name, const QString& text, QRect geometry, bool heading) {
  QLabel* label = heading ? new HeadingLabel(text, this, Qt::AlignVCenter) : new QLabel(text, this);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  if (!heading) label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

bool OperatorScreen::StyleScreen() {
  if (!ApplyScreenStyleOrEnd(this, state_.config.display, LabelNames::SignOn)) return false;
  // Painted after the general style, so that the focus colour is what remains on the focus box.
  // Before any box has been marked there is nothing to paint.
  return !focusBox_ || PaintFocusColour(focusBox_, state_.config.display);
}

void OperatorScreen::MarkFocus(InputBox* box) {
  if (focusBox_ && focusBox_ != box) {
    FocusLeft(focusBox_, state_.config.display);
    // Drops the selection of the box being left, so that only the new focus box shows one.
    focusBox_->deselect();
  }
  focusBox_ = box;
  FocusEntered(box, state_.config.display);
}

// Marks first, because an inactive window gets no focus event yet. When the window becomes active
// again the event carries a window reason for a box that is already marked, and the callback from
// AddBox leaves its selection alone.
void OperatorScreen::MoveFocus(InputBox* box) {
  MarkFocus(box);
  box->setFocus(Qt::OtherFocusReason);
}

void OperatorScreen::Fail() {
  // Uses focusBox_ rather than the box that was checked, since FailWith may have sent the focus to
  // a different one.
  if (focusBox_) focusBox_->selectAll();
}

void OperatorScreen::FailWith(const std::string& text, InputBox* focusAfter) {
  MoveFocus(focusAfter);
  Tell(text, this);
}

bool OperatorScreen::CheckPasswordOf(const std::string& code, const std::string& stored, InputBox* box,
                                     bool emptyMatchesEmpty) {
  const std::chrono::milliseconds wait = throttle_.TimeLeft(code);
  if (wait.count() > 0) {
    // Rounds up, so the message does not show 0 while time is left: 1 ms gives 1000 / 1000 = 1,
    // 1001 ms gives 2000 / 1000 = 2, and exactly 2000 ms stays 2.
    const long long seconds = (wait.count() + 999) / 1000;
    FailWith(QString::fromUtf8(kWaitAfterWrongPasswords).arg(seconds).toStdString(), box);
    return false;
  }
  std::string entered = box->Trimmed();
  // An empty entry never reaches PasswordMatches: it counts as right only if the caller allows it
  // and the stored password is empty too.
  const bool ok = entered.empty() ? emptyMatchesEmpty && stored.empty() : signon::PasswordMatches(stored, entered);
  // Wiped before the result is looked at, so that both outcomes leave no readable copy here.
  signon::Wipe(entered);
  if (ok) {
    throttle_.Succeeded(code);
  } else {
    throttle_.Failed(code);
    FailWith(kWrongPassword, box);
  }
  return ok;
}

bool OperatorScreen::LookUpOperator(InputBox* codeBox) {
  const std::string code = codeBox->Trimmed();
  if (code.empty()) {
    FailWith(kNoOperatorCode, codeBox);
    return false;
  }
  std::optional<signon::OperatorRecord> found;
  try {
    if (state_.db) found = signon::LookupOperator(*state_.db, code);
  } catch (const std::exception& e) {
    // Not "no such code": the database did not answer (busy past its wait) or failed.
    FailWith(DatabaseFailureText(kOperatorNotLookedUp, e), codeBox);
    return false;
  }
  if (!found) {
    FailWith(kUnknownOperator, codeBox);
    return false;
  }
  // Reached only with a record in hand: after a failed lookup the name label and remembered_ still
  // hold the previous operator.
  operatorNameLabel_->setText(QString::fromStdString(found->name));
  remembered_.code = found->code;
  remembered_.name = found->name;
  remembered_.storedPassword = std::move(found->storedPassword);
  return true;
}

bool OperatorScreen::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<InputBox*>(watched);
  if (!box || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) {
    return QDialog::eventFilter(watched, event);
  }
  auto* key = static_cast<QKeyEvent*>(event);
  if (event->type() == QEvent::KeyPress) {
    // Noted before the handlers run, because they can move the focus and the release then arrives
    // in another box.
    pressedIn_[key->key()] = box;
    switch (key->key()) {
      case Qt::Key_Return:
      // Returning true keeps the key from the line edit and from QDialog, which would otherwise
      // act on Enter and Esc itself.
      case Qt::Key_Enter: OnEnter(box); return true;
      case Qt::Key_Escape: OnEscape(); return true;
      case Qt::Key_Up: OnUpDown(box, true); return true;
      case Qt::Key_Down: OnUpDown(box, false); return true;
      case Qt::Key_F5: OnF5(); return true;
      default: return false;
    }
  }
  // Only a key pressed in this box counts: the release of Tab that brought the focus here, or of a
  // key that closed a message box, is not typing into it.
  const auto pressed = pressedIn_.find(key->key());
  const bool pressedHere = pressed != pressedIn_.end() && pressed->second == box;
  // pressedHere is worked out before this, as erasing invalidates the iterator. The release events
  // of an auto-repeating key keep the entry, because the key is still down.
  if (pressed != pressedIn_.end() && !key->isAutoRepeat()) pressedIn_.erase(pressed);
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return false;
    default:
      // Done on release because the press has by then put its character into the text.
      if (pressedHere) AutoAdvance(box);
      return false;
  }
}

// Acts as if Enter had been pressed once the box is full and the caret shows that typing has
// reached the end. With a maximum of 7, six characters do nothing; seven with the caret after the
// last one, with only the last one selected, or with all selected run the check. A caret in the
// middle means the text is being corrected, so the focus stays.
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
    Fail();
    return;
  }
  if (InputBox* next = NextAfterAutoAdvance(box)) MoveFocus(next);
}

}  // namespace edi::ui
