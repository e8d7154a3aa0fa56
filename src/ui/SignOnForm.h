#pragma once
// The operator sign-on: operator code and password checked against the operator master. On
// acceptance AppState holds the operator's code and name (OperatorStatus "00"); Esc leaves
// OperatorStatus "01" with both emptied. F5 opens the password change.
#include <memory>

#include "ui/OperatorInput.h"

namespace edi::ui {

class PasswordForm;

class SignOnForm : public OperatorScreen {
  Q_OBJECT
 public:
  explicit SignOnForm(app::AppState& state, QWidget* parent = nullptr);
  ~SignOnForm() override;

  // Styles and centres the screen; false when a style value was refused (the program ended).
  bool Prepare();

  InputBox* OperatorCodeBox() const { return operatorCodeBox_; }
  InputBox* PasswordBox() const { return passwordBox_; }
  QLabel* OperatorName() const { return operatorNameLabel_; }
  // The password change screen while it is open, else null.
  PasswordForm* PasswordScreen() const { return passwordForm_; }
  const RememberedOperator& Remembered() const { return remembered_; }
  // Wrong passwords in a row, shared with the password change screen.
  signon::SignOnThrottle& Throttle() { return throttleStore_; }

  void reject() override;  // the window's close box counts as Esc

 protected:
  bool CheckField(InputBox* box) override;
  void OnEnter(InputBox* box) override;
  void OnUpDown(InputBox* box, bool up) override;
  void OnEscape() override;
  void OnF5() override;
  InputBox* NextAfterAutoAdvance(InputBox* box) override;

 private:
  bool CheckPassword();
  void Accept();

  RememberedOperator rememberedStore_;
  signon::SignOnThrottle throttleStore_;
  InputBox* operatorCodeBox_;
  InputBox* passwordBox_;
  PasswordForm* passwordForm_ = nullptr;
};

}  // namespace edi::ui
