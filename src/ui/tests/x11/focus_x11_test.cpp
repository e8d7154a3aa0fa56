// Where the keyboard and the windows are on a real X server with a window manager, driven with real
// key and pointer events: a click during a run moves nothing, the progress window stays above the
// main screen, the focus box keeps its colour across the password change, and the sign-on screen
// goes on while the database keeps its lookup waiting.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <atomic>

#include "run/CenterList.h"
#include "run/ExtractionStep.h"
#include "ui/HistoryForm.h"
#include "ui/MainForm.h"
#include "ui/PasswordForm.h"
#include "ui/ProgressForm.h"
#include "ui/QtOperator.h"
#include "ui/ResponsiveConnection.h"
#include "ui/SignOnForm.h"
#include "ui/tests/x11/X11TestSupport.h"

namespace edi::ui::test {
namespace {

class FocusX11Test : public DesktopX11Test {};

// The middle of a widget on the screen.
QPoint Middle(const QWidget* w) { return w->mapToGlobal(w->rect().center()); }

// A history window that keys gone astray opened would hold the test: it is closed, and the test
// fails.
class NoHistoryWindow : public QObject {
 public:
  NoHistoryWindow() { qApp->installEventFilter(this); }
  ~NoHistoryWindow() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (auto* form = qobject_cast<HistoryForm*>(watched); form && event->type() == QEvent::Show) {
      ADD_FAILURE() << "the history window opened";
      QTimer::singleShot(0, form, [form] { form->reject(); });
    }
    return false;
  }
};

// During a run a click on 履歴(F3) (disabled) and one on the main screen change nothing: the
// progress window stays above the main screen, and after the run Down and Space act on the grid.
TEST_P(FocusX11Test, ClicksDuringARunLeaveTheFocusAndTheProgressWindowWhereTheyWere) {
  SetProgramEnder([](int) {});
  const std::string gate = HoldTheExtraction();
  MainForm form(state);
  QtOperator ui(&form);
  state.ui = &ui;
  ASSERT_TRUE(run::LoadCenterList(state.db.get(), ui, form.Rows()).Ok());
  ASSERT_TRUE(form.FillGrid().Ok());
  ASSERT_GE(form.Rows().entries.size(), 2u);
  form.Rows().entries[0].selected = true;
  form.ShowRow(0);
  ShowActive(&form);
  ASSERT_EQ(QApplication::focusWidget(), form.Grid());

  form.SetStages(HeldExtractionStages());

  const QPoint historyButton = Middle(form.HistoryButton());
  CenterGrid* grid = form.Grid();
  const QPoint gridArea = grid->viewport()->mapToGlobal(QPoint(20, grid->viewport()->height() - 30));
  const unsigned long mainWindow = form.winId();
  // Seen from the screens' thread while the run lets events in.
  std::atomic<unsigned long> progressWindow{0};
  std::atomic<bool> historyEnabledDuringRun{false}, focusMovedDuringRun{false};
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!extracting) return;
    if (ui.Progress() && ui.Progress()->isVisible()) progressWindow = ui.Progress()->winId();
    if (form.HistoryButton()->isEnabled()) historyEnabledDuringRun = true;
    if (QApplication::focusWidget() && QApplication::focusWidget() != grid) focusMovedDuringRun = true;
  });
  probe.start(20);

  NoHistoryWindow noHistory;
  Person person;
  bool aboveBefore = false, aboveAfter = false;
  person.Do([&](XSession& x) {
    struct LetItEnd {
      std::string path;
      ~LetItEnd() { edi::test::WriteFileBytes(path, "go"); }
    } letItEnd{gate};
    Expect(WaitUntil([&] { return extracting.load() && progressWindow != 0; }), "the extraction program");
    aboveBefore = x.IsAbove(progressWindow, mainWindow);
    x.Click(historyButton.x(), historyButton.y());
    x.Click(gridArea.x(), gridArea.y());
    std::this_thread::sleep_for(500ms);  // the window manager has raised what the clicks raise
    aboveAfter = x.IsAbove(progressWindow, mainWindow);
  });
  QTest::mouseClick(form.RunButton(), Qt::LeftButton);  // returns when the run is over
  ASSERT_EQ(person.Finish(), "");
  probe.stop();
  EXPECT_TRUE(aboveBefore);
  EXPECT_TRUE(aboveAfter) << "the progress window went behind the main screen";
  EXPECT_FALSE(historyEnabledDuringRun);
  EXPECT_FALSE(focusMovedDuringRun);
  EXPECT_EQ(form.Rows().entries[0].StateText(run::Stage::kSend), "OK");

  // After the run: the keyboard is on the grid, the button enabled again.
  EXPECT_TRUE(form.HistoryButton()->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), grid);
  const int row = grid->Row();
  person.Do([](XSession& x) {
    x.Key("Down");
    x.Key("space");
  });
  ASSERT_EQ(person.Finish(), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.Rows().entries[row + 1].selected; })) << "the row below was not ticked";
  EXPECT_EQ(grid->Row(), row + 1);
  EXPECT_EQ(QApplication::focusWidget(), grid);
  SetProgramEnder({});
}

// F5, then Esc (or a save) on the password change screen: the sign-on screen's password box has
// the keyboard and shows the focus colour.
TEST_P(FocusX11Test, ThePasswordBoxShowsTheFocusColourAfterThePasswordChange) {
  SetProgramEnder([](int) {});
  SignOnForm signOn(state);
  ASSERT_TRUE(signOn.Prepare());
  signOn.setWindowModality(Qt::ApplicationModal);
  ShowActive(&signOn);
  InputBox* box = signOn.PasswordBox();
  // A strip at the right end of the box, where neither text nor caret is.
  const QPoint strip = box->mapToGlobal(QPoint(box->width() - 20, box->height() / 2 - 3));
  constexpr std::uint32_t kYellow = 0xFFFF00;  // TextFocusColor 65535
  BoxWatch boxes;
  Person person;
  person.Do([&](XSession& x) {
    x.Type("0000001");
    x.Type("demo");
    Expect(WaitUntil([&] { return x.Shows(strip.x(), strip.y(), 12, 6, kYellow); }), "the focus colour");
    x.Key("F5");
    Expect(WaitUntil([&] { return x.ShownWindows() == 2; }), "the password change screen");
    std::this_thread::sleep_for(300ms);
    x.Key("Escape");
    Expect(WaitUntil([&] { return x.ShownWindows() == 1; }), "the password change screen to close");
  });
  ASSERT_EQ(person.Finish(), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box; }));
  person.Do([&](XSession& x) {
    Expect(WaitUntil([&] { return x.Shows(strip.x(), strip.y(), 12, 6, kYellow); }, 5s), "the focus colour after Esc");
    x.Key("F5");
    Expect(WaitUntil([&] { return x.ShownWindows() == 2; }), "the password change screen");
    std::this_thread::sleep_for(300ms);
    x.Key("Down");
    x.Key("Down");
    x.Type("s3cret");
    x.Key("Return");
    x.Type("s3cret");
    x.Key("Return");
    Expect(WaitUntil([&] { return x.ShownWindows() == 1; }), "the password change screen to close");
    Expect(WaitUntil([&] { return x.Shows(strip.x(), strip.y(), 12, 6, kYellow); }, 5s),
           "the focus colour after the save");
    x.Type("s3cret");
    x.Key("Return");
  });
  ASSERT_EQ(person.Finish(), "");
  EXPECT_EQ(boxes.active, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return signOn.result() == QDialog::Accepted; }));
  SetProgramEnder({});
}

// Another connection holds the operator master locked while the operator code is typed: the
// sign-on screen repaints what was laid over it and shows that it waits; the keys typed meanwhile
// are dropped; once the lock is gone the lookup ends as usual.
TEST_P(FocusX11Test, TheSignOnScreenGoesOnWhileTheDatabaseIsLocked) {
  SetProgramEnder([](int) {});
  state.db = std::make_unique<ResponsiveConnection>(std::move(state.db));
  SignOnForm signOn(state);
  ASSERT_TRUE(signOn.Prepare());
  signOn.setWindowModality(Qt::ApplicationModal);
  ShowActive(&signOn);
  auto holder = site.Database().LockAgainstReaders("FL0003担当者マスタ");

  const QPoint corner = signOn.mapToGlobal(QPoint(6, signOn.height() - 12));  // the form's own colour
  constexpr std::uint32_t kFormGray = 0xC0C0C0;
  std::atomic<bool> noticeShown{false}, named{false};
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (auto* notice = signOn.findChild<QLabel*>(kDatabaseWaitNoticeName); notice && notice->isVisible()) {
      noticeShown = true;
    }
    named = !signOn.OperatorName()->text().isEmpty();
  });
  probe.start(20);
  BoxWatch boxes;
  Person person;
  person.Do([&](XSession& x) {
    x.Type("0000001");  // looked up at the seventh character: the lookup waits
    Expect(WaitUntil([&] { return noticeShown.load(); }), "the notice that the screen waits for the database");
    Expect(WaitUntil([&] { return x.Shows(corner.x(), corner.y(), 8, 8, kFormGray); }),
           "the screen before it is covered");
    const unsigned long cover = x.Cover(corner.x() - 4, corner.y() - 4, 40, 16);
    Expect(WaitUntil([&] { return x.Shows(corner.x(), corner.y(), 8, 8, 0x000000); }), "the cover");
    x.Uncover(cover);
    Expect(WaitUntil([&] { return x.Shows(corner.x(), corner.y(), 8, 8, kFormGray); }), "the screen repainted");
    x.Type("abc");
    x.Key("Return");
    std::this_thread::sleep_for(300ms);
    Expect(!named.load(), "the lookup to be still waiting");
    holder.reset();  // the lock is gone
    Expect(WaitUntil([&] { return named.load(); }), "the lookup");
  });
  ASSERT_EQ(person.Finish(), "");
  probe.stop();
  EXPECT_EQ(boxes.active, 0) << (boxes.texts.empty() ? "" : boxes.texts[0]);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == signOn.PasswordBox(); }));
  EXPECT_TRUE(signOn.PasswordBox()->text().isEmpty()) << "keys typed during the wait acted";
  EXPECT_EQ(signOn.findChild<QLabel*>(kDatabaseWaitNoticeName), nullptr);
  signOn.reject();
  SetProgramEnder({});
}

INSTANTIATE_TEST_SUITE_P(Db, FocusX11Test, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

}  // namespace
}  // namespace edi::ui::test
