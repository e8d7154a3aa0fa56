#pragma once
// What the two operator screens share: their text boxes, the messages, the operator remembered
// from the last successful lookup, and the key handling common to both.
#include <QDialog>
#include <QLineEdit>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/AppState.h"
#include "signon/PasswordHash.h"
#include "signon/SignOnThrottle.h"

class QLabel;

namespace edi::ui {

inline const char* const kOperatorCaption = "オペレータ入力 ";
inline const char* const kNoOperatorCode = "ｵﾍﾟﾚｰﾀｺｰﾄﾞが入力されていません";
inline const char* const kUnknownOperator = "該当コードがありません";
inline const char* const kWrongPassword = "パスワードが不正です";
inline const char* const kNoNewPassword = "新パスワードが入力されていません";
// After wrong passwords in a row: the seconds still to wait before the next check.
inline const char* const kWaitAfterWrongPasswords = "パスワードの誤りが続いたため、あと%1秒お待ちください";
// The operator master could not be read: followed by the reason.
inline const char* const kOperatorNotLookedUp = "オペレータを確認できませんでした。";
// The new password could not be stored: followed by the database's reason.
inline const char* const kPasswordNotSaved = "パスワードを更新できませんでした";

// The operator of the last successful lookup (code and name trimmed, stored password trimmed).
struct RememberedOperator {
  std::string code;
  std::string name;
  signon::SecretText storedPassword;
};

// A text box of the operator screens: a maximum length, the input method off, "*" for passwords.
// Its screen gives it the focus colours.
class InputBox : public QLineEdit {
  Q_OBJECT
 public:
  InputBox(const char* name, int maxLength, bool password, QWidget* parent);
  // Characters that are refused when typed or pasted.
  void RefuseCharacters(const QString& characters);
  // The trimmed text; for passwords the caller wipes the copy.
  std::string Trimmed() const;

  // Told whenever the box receives the focus, with the reason.
  std::function<void(InputBox*, Qt::FocusReason)> onFocusIn;

 protected:
  void focusInEvent(QFocusEvent* event) override;
};

// Base of SignOnForm and PasswordForm: routes Enter, Up, Down, Esc, F5 and the auto-advance of a
// full text box to the screen.
//
// One box of a screen is its focus box: the one that has the caret, or gets it back as soon as the
// screen is the active window again (after a message box, say). It alone has the focus colour,
// and a box becomes the focus box with its whole text selected, so that what is typed next
// replaces it.
class OperatorScreen : public QDialog {
  Q_OBJECT
 public:
  OperatorScreen(app::AppState& state, RememberedOperator& remembered, signon::SignOnThrottle& throttle,
                 QWidget* parent);

  // The operator lookup of the code box: on failure the message, the focus in the code box; on
  // success the name is shown and the operator remembered.
  bool LookUpOperator(InputBox* codeBox);

  // The box that has the caret, or gets it when the screen is active again.
  InputBox* FocusBox() const { return focusBox_; }

  // Styles the screen from [Setting0] (labels "OPR_" as "lbl_"); the focus box keeps the focus
  // colour. False when a style value was refused (the program ended).
  bool StyleScreen();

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

  // Makes the box the focus box and gives it the caret.
  void MoveFocus(InputBox* box);
  // After a failed check: the whole text of the focus box is selected.
  void Fail();
  // A failed check: the box named for the focus after the message becomes the focus box, then the
  // message box of this screen shows (so that keys typed while it closes go to that box).
  void FailWith(const std::string& text, InputBox* focusAfter);
  // The password check shared by both screens: the entered password of the box against the stored
  // one of the operator code, refused without a check while the code has to wait after wrong
  // passwords in a row. emptyMatchesEmpty: an empty entry matches an empty stored password. On
  // failure the message shows and the box keeps the focus.
  bool CheckPasswordOf(const std::string& code, const std::string& stored, InputBox* box, bool emptyMatchesEmpty);

  app::AppState& state_;
  RememberedOperator& remembered_;
  signon::SignOnThrottle& throttle_;
  QLabel* operatorNameLabel_ = nullptr;
  QLabel* programIdLabel_ = nullptr;
  QLabel* lblDate_ = nullptr;

 private:
  void AutoAdvance(InputBox* box);
  void MarkFocus(InputBox* box);
  std::vector<InputBox*> boxes_;
  InputBox* focusBox_ = nullptr;
  // The box each key that is down was pressed in.
  std::map<int, InputBox*> pressedIn_;
};

}  // namespace edi::ui
