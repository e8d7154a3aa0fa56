// The sign-on screen.
#include "ui/SignOnForm.h"

#include <QLabel>

#include "app/Startup.h"
#include "ui/Dialogs.h"
#include "ui/PasswordForm.h"
#include "ui/ScreenStyle.h"
#include "ui/Twips.h"

namespace edi::ui {

// Signs an operator on with a code box and a password box, driven by the key handlers it overrides
// from OperatorScreen. Enter checks the current box: a passed code moves the focus to the
// password, and a passed password runs Accept, which copies the remembered code and name into
// AppState. Esc and the close box both go through OnEscape, which empties them there instead.
// Either ending clears the typed and the stored password.
SignOnForm::SignOnForm(app::AppState& state, QWidget* parent)
    : OperatorScreen(state, rememberedStore_, throttleStore_, parent), throttleStore_(state.config.signOnFailures) {
  setObjectName(QStringLiteral("SignOnForm"));
  setFixedSize(TwipsSize(5400, 1800));

  // Created in the tab order of the design.
  operatorCodeBox_ = new InputBox("OPCD", 7, false, this);
  operatorCodeBox_->setGeometry(TwipsRect(2040, 600, 1080, 375));
  AddLabel("tit_KOUMOKU", QStringLiteral("オペレータコード"), TwipsRect(240, 600, 1800, 375), true)
      ->setProperty("index", 2);
  operatorNameLabel_ = AddLabel("lbl_OPNM", {}, TwipsRect(3120, 600, 2040, 375), false);
  passwordBox_ = new InputBox("PSWD", 10, true, this);
  passwordBox_->setGeometry(TwipsRect(2040, 1095, 1560, 375));
  AddLabel("tit_KOUMOKU", QStringLiteral("パスワード"), TwipsRect(240, 1095, 1800, 375), true)->setProperty("index", 6);
  programIdLabel_ = AddLabel("lbl_PGID", {}, TwipsRect(0, 0, 1560, 345), false);
  programIdLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  lblDate_ = AddLabel("lbl_DATE", {}, TwipsRect(3720, 0, 1680, 345), false);
  lblDate_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

  // Comma, apostrophe and double quotation mark are never part of a code or password.
  operatorCodeBox_->RefuseCharacters(QStringLiteral(",'\""));
  passwordBox_->RefuseCharacters(QStringLiteral(",'\""));
  setTabOrder(operatorCodeBox_, passwordBox_);
  AddBox(operatorCodeBox_);
  AddBox(passwordBox_);
  operatorCodeBox_->setFocus(Qt::OtherFocusReason);
}

SignOnForm::~SignOnForm() = default;

bool SignOnForm::Prepare() {
  if (!StyleScreen()) return false;
  lblDate_->setText(QString::fromStdString(app::TodayText()));
  CenterOnScreen(this);
  return true;
}

// The code is looked up again first, so a failed lookup returns before the remembered stored
// password is read.
bool SignOnForm::CheckPassword() {
  if (!LookUpOperator(operatorCodeBox_)) return false;  // the focus is in the code box
  return CheckPasswordOf(remembered_.code, remembered_.storedPassword.get(), passwordBox_, false);
}

// Any box other than the code box is taken as the password box, whose check includes the code.
bool SignOnForm::CheckField(InputBox* box) {
  if (box == operatorCodeBox_) return LookUpOperator(operatorCodeBox_);
  return CheckPassword();
}

void SignOnForm::OnEnter(InputBox* box) {
  if (!CheckField(box)) {
    Fail();
    return;
  }
  if (box == operatorCodeBox_) {
    MoveFocus(passwordBox_);
  } else {
    Accept();
  }
}

// With two boxes, up and down both lead to the other one, so the direction is ignored.
void SignOnForm::OnUpDown(InputBox* box, bool) { MoveFocus(box == operatorCodeBox_ ? passwordBox_ : operatorCodeBox_); }

InputBox* SignOnForm::NextAfterAutoAdvance(InputBox* box) { return box == operatorCodeBox_ ? passwordBox_ : nullptr; }

void SignOnForm::Accept() {
  state_.operatorStatus = "00";
  state_.operatorCode = remembered_.code;
  state_.operatorName = remembered_.name;
  passwordBox_->clear();
  remembered_.storedPassword.clear();
  QDialog::accept();
}

void SignOnForm::OnEscape() {
  state_.operatorStatus = "01";
  state_.operatorCode.clear();
  state_.operatorName.clear();
  passwordBox_->clear();
  remembered_.storedPassword.clear();
  // The qualified call is needed: this class's reject() calls OnEscape, so a plain reject() here
  // would recurse without end.
  QDialog::reject();
}

void SignOnForm::reject() { OnEscape(); }

void SignOnForm::OnF5() {
  if (!passwordForm_) {
    passwordForm_ = new PasswordForm(state_, remembered_, throttle_, this);
    passwordForm_->onClosed = [this](const QString& code) {
      operatorCodeBox_->setText(code);
      // onClosed is a member of the form being closed, so the form must outlive this call;
      // deleteLater leaves the deletion to the event loop.
      passwordForm_->deleteLater();
      // Null makes the next F5 build a new form.
      passwordForm_ = nullptr;
      activateWindow();  // the keyboard comes back to this screen's focus box
    };
    passwordForm_->onSaved = [this] { passwordBox_->clear(); };
  }
  // Both screens are restyled at each F5, and a refused value returns before the password form is
  // opened.
  if (!StyleScreen() || !passwordForm_->StyleScreen()) return;
  passwordForm_->Open(operatorCodeBox_->text(), passwordBox_->text());
}

}  // namespace edi::ui
