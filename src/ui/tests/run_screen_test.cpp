// A run from the main screen over the demo database: the progress window, the hourglass, the
// grid's state texts and row colours; and the other windows a run asks for (mail, save, messages).
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "platform/RunLock.h"
#include "run/CenterList.h"
#include "testsupport/Site.h"
#include "ui/MailForm.h"
#include "ui/MainForm.h"
#include "ui/ProgressForm.h"
#include "ui/QtOperator.h"
#include "ui/Twips.h"
#include "ui/tests/UiTestSupport.h"

namespace edi::ui::test {
namespace {

using edi::test::Backend;

// Presses the run button of a real MainForm over the demo database and watches what the run shows
// while it is going and what it leaves behind. The stages are replaced by lambdas that return
// scripted outcomes and look at the screen from inside the run. Messages end up in op, state texts
// and colours in the grid, and the progress window is reached through the QtOperator. The run
// happens inside the button's click, so results can be checked on the next line. The suite is
// repeated for each available database backend.
class RunScreenTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // Comes first because it prepares the state, including the database that LoadCenterList reads
    // below.
    site.Configure(state);
    state.config.colors = {.normalColor = kNormal, .errorColor = kError, .doneColor = kDone, .busyColor = kBusy};
    form = std::make_unique<MainForm>(state);
    ui = std::make_unique<QtOperator>(form.get());
    // The state holds a plain pointer; the fixture owns the QtOperator. Since ui is declared after
    // form, it is destroyed before the form it was built on.
    state.ui = ui.get();
    ASSERT_EQ(run::LoadCenterList(state.db.get(), *ui, form->Rows()).code, "0000");
    ASSERT_EQ(form->FillGrid().code, "0000");
    ShowActive(form.get());
  }

  // The click only selects the row, and Space then toggles it. This relies on the row not being
  // the last clicked one, or the click would toggle as well and Space would undo it. A fresh form
  // treats row 0 as already clicked, so row 0 must not be the first row ticked. Calling this twice
  // running for one row changes nothing.
  void Tick(int row) {
    CenterGrid* grid = form->Grid();
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Space);
  }
  // Columns 4, 5 and 6 are extraction, conversion and send, so index 0 of the result is the
  // extraction text.
  std::vector<std::string> RowTexts(int row) const {
    std::vector<std::string> t;
    for (int c = 4; c <= 6; ++c) t.push_back(form->Grid()->item(row, c)->text().toStdString());
    return t;
  }
  edi::test::Site site{GetParam()};
  Operator op;
  app::AppState state;
  std::unique_ptr<MainForm> form;
  std::unique_ptr<QtOperator> ui;
};

TEST_P(RunScreenTest, RunLeavesStateTextsAndColoursInTheGrid) {
  ASSERT_EQ(form->Rows().entries.size(), 5u);
  std::vector<std::string> ran;
  // Collected inside the stages and checked after the run, when the progress window is hidden
  // again. Each extraction overwrites the single values, so the checks see those of the last
  // center, C04; only running grows.
  struct Seen {
    bool progressShown = false, hourglass = false, busy = false, buttonDisabled = false;
    QString caption;
    QSize size;
    QRect labelGeometry;
    QString labelFamily;
    std::vector<std::string> running;  // the center and stage the progress window showed
  } seen;
  run::Stages stages;
  // The row of the center being run.
  auto rowOf = [&](const std::string& center) {
    const auto& entries = form->Rows().entries;
    for (std::size_t r = 0; r < entries.size(); ++r) {
      if (entries[r].centerCode == center) return static_cast<int>(r);
    }
    return -1;
  };
  // Turns a code text into a failed outcome with a fixed reason, or gives success. Each stage
  // below uses it to fail for exactly one center.
  auto answer = [](bool fails, const char* code) {
    return fails ? Outcome::Failure(CodeOfText(code, CodePlace::kRun).value(), "scripted") : Outcome::Success();
  };
  stages.extraction = [&](const app::RunContext& run, run::RunServices&) {
    const std::string& center = run.centerCode;
    ran.push_back(center);
    ProgressForm* p = ui->Progress();
    // Guards against there being no progress window, so that its absence shows up as a failed
    // check after the run and not as a crash in the stage.
    seen.progressShown = p && p->isVisible();
    if (p) {
      seen.caption = p->windowTitle();
      seen.size = p->size();
      auto* label = p->findChild<QLabel*>("Label1");
      seen.labelGeometry = label->geometry();
      seen.labelFamily = QFontInfo(label->font()).family();
    }
    // overrideCursor() is null while no override is set, so it is tested before its shape is read.
    seen.hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    seen.busy = form->Rows().runBusy;
    seen.buttonDisabled = !form->RunButton()->isEnabled();
    // While a stage runs its row is in the busy colour.
    EXPECT_TRUE(RowInColour(form->Grid(), rowOf(center), kBusy));
    // The state text is already in the grid when the stage is called, not written once it returns.
    EXPECT_EQ(RowTexts(rowOf(center))[0], "抽出中");
    // C02 stops here with 4100, so its conversion and send are never called. C03 stops in
    // conversion and C04 in send.
    return answer(center == "C02", "4100");
  };
  auto progressShows = [&] {
    ProgressForm* p = ui->Progress();
    seen.running.push_back(p->CenterText().toStdString() + " / " + p->StageText().toStdString());
  };
  stages.conversion = [&](const app::RunContext& run, run::RunServices&) {
    progressShows();
    return answer(run.centerCode == "C03", "7200");
  };
  stages.send = [&](const app::RunContext& run, run::RunServices&) {
    progressShows();
    return answer(run.centerCode == "C04", "5100");
  };
  form->SetStages(stages);

  // Ticked in the order 3, 0, 1, 2; row 4 is ticked but already run, so the run skips it.
  for (int row : {3, 0, 1, 2, 4}) Tick(row);
  form->Rows().entries[4].rowState = run::RowState::kDone;
  QTest::mouseClick(form->RunButton(), Qt::LeftButton);

  // The run follows the order of the rows, not the order of ticking, and C05 is missing because
  // its row is already done.
  EXPECT_EQ(ran, (std::vector<std::string>{"C01", "C02", "C03", "C04"}));
  EXPECT_TRUE(seen.progressShown);
  EXPECT_EQ(seen.caption, Q("組立メーカEDI手動送信"));
  EXPECT_EQ(seen.size, TwipsSize(3030, 1665));
  EXPECT_EQ(seen.labelGeometry, TwipsRect(360, 540, 2175, 615));
  EXPECT_EQ(seen.labelFamily, "IPAGothic");
  EXPECT_TRUE(seen.hourglass);
  EXPECT_TRUE(seen.busy);
  EXPECT_TRUE(seen.buttonDisabled);
  // Only conversion and send add to this list. C01 and C04 reach both, C03 only conversion, and
  // C02 neither: 2 + 2 + 1 = 5 entries.
  EXPECT_EQ(seen.running,
            (std::vector<std::string>{"C01 東海精機株式会社　部品センター / 変換中",
                                      "C01 東海精機株式会社　部品センター / 送信中", "C03 関西ﾌﾟﾚｽ工業 / 変換中",
                                      "C04 九州樹脂化成（XML） / 変換中", "C04 九州樹脂化成（XML） / 送信中"}));

  EXPECT_EQ(RowTexts(0), (std::vector<std::string>{"OK", "OK", "OK"}));
  // A failed stage leaves its error text in its own column, and the columns of the stages after it
  // stay empty. The stages before it keep "OK".
  EXPECT_EQ(RowTexts(1), (std::vector<std::string>{"抽出ｴﾗｰ", "", ""}));
  EXPECT_EQ(RowTexts(2), (std::vector<std::string>{"OK", "変換ｴﾗｰ", ""}));
  EXPECT_EQ(RowTexts(3), (std::vector<std::string>{"OK", "OK", "送信ｴﾗｰ"}));
  EXPECT_EQ(RowTexts(4), (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(RowInColour(form->Grid(), 0, kDone));
  for (int row : {1, 2, 3}) EXPECT_TRUE(RowInColour(form->Grid(), row, kError)) << row;
  EXPECT_EQ(form->Rows().entries[0].StateText(run::Stage::kExtraction), "OK");
  EXPECT_EQ(form->Rows().entries[1].rowState, run::RowState::kFailed);

  EXPECT_FALSE(ui->Progress()->isVisible());
  // The hourglass has to be taken off as often as it was put on; one left over would still be
  // found here.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(form->RunButton()->isEnabled());
  EXPECT_FALSE(form->Rows().runBusy);
  // Failed stages show up in the grid only. With these scripted stages no message box interrupts
  // the run.
  EXPECT_TRUE(op.messages.empty());

  // A second press runs nothing: every ticked row has been run.
  ran.clear();
  // The ticks are still set, so it is the row state that holds the rows back. This includes the
  // failed ones: C02 to C04 are not tried again either.
  QTest::mouseClick(form->RunButton(), Qt::LeftButton);
  EXPECT_TRUE(ran.empty());
}

// While another program runs a batch on the same base folder, the run button runs nothing and
// says why.
TEST_P(RunScreenTest, ARunIsRefusedWhileAnotherHoldsTheLock) {
  bool ran = false;
  run::Stages stages;
  stages.extraction = stages.conversion = stages.send = [&](const app::RunContext&, run::RunServices&) {
    ran = true;
    return Outcome::Success();
  };
  form->SetStages(stages);
  Tick(1);
  // Held until the end of the test. Without the check below, a lock that could not be taken would
  // make the test meaningless.
  platform::RunLock other(state.where.RunLockPath());
  ASSERT_TRUE(other.Held());
  QTest::mouseClick(form->RunButton(), Qt::LeftButton);
  EXPECT_FALSE(ran);
  ASSERT_EQ(op.messages.size(), 1u);
  // rfind with position 0 tests for a prefix, so the message may go on after the fixed part.
  EXPECT_EQ(op.messages[0].text.rfind(run::kRunRefusedMessage, 0), 0u) << op.messages[0].text;
  // The tick and the row state stay as they were, so the same choice can be run once the lock is
  // free.
  EXPECT_EQ(form->Rows().entries[1].selected, true);
  EXPECT_EQ(RowTexts(1), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(form->Rows().entries[1].rowState, run::RowState::kNotRun);
  EXPECT_TRUE(form->RunButton()->isEnabled());
}

// Keys and clicks during a run change nothing, neither at once nor once the run is over; a close
// request is answered with a message and the run goes on.
TEST_P(RunScreenTest, InputDuringARunChangesNoTickAndCloseIsAnswered) {
  // Row 2 goes first on purpose: on a fresh form the click on row 0 would already toggle it, and
  // Space would take the tick away again.
  Tick(2);
  Tick(0);
  CenterGrid* grid = form->Grid();
  auto ticks = [&] {
    std::string t;
    for (int r = 0; r < grid->rowCount(); ++r) t += grid->item(r, 0)->text().toStdString();
    return t;
  };
  const std::string before = ticks();
  ASSERT_EQ(before, "○×○××");
  run::Stages stages;
  std::vector<std::string> ran;
  // Called once for C01 and once for C03, so all the input below is sent twice.
  stages.extraction = [&](const app::RunContext& run, run::RunServices& services) {
    ran.push_back(run.centerCode);
    form->activateWindow();
    // The wait handles events in the middle of the run, and the grid can only take the focus once
    // its window is active.
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    grid->setFocus();
    EXPECT_EQ(QApplication::focusWidget(), grid);
    QTest::keyClick(grid, Qt::Key_Space);  // the selection covers the row being run
    QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(grid, Qt::Key_Space);
    // Row 1 is not ticked and not run. Two clicks on its code cell would tick it at any other
    // time, since the first selects and the second toggles.
    const QRect cell = grid->visualRect(grid->model()->index(1, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // Still waiting when the run ends.
    QCoreApplication::postEvent(grid, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
    EXPECT_FALSE(form->close());
    services.ui.WhileOutsideProgramRuns();
    return Outcome::Success();
  };
  stages.conversion = stages.send = [](const app::RunContext&, run::RunServices&) { return Outcome::Success(); };
  form->SetStages(stages);
  QTest::mouseClick(form->RunButton(), Qt::LeftButton);
  EXPECT_EQ(ran, (std::vector<std::string>{"C01", "C03"}));
  EXPECT_EQ(ticks(), before);
  // The entry is checked besides the marks, because a change there would not have to show in the
  // grid.
  EXPECT_EQ(form->Rows().entries[1].selected, false);
  // One refused close for each of the two centers run, both answered while the run was busy.
  EXPECT_EQ(op.Texts(), std::vector<std::string>(2, "処理中のため終了できません。処理が終わるまでお待ちください。"));
  for (const MessageRequest& m : op.messages) EXPECT_EQ(m.parent, form.get());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(op.Ended());
  // After the run the main screen has the keyboard again.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  grid->setFocus();
  QTest::keyClick(grid, Qt::Key_Space);
  // Shows that the same key does work once the run is over, so the unchanged ticks above come from
  // the busy state and not from a grid that ignores keys.
  EXPECT_NE(ticks(), before);
}

// The progress window shows the whole center name: it widens about its middle for a long one, and
// is as designed again for a short one.
TEST_P(RunScreenTest, TheProgressWindowShowsTheWholeCenterName) {
  ui->ShowProgress();
  ProgressForm* p = ui->Progress();
  // Taken at the design width, before the long name widens the window, as the reference for the
  // check that it grows to both sides equally.
  const int middle = p->geometry().center().x();
  const std::string name = "東海精機株式会社　部品センター第二物流倉庫";
  ui->ShowRunning("C01", name, "抽出中");
  auto* center = p->findChild<QLabel*>("Center");
  EXPECT_EQ(center->text().toStdString(), "C01 " + name);
  // The label must be at least as wide as its text is drawn in its own font, otherwise the name
  // would be cut off.
  EXPECT_GE(center->width(), center->fontMetrics().horizontalAdvance(center->text()));
  EXPECT_GT(p->width(), TwipsSize(3030, 1665).width());
  EXPECT_LE(p->width(), p->screen()->availableGeometry().width());
  // QRect::center() rounds to whole pixels, so a change between odd and even widths can move the
  // middle by one.
  EXPECT_LE(std::abs(p->geometry().center().x() - middle), 1);
  auto* title = p->findChild<QLabel*>("Label1");
  // The title is not exactly centred even in the design: its middle is at 360 + 2175 / 2 = 1447.5
  // twips, that of the window at 3030 / 2 = 1515. The tolerance of 200 twips covers this
  // difference of 67.5.
  EXPECT_LE(std::abs(title->geometry().center().x() - p->width() / 2), Px(200));
  ui->ShowRunning("C03", "関西ﾌﾟﾚｽ工業", "変換中");
  EXPECT_EQ(p->size(), TwipsSize(3030, 1665));
  EXPECT_EQ(title->geometry(), TwipsRect(360, 540, 2175, 615));
  ui->HideProgress();
}

INSTANTIATE_TEST_SUITE_P(Db, RunScreenTest, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

TEST(RunWindowsTest, MailWindowListsTheLinesWhileItIsOpen) {
  QtOperator ui;
  ui.ShowMailForm();
  MailForm* mail = ui.Mail();
  ASSERT_NE(mail, nullptr);
  EXPECT_TRUE(mail->isVisible());
  EXPECT_EQ(mail->windowTitle(), Q("メール送受信"));
  EXPECT_EQ(mail->size(), TwipsSize(4470, 2085));
  auto* label = mail->findChild<QLabel*>("Label1");
  EXPECT_EQ(label->text(), Q("メール送受信中・・・"));
  EXPECT_EQ(label->geometry(), TwipsRect(90, 120, 4305, 495));
  // 20.25 has an exact binary value, so comparing the floating point size for equality is sound.
  EXPECT_EQ(label->font().pointSizeF(), 20.25);
  EXPECT_EQ(QFontInfo(label->font()).family(), "IPAPGothic");
  QListWidget* list = mail->Lines();
  EXPECT_EQ(list->objectName(), "Lst_Hyoji");
  EXPECT_EQ(list->geometry(), TwipsRect(60, 690, 4365, 1320));
  EXPECT_EQ(QFontInfo(list->font()).family(), "IPAGothic");
  ui.AddMailLine("パラメータチェック");
  ui.AddMailLine("INIファイル読込み");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), Q("INIファイル読込み"));
  ui.CloseMailForm();
  // Mail() goes back to null on closing, so the pointers fetched above are not used from here on.
  EXPECT_EQ(ui.Mail(), nullptr);
  ui.AddMailLine("after");  // no window: nothing happens
}

TEST(RunWindowsTest, MessagesAndTheSaveDialogGoThroughTheOnePlace) {
  Operator op;
  QtOperator ui;
  ui.ShowMessage("5100");
  ASSERT_EQ(op.messages.size(), 1u);
  EXPECT_EQ(op.messages[0].buttons, MessageButtons::Ok);
  EXPECT_EQ(op.messages[0].icon, MessageIcon::None);
  EXPECT_EQ(op.messages[0].caption, "組立メーカEDI手動送信");

  // The answers are used up in order: the first request gets a path, the second gets nullopt,
  // which stands for a cancelled dialog and must reach the caller unchanged.
  op.saveAnswers = {std::string("/tmp/x/C03SEND.CII"), std::nullopt};
  EXPECT_EQ(ui.AskSaveFileName("/tmp/x", "C03SEND.CII"), "/tmp/x/C03SEND.CII");
  EXPECT_EQ(ui.AskSaveFileName("/tmp/x", ""), std::nullopt);
  ASSERT_EQ(op.saveRequests.size(), 2u);
  EXPECT_EQ(op.saveRequests[0].folder, "/tmp/x");
  EXPECT_EQ(op.saveRequests[0].proposedName, "C03SEND.CII");
}

TEST(RunWindowsTest, RealSaveDialogHasTheDesignSettings) {
  edi::test::TempDir dir;
  edi::test::WriteFileBytes(dir.File("NOEXT"), "x");
  struct Seen {
    QStringList filters;
    // The flags start at the opposite of what is expected, so the test also fails if the timer's
    // code never gets to read the dialog.
    bool native = true, confirms = false, save = false, listsFileWithoutDot = false;
    QString folder;
    QStringList selected;
  } seen;
  // AskSaveFile blocks until its dialog is closed. The timer is therefore set before the call and
  // fires in the dialog's own event loop, where it reads the settings and then accepts.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // A fatal check leaves only this lambda, not the test around it.
    ASSERT_NE(dialog, nullptr);
    seen.filters = dialog->nameFilters();
    seen.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
    seen.confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
    seen.save = dialog->acceptMode() == QFileDialog::AcceptSave;
    seen.folder = dialog->directory().absolutePath();
    seen.selected = dialog->selectedFiles();
    if (auto* model = dialog->findChild<QFileSystemModel*>()) {
      // The pattern must be "*" although the filter text says "*.*", because Qt takes "*.*"
      // literally and would hide names without a dot.
      seen.listsFileWithoutDot = model->nameFilters() == QStringList{"*"};
    }
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  const std::optional<std::string> chosen = AskSaveFile({.folder = dir.path().string(), .proposedName = "C03SEND.CII"});
  EXPECT_EQ(seen.filters, QStringList{Q("全てのﾌｧｲﾙ(*.*)")});
  EXPECT_FALSE(seen.native);
  EXPECT_TRUE(seen.confirms);
  EXPECT_TRUE(seen.save);
  EXPECT_TRUE(seen.listsFileWithoutDot);
  EXPECT_EQ(seen.folder.toStdString(), dir.path().string());
  // No file of the proposed name exists in the new folder, so accepting raises no overwrite
  // question and the proposed path comes back as it is.
  EXPECT_EQ(chosen, dir.File("C03SEND.CII"));
}

}  // namespace
}  // namespace edi::ui::test
