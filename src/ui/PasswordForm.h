#pragma once
// The password change: operator code, old password, new password twice. The new password is
// stored (as a salted hash unless the site keeps passwords in the clear) in one transaction.
#include <functional>

#include "ui/OperatorInput.h"

namespace edi::ui {

inline const char* const kPasswordScreenId = "G4098852";

class PasswordForm : public OperatorScreen {
  Q_OBJECT
 public:
  PasswordForm(app::AppState& state, RememberedOperator& remembered, signon::SignOnThrottle& throttle, QWidget* parent);

  // Screen ID, date, the code and old password taken over, both new-password boxes empty.
  void Open(const QString& code, const QString& oldPassword);

  InputBox* OperatorCodeBox() const { return operatorCodeBox_; }
  InputBox* PasswordBox() const { return passwordBox_; }
  InputBox* NewPasswordBox() const { return newPasswordBox_; }
  InputBox* ConfirmationBox() const { return confirmationBox_; }

  // Called when the screen closes (saved or not), with its operator code text.
  std::function<void(const QString& code)> onClosed;
  // Called after the new password was saved.
  std::function<void()> onSaved;

  void done(int result) override;

 protected:
  bool CheckField(InputBox* box) override;
  void OnEnter(InputBox* box) override;
  void OnUpDown(InputBox* box, bool up) override;
  void OnEscape() override;
  InputBox* NextAfterAutoAdvance(InputBox* box) override;

 private:
  void Save();
  bool PlainPasswords() const;

  InputBox* operatorCodeBox_;
  InputBox* passwordBox_;
  InputBox* newPasswordBox_;
  InputBox* confirmationBox_;
};

}  // namespace edi::ui
