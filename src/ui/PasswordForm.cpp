// The password change screen.
#include "ui/PasswordForm.h"

#include <QLabel>
#include <stdexcept>

#include "app/Settings.h"
#include "app/Startup.h"
#include "db/ConnectString.h"
#include "db/DbConnection.h"
#include "signon/OperatorMaster.h"
#include "ui/Dialogs.h"
#include "ui/ResponsiveConnection.h"
#include "ui/ScreenStyle.h"
#include "ui/Twips.h"

namespace edi::ui {

// Lets an operator replace the password: code, old password, new password and confirmation are
// checked one by one, then the new password is stored. The base class handles keys and focus and
// calls back into CheckField, which holds the rule for each box. Looking up the code fills
// remembered_, and the old password is compared with that record, so the code has to be checked
// first. Enter in the confirmation box starts Save, which repeats the checks in that order.
// Leaving the screen goes through done, which empties the password boxes and tells the owner
// through onClosed.
PasswordForm::PasswordForm(app::AppState& state, RememberedOperator& remembered, signon::SignOnThrottle& throttle,
                           QWidget* parent)
    : OperatorScreen(state, remembered, throttle, parent) {
  setObjectName(QStringLiteral("PasswordForm"));
  setFixedSize(TwipsSize(5400, 2790));

  // Created in the tab order of the design.
  operatorCodeBox_ = new InputBox("OPCD", 7, false, this);
  operatorCodeBox_->setGeometry(TwipsRect(2040, 600, 1080, 375));
  AddLabel("tit_KOUMOKU", QStringLiteral("オペレータコード"), TwipsRect(240, 600, 1800, 375), true);
  operatorNameLabel_ = AddLabel("lbl_OPNM", {}, TwipsRect(3120, 600, 2040, 375), false);
  passwordBox_ = new InputBox("PSWD", 10, true, this);
  passwordBox_->setGeometry(TwipsRect(2040, 1095, 1560, 375));
  AddLabel("tit_KOUMOKU", QStringLiteral("旧パスワード"), TwipsRect(240, 1095, 1800, 375), true);
  programIdLabel_ = AddLabel("lbl_PGID", {}, TwipsRect(0, 0, 1560, 345), false);
  // AddLabel has aligned the label to the left, so centring has to come after it.
  programIdLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  lblDate_ = AddLabel("lbl_DATE", {}, TwipsRect(3720, 0, 1680, 345), false);
  lblDate_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  newPasswordBox_ = new InputBox("NPSWD", 10, true, this);
  newPasswordBox_->setGeometry(TwipsRect(2040, 1590, 1560, 375));
  AddLabel("tit_KOUMOKU", QStringLiteral("新パスワード"), TwipsRect(240, 1590, 1800, 375), true);
  confirmationBox_ = new InputBox("KAKUNIN", 10, true, this);
  confirmationBox_->setGeometry(TwipsRect(2040, 2085, 1560, 375));
  AddLabel("tit_KOUMOKU", QStringLiteral("確認入力"), TwipsRect(240, 2085, 1800, 375), true);

  // A new password must be one that the sign-on screen lets the operator type.
  newPasswordBox_->RefuseCharacters(QStringLiteral(",'\""));
  confirmationBox_->RefuseCharacters(QStringLiteral(",'\""));

  setTabOrder(operatorCodeBox_, passwordBox_);
  setTabOrder(passwordBox_, newPasswordBox_);
  setTabOrder(newPasswordBox_, confirmationBox_);
  for (InputBox* box : {operatorCodeBox_, passwordBox_, newPasswordBox_, confirmationBox_}) AddBox(box);
}

// Shows the screen without waiting for it; the outcome is reported through onSaved and onClosed.
// Filling the boxes here runs no check, even if the code has its full 7 characters, because
// auto-advance reacts to key releases only.
void PasswordForm::Open(const QString& code, const QString& oldPassword) {
  programIdLabel_->setText(QString::fromUtf8(kPasswordScreenId));
  lblDate_->setText(QString::fromStdString(app::TodayText()));
  operatorCodeBox_->setText(code);
  passwordBox_->setText(oldPassword);
  newPasswordBox_->clear();
  confirmationBox_->clear();
  CenterOnScreen(this);
  show();
  raise();
  activateWindow();
  MoveFocus(operatorCodeBox_);
}

bool PasswordForm::CheckField(InputBox* box) {
  if (box == operatorCodeBox_) return LookUpOperator(operatorCodeBox_);
  if (box == passwordBox_) {
    if (operatorCodeBox_->Trimmed().empty()) {
      FailWith(kNoOperatorCode, operatorCodeBox_);
      return false;
    }
    // An operator whose row holds no password may set one with an empty old password.
    return CheckPasswordOf(remembered_.code, remembered_.storedPassword.get(), passwordBox_, true);
  }
  if (box == newPasswordBox_) {
    if (!newPasswordBox_->Trimmed().empty()) return true;
    FailWith(kNoNewPassword, newPasswordBox_);
    return false;
  }
  // Any other box is taken to be the confirmation. Two empty boxes would compare as equal here;
  // Save has already stopped at the empty new password by then.
  std::string confirmation = confirmationBox_->Trimmed();
  std::string wanted = newPasswordBox_->Trimmed();
  const bool same = confirmation == wanted;
  signon::Wipe(confirmation);
  signon::Wipe(wanted);
  if (same) return true;
  // Both entries go, since after a mismatch it is unknown which of them was mistyped.
  newPasswordBox_->clear();
  confirmationBox_->clear();
  FailWith(kWrongPassword, confirmationBox_);
  return false;
}

void PasswordForm::OnEnter(InputBox* box) {
  if (box == confirmationBox_) {
    Save();
    return;
  }
  if (!CheckField(box)) {
    Fail();
    return;
  }
  MoveFocus(box == operatorCodeBox_ ? passwordBox_ : box == passwordBox_ ? newPasswordBox_ : confirmationBox_);
}

void PasswordForm::OnUpDown(InputBox* box, bool up) {
  // The box must be one of these four, because the search has no other end.
  InputBox* order[] = {operatorCodeBox_, passwordBox_, newPasswordBox_, confirmationBox_};
  int i = 0;
  while (order[i] != box) ++i;
  // Adding 3 modulo 4 is one step back and avoids a negative index: Up from the code box gives (0
  // + 3) % 4 = 3, the confirmation, and Down from there gives (3 + 1) % 4 = 0.
  MoveFocus(order[(i + (up ? 3 : 1)) % 4]);
}

InputBox* PasswordForm::NextAfterAutoAdvance(InputBox* box) {
  if (box == operatorCodeBox_) return passwordBox_;
  if (box == passwordBox_) return newPasswordBox_;
  if (box == newPasswordBox_) return confirmationBox_;
  return nullptr;  // the confirmation is saved only by Enter
}

void PasswordForm::OnEscape() { done(QDialog::Rejected); }

bool PasswordForm::PlainPasswords() const { return state_.config.plainPasswords.Get(); }

void PasswordForm::Save() {
  // Everything is checked again, as Up, Down, Tab or the mouse can pass a box without a check, and
  // a text may have changed since its own. The first failure ends the save.
  for (InputBox* box : {operatorCodeBox_, passwordBox_, newPasswordBox_, confirmationBox_}) {
    if (!CheckField(box)) {
      Fail();
      return;
    }
  }
  std::string wanted = newPasswordBox_->Trimmed();
  bool saved = false;
  bool busy = false;
  std::string reason;
  try {
    // Thrown inside the outer try, so that a missing connection is reported like any other failed
    // save.
    if (!state_.db) throw db::DbError("no database connection");
    // Declared outside the inner try, so that its handler can still remove the stored form from
    // the error text.
    signon::SecretText stored(signon::StoredPasswordValue(wanted, PlainPasswords()));
    try {
      signon::SaveOperatorPassword(*state_.db, operatorCodeBox_->Trimmed(), stored.get());
      // Only after the save has succeeded, so that remembered_ keeps matching the database if it
      // throws. Later checks then expect the new password.
      remembered_.storedPassword = std::move(stored);
      saved = true;
    } catch (const std::exception& e) {
      // A driver may quote the row it refused: the stored form of the password is not shown.
      reason = db::ScrubSecret(e.what(), stored.get());
      const auto* dbError = dynamic_cast<const db::DbError*>(&e);
      busy = dbError && dbError->IsBusy();
    }
  } catch (const std::exception& e) {
    reason = e.what();
  }
  // Has to come before the wipe, which would leave nothing to search the text for. It covers the
  // reasons from both handlers.
  reason = db::ScrubSecret(reason, wanted);
  signon::Wipe(wanted);
  if (!saved) {
    // Rolled back; the screen stays open with what was typed, for another try.
    FailWith(DatabaseFailureText(kPasswordNotSaved, reason, busy), confirmationBox_);
    return;
  }
  // The owner hears of the save first and of the closing second, since done calls onClosed.
  if (onSaved) onSaved();
  done(QDialog::Accepted);
}

// Esc, a finished save and the window's close button all end here, the last through QDialog's
// reject. The code box is not cleared, so onClosed can hand its text on, and that happens before
// the base class hides the dialog.
void PasswordForm::done(int result) {
  for (InputBox* box : {passwordBox_, newPasswordBox_, confirmationBox_}) box->clear();
  if (onClosed) onClosed(operatorCodeBox_->text());
  QDialog::done(result);
}

}  // namespace edi::ui
