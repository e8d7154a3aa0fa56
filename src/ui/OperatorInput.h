#pragma once
// What the two operator screens share: their text boxes, the messages, the operator remembered
// from the last successful lookup, and the key handling common to both.
#include <QDialog>
#include <QLineEdit>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "signon/PasswordHash.h"

class QLabel;

namespace edi::ui {

inline const char* const kOperatorCaption = "オペレータ入力 ";
inline const char* const kNoOperatorCode = "ｵﾍﾟﾚｰﾀｺｰﾄﾞが入力されていません";
inline const char* const kUnknownOperator = "該当コードがありません";
inline const char* const kWrongPassword = "パスワードが不正です";
inline const char* const kNoNewPassword = "新パスワードが入力されていません";

// The operator of the last successful lookup (code and name trimmed, stored password trimmed).
struct RememberedOperator {
  std::string code;
  std::string name;
  signon::SecretText storedPassword;
};

// A text box of the operator screens: a maximum length, the input method off, "*" for passwords,
// and the focus colours of the settings.
class InputBox : public QLineEdit {
  Q_OBJECT
 public:
  InputBox(const char* name, int maxLength, bool password, const app::DisplaySettings& display,
           QWidget* parent);
  // Characters that are refused when typed or pasted.
  void RefuseCharacters(const QString& characters);
  // The trimmed text; for passwords the caller wipes the copy.
  std::string Trimmed() const;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  const app::DisplaySettings& display_;
};

// Base of SignOnForm and PasswordForm: routes Enter, Up, Down, Esc, F5 and the auto-advance of a
// full text box to the screen.
class OperatorScreen : public QDialog {
  Q_OBJECT
 public:
  OperatorScreen(app::AppState& state, RememberedOperator& remembered, QWidget* parent);

  // The operator lookup of the code box: messages on failure; on success the name is shown and
  // the operator remembered.
  bool LookUpOperator(InputBox* codeBox);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void AddBox(InputBox* box);
  QLabel* AddLabel(const char* name, const QString& text, QRect geometry, bool heading);

  // Validates the box as on Enter; true on success.
  virtual bool CheckField(InputBox* box) = 0;
  virtual void OnEnter(InputBox* box) = 0;
  virtual void OnUpDown(InputBox* box, bool up) = 0;
  virtual void OnEscape() = 0;
  virtual void OnF5() {}
  // Where the focus goes after a successful auto-advance check (null: it stays).
  virtual InputBox* NextAfterAutoAdvance(InputBox* box) = 0;

  void Fail(InputBox* box);

  app::AppState& state_;
  RememberedOperator& remembered_;
  QLabel* lblOpnm_ = nullptr;
  QLabel* lblPgid_ = nullptr;
  QLabel* lblDate_ = nullptr;

 private:
  void AutoAdvance(InputBox* box);
  std::vector<InputBox*> boxes_;
};

}  // namespace edi::ui
