// The screens on a real X server with a window manager, driven with real key events: the keyboard
// stays with the password change screen across its message boxes, and the main screen repaints and
// answers the window manager while an outside program of a run is waited for.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "run/CenterList.h"
#include "run/ExtractionStep.h"
#include "signon/OperatorMaster.h"
#include "testsupport/TestDatabase.h"
#include "ui/MainForm.h"
#include "ui/PasswordForm.h"
#include "ui/ProgressForm.h"
#include "ui/QtOperator.h"
#include "ui/SignOnForm.h"
#include "ui/tests/UiTestSupport.h"
#include "ui/tests/x11/X11TestSupport.h"

namespace edi::ui::test {
namespace {

using namespace std::chrono_literals;

// After each message box of the password change screen the keys typed as soon as the box has gone
// land in the box the screen names, never in the sign-on screen behind it.
TEST_P(DesktopX11Test, KeysAfterAMessageBoxReachThePasswordChangeScreen) {
  SetProgramEnder([](int) {});
  SignOnForm signOn(state);
  ASSERT_TRUE(signOn.Prepare());
  signOn.setWindowModality(Qt::ApplicationModal);  // as start-up runs it (exec)
  ShowActive(&signOn);
  BoxWatch boxes;
  Person person;

  person.Do([](XSession& x) {
    x.Type("0000001");  // the seventh character looks the operator up and moves on
    x.Type("demo");
    x.Key("F5");
  });
  ASSERT_EQ(person.Finish(), "");
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return signOn.PasswordScreen() && QApplication::focusWidget() == signOn.PasswordScreen()->OperatorCodeBox();
  }));
  PasswordForm* p = signOn.PasswordScreen();

  // Enter in the empty new password: a message; Enter closes it and the new password is typed.
  person.Do([&boxes](XSession& x) {
    x.Key("Down");
    x.Key("Down");
    x.Key("Return");
    Expect(WaitUntil([&] { return boxes.active == 1; }), "the first message box");
    x.Key("Return");
    Expect(WaitUntil([&] { return boxes.closed == 1; }), "the first message box to go");
    x.Type("s3cret");
  });
  ASSERT_EQ(person.Finish(), "");
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"新パスワードが入力されていません"});
  EXPECT_TRUE(QTest::qWaitFor([&] { return p->NewPasswordBox()->text() == "s3cret"; }))
      << p->NewPasswordBox()->text().size() << " characters";
  EXPECT_EQ(QApplication::focusWidget(), p->NewPasswordBox());
  EXPECT_EQ(p->FocusBox(), p->NewPasswordBox());

  // A confirmation that differs: both emptied, the keys go to the confirmation.
  person.Do([&boxes](XSession& x) {
    x.Key("Return");
    x.Type("other");
    x.Key("Return");
    Expect(WaitUntil([&] { return boxes.active == 2; }), "the second message box");
    x.Key("Return");
    Expect(WaitUntil([&] { return boxes.closed == 2; }), "the second message box to go");
    x.Type("x9");
  });
  ASSERT_EQ(person.Finish(), "");
  EXPECT_EQ(boxes.texts.back(), "パスワードが不正です");
  EXPECT_TRUE(QTest::qWaitFor([&] { return p->ConfirmationBox()->text() == "x9"; }));
  EXPECT_TRUE(p->NewPasswordBox()->text().isEmpty());

  // Nothing reached the sign-on screen behind; the change is saved with the keys alone.
  EXPECT_EQ(signOn.OperatorCodeBox()->text(), "0000001");
  EXPECT_EQ(signOn.PasswordBox()->text(), "demo");
  person.Do([](XSession& x) {
    x.Key("Up");
    x.Type("s3cret");
    x.Key("Return");   // to the confirmation, its "x9" selected
    x.Type("s3cret");  // and replaced
    x.Key("Return");
  });
  ASSERT_EQ(person.Finish(), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return signOn.PasswordScreen() == nullptr; }));
  auto record = signon::LookupOperator(*state.db, "0000001");
  ASSERT_TRUE(record);
  EXPECT_TRUE(signon::PasswordMatches(record->storedPassword.get(), "s3cret"));

  // Back on the sign-on screen, whose emptied password box has the keyboard: the new password
  // signs on.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == signOn.PasswordBox(); }));
  person.Do([](XSession& x) {
    x.Type("s3cret");
    x.Key("Return");
  });
  ASSERT_EQ(person.Finish(), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return signOn.result() == QDialog::Accepted; }));
  EXPECT_EQ(state.operatorCode, "0000001");
  SetProgramEnder({});
}

// While the extraction program runs (held until the test lets it end) the main screen repaints
// what was laid over it, the progress window names the center and the stage, and a close request
// through the window manager is answered with a message and never marks the window as hung.
TEST_P(DesktopX11Test, MainScreenRepaintsAndAnswersWhileTheExtractionProgramRuns) {
  SetProgramEnder([](int) {});
  const std::string gate = HoldTheExtraction();

  MainForm form(state);
  QtOperator ui(&form);
  state.ui = &ui;
  ASSERT_EQ(run::LoadCenterList(state.db.get(), ui, form.Rows()).code, "0000");
  ASSERT_EQ(form.FillGrid().code, "0000");
  form.Rows().entries[0].selected = true;
  form.ShowRow(0);
  ShowActive(&form);

  form.SetStages(HeldExtractionStages());

  // The empty gray area of the grid, away from where the progress window and the message box show.
  CenterGrid* grid = form.Grid();
  const QPoint spot = grid->viewport()->mapToGlobal(QPoint(20, grid->viewport()->height() - 60));
  const unsigned long mainWindow = form.winId();
  constexpr std::uint32_t kGray = 0x808080;

  // Looked at from the screens' own thread, which runs these timers only while events are let in.
  std::vector<std::string> progressSeen;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!extracting || !ui.Progress() || !ui.Progress()->isVisible()) return;
    const std::string seen =
        ui.Progress()->CenterText().toStdString() + " / " + ui.Progress()->StageText().toStdString();
    if (progressSeen.empty() || progressSeen.back() != seen) progressSeen.push_back(seen);
  });
  probe.start(20);

  BoxWatch boxes;
  Person person;
  std::string shownName;
  person.Do([&](XSession& x) {
    struct LetItEnd {  // whatever happens, the outside program ends and the run with it
      std::string path;
      ~LetItEnd() { edi::test::WriteFileBytes(path, "go"); }
    } letItEnd{gate};
    Expect(WaitUntil([&] { return extracting.load(); }), "the extraction program");
    Expect(WaitUntil([&] { return x.Shows(spot.x(), spot.y(), 16, 16, kGray); }), "the grid before it is covered");
    const unsigned long cover = x.Cover(spot.x() - 8, spot.y() - 8, 64, 32);
    Expect(WaitUntil([&] { return x.Shows(spot.x(), spot.y(), 16, 16, 0x000000); }), "the cover");
    x.Uncover(cover);
    Expect(WaitUntil([&] { return x.Shows(spot.x(), spot.y(), 16, 16, kGray); }), "the grid repainted");

    x.RequestClose(mainWindow);
    Expect(WaitUntil([&] { return boxes.active == 1; }), "the answer to the close request");
    shownName = x.ShownName(mainWindow);
    x.Key("Return");
    Expect(WaitUntil([&] { return boxes.closed >= 1; }), "the message box to close");
    Expect(extracting.load(), "the extraction program to be still running");
  });
  {
    GiveUpOnBoxes giveUp;
    QTest::mouseClick(form.RunButton(), Qt::LeftButton);  // returns when the run is over
  }
  ASSERT_EQ(person.Finish(), "");
  probe.stop();

  EXPECT_EQ(boxes.texts, std::vector<std::string>{"処理中のため終了できません。処理が終わるまでお待ちください。"});
  EXPECT_EQ(shownName.find("Not Responding"), std::string::npos) << shownName;
  EXPECT_EQ(shownName.find("組立メーカEDI手動送信"), 0u) << shownName;
  EXPECT_EQ(progressSeen, std::vector<std::string>{"C01 東海精機株式会社　部品センター / 抽出中"});
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.Rows().entries[0].StateText(run::Stage::kExtraction), "OK");
  EXPECT_EQ(form.Rows().entries[0].StateText(run::Stage::kSend), "OK");
  SetProgramEnder({});
}

INSTANTIATE_TEST_SUITE_P(Db, DesktopX11Test, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

}  // namespace
}  // namespace edi::ui::test
