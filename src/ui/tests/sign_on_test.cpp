// The sign-on and password change screens against the operator master of a real database.
#include <QLabel>
#include <QStyle>
#include <QTimer>

#include "app/Startup.h"
#include "platform/Cp932.h"
#include "signon/OperatorMaster.h"
#include "signon/PasswordHash.h"
#include "testsupport/Site.h"
#include "ui/PasswordForm.h"
#include "ui/ResponsiveConnection.h"
#include "ui/SignOnForm.h"
#include "ui/tests/UiTestSupport.h"

namespace edi::ui::test {
namespace {

using edi::test::Backend;

class SignOnTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    database->Exec(
        "INSERT INTO FL0003担当者マスタ (担当者コード, 担当者氏名, パスワード, IME起動モード, 権限レベル)"
        " VALUES ('0000009', ' 空欄 ', '', 0, 1)");
    site.Configure(state);
    state.config.display = GoodDisplay();
    form = std::make_unique<SignOnForm>(state);
    ASSERT_TRUE(form->Prepare());
    ShowActive(form.get());
    form->OperatorCodeBox()->setFocus();
  }

  void Type(InputBox* box, const char* text) {
    box->setFocus();
    QTest::keyClicks(box, QString::fromUtf8(text));
  }
  void Enter(InputBox* box) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Return);
  }
  QWidget* Focus() const { return QApplication::focusWidget(); }
  std::string StoredPassword(const char* code) {
    auto record = signon::LookupOperator(*state.db, code);
    return record ? record->storedPassword.get() : "<none>";
  }
  // Looks the operator up on the sign-on screen and opens the password change with F5.
  PasswordForm* OpenPasswordForm(const char* code, const char* oldPassword) {
    Type(form->OperatorCodeBox(), code);  // seven characters: looked up, focus to PSWD
    Type(form->PasswordBox(), oldPassword);
    QTest::keyClick(form->PasswordBox(), Qt::Key_F5);
    PasswordForm* p = form->PasswordScreen();
    // A dialog of the active window counts as active at once; wait until it really is.
    if (p && !QTest::qWaitFor([p] { return QApplication::activeWindow() == p; })) return nullptr;
    return p;
  }

  edi::test::Site site{GetParam()};
  edi::test::TestDatabase* const database = &site.Database();
  Operator op;
  app::AppState state;
  std::unique_ptr<SignOnForm> form;
};

TEST_P(SignOnTest, TextBoxesAreSetUpForCodesAndPasswords) {
  EXPECT_EQ(form->windowTitle(), Q("オペレータ入力 "));
  EXPECT_EQ(form->OperatorCodeBox()->maxLength(), 7);
  EXPECT_EQ(form->PasswordBox()->maxLength(), 10);
  EXPECT_EQ(form->OperatorCodeBox()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(form->PasswordBox()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(
      form->PasswordBox()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, form->PasswordBox()),
      '*');
  for (InputBox* box : {form->OperatorCodeBox(), form->PasswordBox()}) {
    EXPECT_FALSE(box->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(box->inputMethodHints() & Qt::ImhNoPredictiveText);
  }
  QWidget* next = form->OperatorCodeBox()->nextInFocusChain();
  while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  EXPECT_EQ(next, form->PasswordBox());
  EXPECT_EQ(form->findChild<QLabel*>("lbl_DATE")->text().toStdString(), app::TodayText());

  // Focus colours follow the focus; Up and Down swap the two boxes.
  EXPECT_EQ(Focus(), form->OperatorCodeBox());
  EXPECT_EQ(form->OperatorCodeBox()->palette().color(QPalette::Base), QColor(255, 255, 0));
  QTest::keyClick(form->OperatorCodeBox(), Qt::Key_Down);
  EXPECT_EQ(Focus(), form->PasswordBox());
  EXPECT_EQ(form->OperatorCodeBox()->palette().color(QPalette::Base), QColor(255, 255, 255));
  EXPECT_EQ(form->PasswordBox()->palette().color(QPalette::Base), QColor(255, 255, 0));
  QTest::keyClick(form->PasswordBox(), Qt::Key_Up);
  EXPECT_EQ(Focus(), form->OperatorCodeBox());
}

TEST_P(SignOnTest, RefusedCharactersNeverAppear) {
  Type(form->OperatorCodeBox(), "00,'\"01");
  EXPECT_EQ(form->OperatorCodeBox()->text(), "0001");
  Type(form->PasswordBox(), "a,b'c\"d");
  EXPECT_EQ(form->PasswordBox()->text(), "abcd");
}

TEST_P(SignOnTest, SeventhCharacterLooksTheOperatorUpAndMovesOn) {
  Type(form->OperatorCodeBox(), "000000");
  EXPECT_EQ(Focus(), form->OperatorCodeBox());
  EXPECT_TRUE(form->OperatorName()->text().isEmpty());
  Type(form->OperatorCodeBox(), "1");
  EXPECT_EQ(form->OperatorName()->text(), Q("山田　太郎"));
  EXPECT_EQ(Focus(), form->PasswordBox());
  EXPECT_TRUE(op.messages.empty());

  // An unknown code: the message, the focus stays and the text is selected.
  form->OperatorCodeBox()->clear();
  Type(form->OperatorCodeBox(), "1234567");
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"該当コードがありません"});
  EXPECT_EQ(Focus(), form->OperatorCodeBox());
  EXPECT_EQ(form->OperatorCodeBox()->selectedText(), "1234567");
}

TEST_P(SignOnTest, FieldChecksOnEnter) {
  struct Case {
    const char* what;
    const char* code;
    const char* password;
    std::vector<std::string> messages;
    bool accepted;
  };
  const Case cases[] = {
      {"code of blanks", "   ", "", {"ｵﾍﾟﾚｰﾀｺｰﾄﾞが入力されていません"}, false},
      {"empty password", "0000001", "", {"パスワードが不正です"}, false},
      {"empty password, empty stored", "0000009", "", {"パスワードが不正です"}, false},
      {"wrong password", "0000001", "demo2", {"パスワードが不正です"}, false},
      {"unknown code", "0000003", "demo", {"該当コードがありません"}, false},
      {"legacy plain row", "0000001", " demo ", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    op.messages.clear();
    form->OperatorCodeBox()->setText(QString::fromUtf8(c.code));
    form->PasswordBox()->setText(QString::fromUtf8(c.password));
    Enter(form->PasswordBox());
    EXPECT_EQ(op.Texts(), c.messages);
    EXPECT_EQ(form->result() == QDialog::Accepted, c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(form->isVisible());
    }
  }
  EXPECT_EQ(state.operatorStatus, "00");
  EXPECT_EQ(state.operatorCode, "0000001");
  EXPECT_EQ(state.operatorName, "山田　太郎");
  EXPECT_TRUE(form->PasswordBox()->text().isEmpty());
}

TEST_P(SignOnTest, EnterOnABlankCodeKeepsTheFocusAndEscCancels) {
  form->OperatorCodeBox()->setText("   ");
  Enter(form->OperatorCodeBox());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"ｵﾍﾟﾚｰﾀｺｰﾄﾞが入力されていません"});
  EXPECT_EQ(Focus(), form->OperatorCodeBox());
  EXPECT_EQ(form->OperatorCodeBox()->selectedText(), "   ");

  state.operatorCode = "x";
  state.operatorName = "y";
  QTest::keyClick(form->OperatorCodeBox(), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Rejected);
  EXPECT_EQ(state.operatorStatus, "01");
  EXPECT_EQ(state.operatorCode, "");
  EXPECT_EQ(state.operatorName, "");
}

TEST_P(SignOnTest, F5OpensThePasswordChangeWithTheCodeAndOldPassword) {
  PasswordForm* p = OpenPasswordForm("0000001", "demo");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->windowTitle(), Q("オペレータ入力 "));
  EXPECT_EQ(p->findChild<QLabel*>("lbl_PGID")->text(), "G4098852");
  EXPECT_EQ(p->findChild<QLabel*>("lbl_DATE")->text().toStdString(), app::TodayText());
  EXPECT_EQ(p->OperatorCodeBox()->text(), "0000001");
  EXPECT_EQ(p->PasswordBox()->text(), "demo");
  EXPECT_TRUE(p->NewPasswordBox()->text().isEmpty());
  EXPECT_TRUE(p->ConfirmationBox()->text().isEmpty());
  for (InputBox* box : {p->PasswordBox(), p->NewPasswordBox(), p->ConfirmationBox()}) {
    EXPECT_EQ(box->maxLength(), 10);
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
  }
  // Up and Down walk the four boxes.
  EXPECT_EQ(Focus(), p->OperatorCodeBox());
  const std::pair<Qt::Key, InputBox*> walk[] = {
      {Qt::Key_Up, p->ConfirmationBox()},   {Qt::Key_Up, p->NewPasswordBox()},    {Qt::Key_Up, p->PasswordBox()},
      {Qt::Key_Up, p->OperatorCodeBox()},   {Qt::Key_Down, p->PasswordBox()},     {Qt::Key_Down, p->NewPasswordBox()},
      {Qt::Key_Down, p->ConfirmationBox()}, {Qt::Key_Down, p->OperatorCodeBox()},
  };
  for (const auto& [key, expected] : walk) {
    QTest::keyClick(Focus(), key);
    EXPECT_EQ(Focus(), expected) << expected->objectName().toStdString();
  }
  // Esc closes without saving and hands the code back.
  p->OperatorCodeBox()->setText("0000002");
  QTest::keyClick(p->OperatorCodeBox(), Qt::Key_Escape);
  EXPECT_EQ(form->PasswordScreen(), nullptr);
  EXPECT_EQ(form->OperatorCodeBox()->text(), "0000002");
  EXPECT_EQ(StoredPassword("0000001"), "demo");
}

TEST_P(SignOnTest, ConfirmationAndNewPasswordChecksSaveNothing) {
  PasswordForm* p = OpenPasswordForm("0000001", "demo");
  ASSERT_NE(p, nullptr);
  // Enter in KAKUNIN with an empty NPSWD.
  Enter(p->ConfirmationBox());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"新パスワードが入力されていません"});
  EXPECT_EQ(Focus(), p->NewPasswordBox());
  // A confirmation that differs empties both new-password boxes.
  op.messages.clear();
  Type(p->NewPasswordBox(), "newpass");
  Enter(p->NewPasswordBox());
  EXPECT_EQ(Focus(), p->ConfirmationBox());
  Type(p->ConfirmationBox(), "newpasz");
  Enter(p->ConfirmationBox());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"パスワードが不正です"});
  EXPECT_TRUE(p->NewPasswordBox()->text().isEmpty());
  EXPECT_TRUE(p->ConfirmationBox()->text().isEmpty());
  EXPECT_EQ(Focus(), p->ConfirmationBox());
  // A wrong old password.
  op.messages.clear();
  p->PasswordBox()->setText("wrong");
  p->NewPasswordBox()->setText("newpass");
  p->ConfirmationBox()->setText("newpass");
  Enter(p->ConfirmationBox());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"パスワードが不正です"});
  EXPECT_EQ(Focus(), p->PasswordBox());
  EXPECT_EQ(form->PasswordScreen(), p);
  EXPECT_EQ(StoredPassword("0000001"), "demo");
}

TEST_P(SignOnTest, SuccessfulChangeStoresAHashThatSignsOn) {
  PasswordForm* p = OpenPasswordForm("0000001", "demo");
  ASSERT_NE(p, nullptr);
  Type(p->NewPasswordBox(), "s3cret");
  Enter(p->NewPasswordBox());
  Type(p->ConfirmationBox(), "s3cret");
  Enter(p->ConfirmationBox());
  EXPECT_TRUE(op.messages.empty());
  EXPECT_EQ(form->PasswordScreen(), nullptr);
  EXPECT_TRUE(form->PasswordBox()->text().isEmpty());
  EXPECT_EQ(form->OperatorCodeBox()->text(), "0000001");

  const std::string stored = StoredPassword("0000001");
  EXPECT_TRUE(signon::IsPasswordHash(stored)) << "stored in the clear";
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_TRUE(signon::PasswordMatches(stored, "s3cret"));
  EXPECT_FALSE(signon::PasswordMatches(stored, "demo"));
  EXPECT_FALSE(signon::PasswordMatches(stored, ""));

  // The old password no longer signs on; the new one does.
  Type(form->PasswordBox(), "demo");
  Enter(form->PasswordBox());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"パスワードが不正です"});
  form->PasswordBox()->setText("s3cret");
  Enter(form->PasswordBox());
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(state.operatorCode, "0000001");
}

TEST_P(SignOnTest, PlainPasswordSettingStoresTheTextItself) {
  edi::test::WriteFileBytes(state.where.SettingsPath(), ToSjis("[K407365]\r\nPLAINPASSWORD=1\r\n").bytes);
  state.config.plainPasswords = app::ReadSettings(state.where.SettingsPath(), state.where.baseFolder).plainPasswords;
  PasswordForm* p = OpenPasswordForm("0000002", "sato2");
  ASSERT_NE(p, nullptr);
  p->NewPasswordBox()->setText("plain7");
  p->ConfirmationBox()->setText("plain7");
  Enter(p->ConfirmationBox());
  EXPECT_EQ(StoredPassword("0000002"), "plain7");
}

TEST_P(SignOnTest, DatabaseErrorDuringTheSaveRollsBack) {
  if (GetParam() == Backend::Sqlite) {
    database->Db().ExecuteSql(
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON FL0003担当者マスタ"
        " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  } else {
    database->Db().ExecuteSql(
        "CREATE FUNCTION refuse_update() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$"
        " LANGUAGE plpgsql");
    database->Db().ExecuteSql(
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON FL0003担当者マスタ"
        " FOR EACH ROW EXECUTE FUNCTION refuse_update()");
  }
  PasswordForm* p = OpenPasswordForm("0000001", "demo");
  ASSERT_NE(p, nullptr);
  p->NewPasswordBox()->setText("s3cret");
  p->ConfirmationBox()->setText("s3cret");
  Enter(p->ConfirmationBox());
  EXPECT_EQ(form->PasswordScreen(), p);  // the screen stays open
  EXPECT_TRUE(p->isVisible());
  ASSERT_EQ(op.messages.size(), 1u);
  const std::string& shown = op.messages[0].text;
  EXPECT_EQ(shown.rfind("パスワードを更新できませんでした\n", 0), 0u) << shown;
  EXPECT_NE(shown.find("refused"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  EXPECT_EQ(op.messages[0].parent, p);
  EXPECT_EQ(p->FocusBox(), p->ConfirmationBox());
  EXPECT_EQ(p->ConfirmationBox()->text(), "s3cret");  // kept for another try
  EXPECT_FALSE(state.db->InTransaction());
  EXPECT_EQ(StoredPassword("0000001"), "demo");
  EXPECT_EQ(form->PasswordBox()->text(), "demo");  // not emptied: nothing was saved
  // The old password still works on the sign-on screen.
  QTest::keyClick(p->ConfirmationBox(), Qt::Key_Escape);
  Enter(form->PasswordBox());
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

// The focus box after a failed check: colour, caret and whole-text selection on the same box, with
// the real message box in between, so that what is typed next replaces the text.
bool InFocusColour(const InputBox* box) { return box->palette().color(QPalette::Base) == QColor(255, 255, 0); }

void ExpectFocusBox(OperatorScreen* screen, InputBox* box) {
  ASSERT_TRUE(QTest::qWaitFor([box] { return QApplication::focusWidget() == box; }))
      << "caret in "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
  EXPECT_EQ(screen->FocusBox(), box);
  for (InputBox* other : screen->findChildren<InputBox*>()) {
    EXPECT_EQ(InFocusColour(other), other == box) << other->objectName().toStdString();
  }
  EXPECT_EQ(box->selectedText(), box->text());
}

void TypeWhereTheCaretIs(const char* text) { QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(text)); }

TEST_P(SignOnTest, RetypingAfterAFailedCheckReplacesTheText) {
  RealBoxes boxes;
  TypeWhereTheCaretIs("123456");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"該当コードがありません"});
  EXPECT_EQ(boxes.boxes[0].owner, form.get());
  ExpectFocusBox(form.get(), form->OperatorCodeBox());
  EXPECT_EQ(form->OperatorCodeBox()->selectedText(), "123456");
  // The password checked with that code: the focus goes back to the code across the box.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  TypeWhereTheCaretIs("demo");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(boxes.Texts().back(), "該当コードがありません");
  ExpectFocusBox(form.get(), form->OperatorCodeBox());
  TypeWhereTheCaretIs("0000001");  // not appended: looked up at the seventh character
  EXPECT_EQ(form->OperatorCodeBox()->text(), "0000001");
  ExpectFocusBox(form.get(), form->PasswordBox());

  TypeWhereTheCaretIs("wrongpass9");  // ten characters: checked at once
  EXPECT_EQ(boxes.Texts().back(), "パスワードが不正です");
  ExpectFocusBox(form.get(), form->PasswordBox());
  TypeWhereTheCaretIs("demo");  // the first character is not lost
  EXPECT_EQ(form->PasswordBox()->text(), "demo");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_P(SignOnTest, PasswordChangeKeepsTheKeyboardAfterItsMessages) {
  PasswordForm* p = OpenPasswordForm("0000001", "demo");
  ASSERT_NE(p, nullptr);
  RealBoxes boxes;
  p->OperatorCodeBox()->clear();
  QTest::keyClick(p->OperatorCodeBox(), Qt::Key_Down);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // in PSWD, with no code
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ｵﾍﾟﾚｰﾀｺｰﾄﾞが入力されていません"});
  ExpectFocusBox(p, p->OperatorCodeBox());
  TypeWhereTheCaretIs("0000001");
  EXPECT_EQ(p->OperatorCodeBox()->text(), "0000001");
  ExpectFocusBox(p, p->PasswordBox());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the old password "demo"
  TypeWhereTheCaretIs("newpass");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  TypeWhereTheCaretIs("other");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // differs: both emptied
  EXPECT_EQ(boxes.Texts().back(), "パスワードが不正です");
  ExpectFocusBox(p, p->ConfirmationBox());
  EXPECT_TRUE(p->NewPasswordBox()->text().isEmpty());
  TypeWhereTheCaretIs("x");
  EXPECT_EQ(p->ConfirmationBox()->text(), "x");
  for (const RealBoxes::Box& b : boxes.boxes) EXPECT_EQ(b.owner, p) << b.text;
  // Nothing reached the sign-on screen behind.
  EXPECT_EQ(form->OperatorCodeBox()->text(), "0000001");
  EXPECT_EQ(form->PasswordBox()->text(), "demo");
}

TEST_P(SignOnTest, WrongPasswordsInARowMakeTheNextCheckWait) {
  auto now = signon::SignOnThrottle::Clock::time_point{};
  form->Throttle().SetClock([&now] { return now; });
  auto tryPassword = [&](const char* password) {
    op.messages.clear();
    form->OperatorCodeBox()->setText("0000001");
    form->PasswordBox()->setText(QString::fromUtf8(password));
    Enter(form->PasswordBox());
    return op.Texts();
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tryPassword("wrong"), std::vector<std::string>{"パスワードが不正です"}) << i;
  // The right password is not even checked until the wait is over; the window stays usable.
  EXPECT_EQ(tryPassword("demo"), std::vector<std::string>{"パスワードの誤りが続いたため、あと2秒お待ちください"});
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->FocusBox(), form->PasswordBox());
  EXPECT_EQ(form->PasswordBox()->selectedText(), "demo");
  now += std::chrono::milliseconds(1500);
  EXPECT_EQ(tryPassword("demo"), std::vector<std::string>{"パスワードの誤りが続いたため、あと1秒お待ちください"});
  // The password change screen waits as well.
  PasswordForm* p = OpenPasswordForm("0000001", "demo");
  ASSERT_NE(p, nullptr);
  op.messages.clear();
  Enter(p->PasswordBox());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"パスワードの誤りが続いたため、あと1秒お待ちください"});
  QTest::keyClick(p->PasswordBox(), Qt::Key_Escape);
  now += std::chrono::milliseconds(500);
  EXPECT_EQ(tryPassword("wrong"), std::vector<std::string>{"パスワードが不正です"});  // the sixth: 4 seconds
  now += std::chrono::seconds(3);
  EXPECT_EQ(tryPassword("demo"), std::vector<std::string>{"パスワードの誤りが続いたため、あと1秒お待ちください"});
  now += std::chrono::seconds(1);
  EXPECT_TRUE(tryPassword("demo").empty());
  EXPECT_EQ(form->result(), QDialog::Accepted);

  // The count comes from the settings.
  state.config.signOnFailures = 2;
  SignOnForm strict(state);
  EXPECT_EQ(strict.Throttle().DelayAfter(2), std::chrono::seconds(2));
  EXPECT_EQ(strict.Throttle().DelayAfter(1), std::chrono::seconds(0));
}

// Back from the password change screen (closed with Esc, or after a save), the sign-on screen's
// focus box has the focus colour again, though F5 restyled the screen.
TEST_P(SignOnTest, TheFocusBoxKeepsItsColourAcrossThePasswordChange) {
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "saved" : "Esc");
    form->OperatorCodeBox()->clear();
    form->PasswordBox()->clear();
    PasswordForm* p = OpenPasswordForm("0000001", "demo");
    ASSERT_NE(p, nullptr);
    if (save) {
      p->NewPasswordBox()->setText("demo");
      p->ConfirmationBox()->setText("demo");
      Enter(p->ConfirmationBox());
    } else {
      QTest::keyClick(p->OperatorCodeBox(), Qt::Key_Escape);
    }
    ASSERT_EQ(form->PasswordScreen(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(form->FocusBox(), form->PasswordBox());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Focus() == form->PasswordBox(); }));
    EXPECT_EQ(form->PasswordBox()->palette().color(QPalette::Base), QColor(255, 255, 0));
    EXPECT_EQ(form->OperatorCodeBox()->palette().color(QPalette::Base), QColor(255, 255, 255));
  }
  EXPECT_TRUE(op.messages.empty());
}

// Tab and Shift+Tab into a code box that is full only move the caret there: the release of the
// key that brought it is not typing, so nothing is checked and the caret stays.
TEST_P(SignOnTest, TabIntoAFullCodeBoxChecksNothing) {
  Type(form->OperatorCodeBox(), "0000001");
  ASSERT_EQ(Focus(), form->PasswordBox());
  for (auto [key, modifiers] :
       {std::pair{Qt::Key_Backtab, Qt::ShiftModifier}, std::pair{Qt::Key_Tab, Qt::NoModifier}}) {
    form->PasswordBox()->setFocus();
    QTest::keyPress(form->PasswordBox(), key, modifiers);
    ASSERT_EQ(Focus(), form->OperatorCodeBox());
    QTest::keyRelease(Focus(), key, modifiers);  // where the focus is now
    EXPECT_EQ(Focus(), form->OperatorCodeBox());
    EXPECT_EQ(form->FocusBox(), form->OperatorCodeBox());
  }
  EXPECT_TRUE(op.messages.empty());
  // Typing there still checks it.
  QTest::keyClick(form->OperatorCodeBox(), Qt::Key_End);
  QTest::keyClick(form->OperatorCodeBox(), Qt::Key_Backspace);
  QTest::keyClicks(form->OperatorCodeBox(), QStringLiteral("1"));
  EXPECT_EQ(Focus(), form->PasswordBox());
}

// The operator master locked by another connection for longer than the database waits: the screen
// goes on (events run, a notice says why), the keys typed meanwhile are dropped, and the lookup
// gives up with a sentence that says so, not with "該当コードがありません".
TEST_P(SignOnTest, ALockedDatabaseIsToldAfterItsWaitAndKeysTypedMeanwhileAreDropped) {
  // The database's own wait cut short for the test (SQLite's busy wait, PostgreSQL's lock wait).
  state.db->ExecuteSql(state.db->Dialect() == "sqlite" ? "PRAGMA busy_timeout = 1500" : "SET lock_timeout = '1500ms'");
  state.db = std::make_unique<ResponsiveConnection>(std::move(state.db));
  auto holder = database->LockAgainstReaders("FL0003担当者マスタ");
  bool noticeShown = false, busyPointer = false;
  QTimer during;
  during.setSingleShot(true);
  QObject::connect(&during, &QTimer::timeout, [&] {
    auto* notice = form->findChild<QLabel*>(kDatabaseWaitNoticeName);
    noticeShown = notice && notice->isVisible() && notice->text() == Q("データベースの応答を待っています…");
    busyPointer = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    QTest::keyClicks(form->PasswordBox(), QStringLiteral("abc"));
    QTest::keyClick(form->PasswordBox(), Qt::Key_Return);
  });
  during.start(ResponsiveConnection::kNoticeDelayMilliseconds + 400);
  Type(form->OperatorCodeBox(), "0000001");  // the seventh character: looked up
  EXPECT_TRUE(noticeShown);
  EXPECT_TRUE(busyPointer);
  ASSERT_EQ(op.messages.size(), 1u);
  const std::string& shown = op.messages[0].text;
  EXPECT_EQ(shown.rfind("オペレータを確認できませんでした。\nデータベースが他の処理に使われていて", 0), 0u) << shown;
  EXPECT_NE(shown.find("\n("), std::string::npos) << shown;
  EXPECT_EQ(Focus(), form->OperatorCodeBox());
  EXPECT_TRUE(form->PasswordBox()->text().isEmpty());
  EXPECT_EQ(form->findChild<QLabel*>(kDatabaseWaitNoticeName), nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Once the lock is gone the same keys look the operator up.
  holder.reset();
  op.messages.clear();
  form->OperatorCodeBox()->clear();
  Type(form->OperatorCodeBox(), "0000001");
  EXPECT_TRUE(op.messages.empty());
  EXPECT_EQ(Focus(), form->PasswordBox());
  EXPECT_FALSE(form->OperatorName()->text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Db, SignOnTest, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

}  // namespace
}  // namespace edi::ui::test
