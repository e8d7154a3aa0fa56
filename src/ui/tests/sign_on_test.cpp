// The sign-on and password change screens against the operator master of a real database.
#include <QLabel>
#include <QStyle>
#include <QTimer>

#include "app/Startup.h"
#include "platform/Cp932.h"
#include "signon/OperatorMaster.h"
#include "signon/PasswordHash.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"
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
    database = edi::test::TestDatabase::Create(GetParam());
    database->LoadDemoData();
    database->Exec(
        "INSERT INTO FL0003担当者マスタ (担当者コード, 担当者氏名, パスワード, IME起動モード, 権限レベル)"
        " VALUES ('0000009', ' 空欄 ', '', 0, 1)");
    state.Db = database->OpenConnection();
    state.Config.Display = GoodDisplay();
    state.Where.BaseFolder = base.path().string();
    form = std::make_unique<SignOnForm>(state);
    ASSERT_TRUE(form->Prepare());
    ShowActive(form.get());
    form->Opcd()->setFocus();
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
    auto record = signon::LookupOperator(*state.Db, code);
    return record ? record->storedPassword.get() : "<none>";
  }
  // Looks the operator up on the sign-on screen and opens the password change with F5.
  PasswordForm* OpenPasswordForm(const char* code, const char* oldPassword) {
    Type(form->Opcd(), code);  // seven characters: looked up, focus to PSWD
    Type(form->Pswd(), oldPassword);
    QTest::keyClick(form->Pswd(), Qt::Key_F5);
    PasswordForm* p = form->PasswordScreen();
    // A dialog of the active window counts as active at once; wait until it really is.
    if (p && !QTest::qWaitFor([p] { return QApplication::activeWindow() == p; })) return nullptr;
    return p;
  }

  edi::test::TempDir base;
  std::unique_ptr<edi::test::TestDatabase> database;
  Operator op;
  app::AppState state;
  std::unique_ptr<SignOnForm> form;
};

TEST_P(SignOnTest, TextBoxesAreSetUpForCodesAndPasswords) {
  EXPECT_EQ(form->windowTitle(), Q("オペレータ入力 "));
  EXPECT_EQ(form->Opcd()->maxLength(), 7);
  EXPECT_EQ(form->Pswd()->maxLength(), 10);
  EXPECT_EQ(form->Opcd()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(form->Pswd()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form->Pswd()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, form->Pswd()), '*');
  for (InputBox* box : {form->Opcd(), form->Pswd()}) {
    EXPECT_FALSE(box->testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(box->inputMethodHints() & Qt::ImhNoPredictiveText);
  }
  QWidget* next = form->Opcd()->nextInFocusChain();
  while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
  EXPECT_EQ(next, form->Pswd());
  EXPECT_EQ(form->findChild<QLabel*>("lbl_DATE")->text().toStdString(), app::TodayText());

  // Focus colours follow the focus; Up and Down swap the two boxes.
  EXPECT_EQ(Focus(), form->Opcd());
  EXPECT_EQ(form->Opcd()->palette().color(QPalette::Base), QColor(255, 255, 0));
  QTest::keyClick(form->Opcd(), Qt::Key_Down);
  EXPECT_EQ(Focus(), form->Pswd());
  EXPECT_EQ(form->Opcd()->palette().color(QPalette::Base), QColor(255, 255, 255));
  EXPECT_EQ(form->Pswd()->palette().color(QPalette::Base), QColor(255, 255, 0));
  QTest::keyClick(form->Pswd(), Qt::Key_Up);
  EXPECT_EQ(Focus(), form->Opcd());
}

TEST_P(SignOnTest, RefusedCharactersNeverAppear) {
  Type(form->Opcd(), "00,'\"01");
  EXPECT_EQ(form->Opcd()->text(), "0001");
  Type(form->Pswd(), "a,b'c\"d");
  EXPECT_EQ(form->Pswd()->text(), "abcd");
}

TEST_P(SignOnTest, SeventhCharacterLooksTheOperatorUpAndMovesOn) {
  Type(form->Opcd(), "000000");
  EXPECT_EQ(Focus(), form->Opcd());
  EXPECT_TRUE(form->OperatorName()->text().isEmpty());
  Type(form->Opcd(), "1");
  EXPECT_EQ(form->OperatorName()->text(), Q("山田　太郎"));
  EXPECT_EQ(Focus(), form->Pswd());
  EXPECT_TRUE(op.messages.empty());

  // An unknown code: the message, the focus stays and the text is selected.
  form->Opcd()->clear();
  Type(form->Opcd(), "1234567");
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"該当コードがありません"});
  EXPECT_EQ(Focus(), form->Opcd());
  EXPECT_EQ(form->Opcd()->selectedText(), "1234567");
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
    form->Opcd()->setText(QString::fromUtf8(c.code));
    form->Pswd()->setText(QString::fromUtf8(c.password));
    Enter(form->Pswd());
    EXPECT_EQ(op.Texts(), c.messages);
    EXPECT_EQ(form->result() == QDialog::Accepted, c.accepted);
    if (!c.accepted) {
      EXPECT_TRUE(form->isVisible());
    }
  }
  EXPECT_EQ(state.OperatorStatus, "00");
  EXPECT_EQ(state.OperatorCode, "0000001");
  EXPECT_EQ(state.OperatorName, "山田　太郎");
  EXPECT_TRUE(form->Pswd()->text().isEmpty());
}

TEST_P(SignOnTest, EnterOnABlankCodeKeepsTheFocusAndEscCancels) {
  form->Opcd()->setText("   ");
  Enter(form->Opcd());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"ｵﾍﾟﾚｰﾀｺｰﾄﾞが入力されていません"});
  EXPECT_EQ(Focus(), form->Opcd());
  EXPECT_EQ(form->Opcd()->selectedText(), "   ");

  state.OperatorCode = "x";
  state.OperatorName = "y";
  QTest::keyClick(form->Opcd(), Qt::Key_Escape);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Rejected);
  EXPECT_EQ(state.OperatorStatus, "01");
  EXPECT_EQ(state.OperatorCode, "");
  EXPECT_EQ(state.OperatorName, "");
}

TEST_P(SignOnTest, F5OpensThePasswordChangeWithTheCodeAndOldPassword) {
  PasswordForm* p = OpenPasswordForm("0000001", "demo");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->windowTitle(), Q("オペレータ入力 "));
  EXPECT_EQ(p->findChild<QLabel*>("lbl_PGID")->text(), "G4098852");
  EXPECT_EQ(p->findChild<QLabel*>("lbl_DATE")->text().toStdString(), app::TodayText());
  EXPECT_EQ(p->Opcd()->text(), "0000001");
  EXPECT_EQ(p->Pswd()->text(), "demo");
  EXPECT_TRUE(p->Npswd()->text().isEmpty());
  EXPECT_TRUE(p->Kakunin()->text().isEmpty());
  for (InputBox* box : {p->Pswd(), p->Npswd(), p->Kakunin()}) {
    EXPECT_EQ(box->maxLength(), 10);
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
  }
  // Up and Down walk the four boxes.
  EXPECT_EQ(Focus(), p->Opcd());
  const std::pair<Qt::Key, InputBox*> walk[] = {
      {Qt::Key_Up, p->Kakunin()}, {Qt::Key_Up, p->Npswd()},   {Qt::Key_Up, p->Pswd()},      {Qt::Key_Up, p->Opcd()},
      {Qt::Key_Down, p->Pswd()},  {Qt::Key_Down, p->Npswd()}, {Qt::Key_Down, p->Kakunin()}, {Qt::Key_Down, p->Opcd()},
  };
  for (const auto& [key, expected] : walk) {
    QTest::keyClick(Focus(), key);
    EXPECT_EQ(Focus(), expected) << expected->objectName().toStdString();
  }
  // Esc closes without saving and hands the code back.
  p->Opcd()->setText("0000002");
  QTest::keyClick(p->Opcd(), Qt::Key_Escape);
  EXPECT_EQ(form->PasswordScreen(), nullptr);
  EXPECT_EQ(form->Opcd()->text(), "0000002");
  EXPECT_EQ(StoredPassword("0000001"), "demo");
}

TEST_P(SignOnTest, ConfirmationAndNewPasswordChecksSaveNothing) {
  PasswordForm* p = OpenPasswordForm("0000001", "demo");
  ASSERT_NE(p, nullptr);
  // Enter in KAKUNIN with an empty NPSWD.
  Enter(p->Kakunin());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"新パスワードが入力されていません"});
  EXPECT_EQ(Focus(), p->Npswd());
  // A confirmation that differs empties both new-password boxes.
  op.messages.clear();
  Type(p->Npswd(), "newpass");
  Enter(p->Npswd());
  EXPECT_EQ(Focus(), p->Kakunin());
  Type(p->Kakunin(), "newpasz");
  Enter(p->Kakunin());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"パスワードが不正です"});
  EXPECT_TRUE(p->Npswd()->text().isEmpty());
  EXPECT_TRUE(p->Kakunin()->text().isEmpty());
  EXPECT_EQ(Focus(), p->Kakunin());
  // A wrong old password.
  op.messages.clear();
  p->Pswd()->setText("wrong");
  p->Npswd()->setText("newpass");
  p->Kakunin()->setText("newpass");
  Enter(p->Kakunin());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"パスワードが不正です"});
  EXPECT_EQ(Focus(), p->Pswd());
  EXPECT_EQ(form->PasswordScreen(), p);
  EXPECT_EQ(StoredPassword("0000001"), "demo");
}

TEST_P(SignOnTest, SuccessfulChangeStoresAHashThatSignsOn) {
  PasswordForm* p = OpenPasswordForm("0000001", "demo");
  ASSERT_NE(p, nullptr);
  Type(p->Npswd(), "s3cret");
  Enter(p->Npswd());
  Type(p->Kakunin(), "s3cret");
  Enter(p->Kakunin());
  EXPECT_TRUE(op.messages.empty());
  EXPECT_EQ(form->PasswordScreen(), nullptr);
  EXPECT_TRUE(form->Pswd()->text().isEmpty());
  EXPECT_EQ(form->Opcd()->text(), "0000001");

  const std::string stored = StoredPassword("0000001");
  EXPECT_TRUE(signon::IsPasswordHash(stored)) << "stored in the clear";
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_TRUE(signon::PasswordMatches(stored, "s3cret"));
  EXPECT_FALSE(signon::PasswordMatches(stored, "demo"));
  EXPECT_FALSE(signon::PasswordMatches(stored, ""));

  // The old password no longer signs on; the new one does.
  Type(form->Pswd(), "demo");
  Enter(form->Pswd());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"パスワードが不正です"});
  form->Pswd()->setText("s3cret");
  Enter(form->Pswd());
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(state.OperatorCode, "0000001");
}

TEST_P(SignOnTest, PlainPasswordSettingStoresTheTextItself) {
  edi::test::WriteFileBytes(state.Where.SettingsPath(), ToSjis("[K407365]\r\nPLAINPASSWORD=1\r\n").bytes);
  state.Config.PlainPasswords = app::ReadSettings(state.Where.SettingsPath(), state.Where.BaseFolder).PlainPasswords;
  PasswordForm* p = OpenPasswordForm("0000002", "sato2");
  ASSERT_NE(p, nullptr);
  p->Npswd()->setText("plain7");
  p->Kakunin()->setText("plain7");
  Enter(p->Kakunin());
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
  p->Npswd()->setText("s3cret");
  p->Kakunin()->setText("s3cret");
  Enter(p->Kakunin());
  EXPECT_EQ(form->PasswordScreen(), p);  // the screen stays open
  EXPECT_TRUE(p->isVisible());
  ASSERT_EQ(op.messages.size(), 1u);
  const std::string& shown = op.messages[0].text;
  EXPECT_EQ(shown.rfind("パスワードを更新できませんでした\n", 0), 0u) << shown;
  EXPECT_NE(shown.find("refused"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  EXPECT_EQ(op.messages[0].parent, p);
  EXPECT_EQ(p->FocusBox(), p->Kakunin());
  EXPECT_EQ(p->Kakunin()->text(), "s3cret");  // kept for another try
  EXPECT_FALSE(state.Db->InTransaction());
  EXPECT_EQ(StoredPassword("0000001"), "demo");
  EXPECT_EQ(form->Pswd()->text(), "demo");  // not emptied: nothing was saved
  // The old password still works on the sign-on screen.
  QTest::keyClick(p->Kakunin(), Qt::Key_Escape);
  Enter(form->Pswd());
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
  ExpectFocusBox(form.get(), form->Opcd());
  EXPECT_EQ(form->Opcd()->selectedText(), "123456");
  // The password checked with that code: the focus goes back to the code across the box.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  TypeWhereTheCaretIs("demo");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(boxes.Texts().back(), "該当コードがありません");
  ExpectFocusBox(form.get(), form->Opcd());
  TypeWhereTheCaretIs("0000001");  // not appended: looked up at the seventh character
  EXPECT_EQ(form->Opcd()->text(), "0000001");
  ExpectFocusBox(form.get(), form->Pswd());

  TypeWhereTheCaretIs("wrongpass9");  // ten characters: checked at once
  EXPECT_EQ(boxes.Texts().back(), "パスワードが不正です");
  ExpectFocusBox(form.get(), form->Pswd());
  TypeWhereTheCaretIs("demo");  // the first character is not lost
  EXPECT_EQ(form->Pswd()->text(), "demo");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_EQ(form->result(), QDialog::Accepted);
}

TEST_P(SignOnTest, PasswordChangeKeepsTheKeyboardAfterItsMessages) {
  PasswordForm* p = OpenPasswordForm("0000001", "demo");
  ASSERT_NE(p, nullptr);
  RealBoxes boxes;
  p->Opcd()->clear();
  QTest::keyClick(p->Opcd(), Qt::Key_Down);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // in PSWD, with no code
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"ｵﾍﾟﾚｰﾀｺｰﾄﾞが入力されていません"});
  ExpectFocusBox(p, p->Opcd());
  TypeWhereTheCaretIs("0000001");
  EXPECT_EQ(p->Opcd()->text(), "0000001");
  ExpectFocusBox(p, p->Pswd());

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // the old password "demo"
  TypeWhereTheCaretIs("newpass");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  TypeWhereTheCaretIs("other");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);  // differs: both emptied
  EXPECT_EQ(boxes.Texts().back(), "パスワードが不正です");
  ExpectFocusBox(p, p->Kakunin());
  EXPECT_TRUE(p->Npswd()->text().isEmpty());
  TypeWhereTheCaretIs("x");
  EXPECT_EQ(p->Kakunin()->text(), "x");
  for (const RealBoxes::Box& b : boxes.boxes) EXPECT_EQ(b.owner, p) << b.text;
  // Nothing reached the sign-on screen behind.
  EXPECT_EQ(form->Opcd()->text(), "0000001");
  EXPECT_EQ(form->Pswd()->text(), "demo");
}

TEST_P(SignOnTest, WrongPasswordsInARowMakeTheNextCheckWait) {
  auto now = signon::SignOnThrottle::Clock::time_point{};
  form->Throttle().SetClock([&now] { return now; });
  auto tryPassword = [&](const char* password) {
    op.messages.clear();
    form->Opcd()->setText("0000001");
    form->Pswd()->setText(QString::fromUtf8(password));
    Enter(form->Pswd());
    return op.Texts();
  };
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tryPassword("wrong"), std::vector<std::string>{"パスワードが不正です"}) << i;
  // The right password is not even checked until the wait is over; the window stays usable.
  EXPECT_EQ(tryPassword("demo"), std::vector<std::string>{"パスワードの誤りが続いたため、あと2秒お待ちください"});
  EXPECT_NE(form->result(), QDialog::Accepted);
  EXPECT_EQ(form->FocusBox(), form->Pswd());
  EXPECT_EQ(form->Pswd()->selectedText(), "demo");
  now += std::chrono::milliseconds(1500);
  EXPECT_EQ(tryPassword("demo"), std::vector<std::string>{"パスワードの誤りが続いたため、あと1秒お待ちください"});
  // The password change screen waits as well.
  PasswordForm* p = OpenPasswordForm("0000001", "demo");
  ASSERT_NE(p, nullptr);
  op.messages.clear();
  Enter(p->Pswd());
  EXPECT_EQ(op.Texts(), std::vector<std::string>{"パスワードの誤りが続いたため、あと1秒お待ちください"});
  QTest::keyClick(p->Pswd(), Qt::Key_Escape);
  now += std::chrono::milliseconds(500);
  EXPECT_EQ(tryPassword("wrong"), std::vector<std::string>{"パスワードが不正です"});  // the sixth: 4 seconds
  now += std::chrono::seconds(3);
  EXPECT_EQ(tryPassword("demo"), std::vector<std::string>{"パスワードの誤りが続いたため、あと1秒お待ちください"});
  now += std::chrono::seconds(1);
  EXPECT_TRUE(tryPassword("demo").empty());
  EXPECT_EQ(form->result(), QDialog::Accepted);

  // The count comes from the settings.
  state.Config.SignOnFailures = 2;
  SignOnForm strict(state);
  EXPECT_EQ(strict.Throttle().DelayAfter(2), std::chrono::seconds(2));
  EXPECT_EQ(strict.Throttle().DelayAfter(1), std::chrono::seconds(0));
}

// Back from the password change screen (closed with Esc, or after a save), the sign-on screen's
// focus box has the focus colour again, though F5 restyled the screen.
TEST_P(SignOnTest, TheFocusBoxKeepsItsColourAcrossThePasswordChange) {
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "saved" : "Esc");
    form->Opcd()->clear();
    form->Pswd()->clear();
    PasswordForm* p = OpenPasswordForm("0000001", save ? "demo" : "demo");
    ASSERT_NE(p, nullptr);
    if (save) {
      p->Npswd()->setText("demo");
      p->Kakunin()->setText("demo");
      Enter(p->Kakunin());
    } else {
      QTest::keyClick(p->Opcd(), Qt::Key_Escape);
    }
    ASSERT_EQ(form->PasswordScreen(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(form->FocusBox(), form->Pswd());
    EXPECT_TRUE(QTest::qWaitFor([&] { return Focus() == form->Pswd(); }));
    EXPECT_EQ(form->Pswd()->palette().color(QPalette::Base), QColor(255, 255, 0));
    EXPECT_EQ(form->Opcd()->palette().color(QPalette::Base), QColor(255, 255, 255));
  }
  EXPECT_TRUE(op.messages.empty());
}

// Tab and Shift+Tab into a code box that is full only move the caret there: the release of the
// key that brought it is not typing, so nothing is checked and the caret stays.
TEST_P(SignOnTest, TabIntoAFullCodeBoxChecksNothing) {
  Type(form->Opcd(), "0000001");
  ASSERT_EQ(Focus(), form->Pswd());
  for (auto [key, modifiers] :
       {std::pair{Qt::Key_Backtab, Qt::ShiftModifier}, std::pair{Qt::Key_Tab, Qt::NoModifier}}) {
    form->Pswd()->setFocus();
    QTest::keyPress(form->Pswd(), key, modifiers);
    ASSERT_EQ(Focus(), form->Opcd());
    QTest::keyRelease(Focus(), key, modifiers);  // where the focus is now
    EXPECT_EQ(Focus(), form->Opcd());
    EXPECT_EQ(form->FocusBox(), form->Opcd());
  }
  EXPECT_TRUE(op.messages.empty());
  // Typing there still checks it.
  QTest::keyClick(form->Opcd(), Qt::Key_End);
  QTest::keyClick(form->Opcd(), Qt::Key_Backspace);
  QTest::keyClicks(form->Opcd(), QStringLiteral("1"));
  EXPECT_EQ(Focus(), form->Pswd());
}

// The operator master locked by another connection for longer than the database waits: the screen
// goes on (events run, a notice says why), the keys typed meanwhile are dropped, and the lookup
// gives up with a sentence that says so, not with "該当コードがありません".
TEST_P(SignOnTest, ALockedDatabaseIsToldAfterItsWaitAndKeysTypedMeanwhileAreDropped) {
  // The database's own wait cut short for the test (SQLite's busy wait, PostgreSQL's lock wait).
  state.Db->ExecuteSql(state.Db->Dialect() == "sqlite" ? "PRAGMA busy_timeout = 1500" : "SET lock_timeout = '1500ms'");
  state.Db = std::make_unique<ResponsiveConnection>(std::move(state.Db));
  auto holder = database->LockAgainstReaders("FL0003担当者マスタ");
  bool noticeShown = false, busyPointer = false;
  QTimer during;
  during.setSingleShot(true);
  QObject::connect(&during, &QTimer::timeout, [&] {
    auto* notice = form->findChild<QLabel*>(kDatabaseWaitNoticeName);
    noticeShown = notice && notice->isVisible() && notice->text() == Q("データベースの応答を待っています…");
    busyPointer = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    QTest::keyClicks(form->Pswd(), QStringLiteral("abc"));
    QTest::keyClick(form->Pswd(), Qt::Key_Return);
  });
  during.start(ResponsiveConnection::kNoticeDelayMilliseconds + 400);
  Type(form->Opcd(), "0000001");  // the seventh character: looked up
  EXPECT_TRUE(noticeShown);
  EXPECT_TRUE(busyPointer);
  ASSERT_EQ(op.messages.size(), 1u);
  const std::string& shown = op.messages[0].text;
  EXPECT_EQ(shown.rfind("オペレータを確認できませんでした。\nデータベースが他の処理に使われていて", 0), 0u) << shown;
  EXPECT_NE(shown.find("\n("), std::string::npos) << shown;
  EXPECT_EQ(Focus(), form->Opcd());
  EXPECT_TRUE(form->Pswd()->text().isEmpty());
  EXPECT_EQ(form->findChild<QLabel*>(kDatabaseWaitNoticeName), nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Once the lock is gone the same keys look the operator up.
  holder.reset();
  op.messages.clear();
  form->Opcd()->clear();
  Type(form->Opcd(), "0000001");
  EXPECT_TRUE(op.messages.empty());
  EXPECT_EQ(Focus(), form->Pswd());
  EXPECT_FALSE(form->OperatorName()->text().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Db, SignOnTest, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

}  // namespace
}  // namespace edi::ui::test
