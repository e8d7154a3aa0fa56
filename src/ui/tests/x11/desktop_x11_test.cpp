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
#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"
#include "transport/tests/RunTestFiles.h"
#include "ui/MainForm.h"
#include "ui/PasswordForm.h"
#include "ui/ProgressForm.h"
#include "ui/QtOperator.h"
#include "ui/SignOnForm.h"
#include "ui/tests/UiTestSupport.h"
#include "ui/tests/x11/XSession.h"

namespace edi::ui::test {
namespace {

using edi::test::Backend;
using namespace std::chrono_literals;

// Waits on the test's thread for something the screens do; bounded, never a measure of speed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Counts the message boxes that became the active window and keeps their texts (on the screens'
// thread; the count may be read from any).
class BoxWatch : public QObject {
 public:
  BoxWatch() { qApp->installEventFilter(this); }
  ~BoxWatch() override { qApp->removeEventFilter(this); }
  std::atomic<int> active{0};
  std::atomic<int> closed{0};
  std::vector<std::string> texts;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (auto* box = qobject_cast<QMessageBox*>(watched)) {
      if (event->type() == QEvent::WindowActivate && box->isVisible()) {
        texts.push_back(box->text().toStdString());
        ++active;
      } else if (event->type() == QEvent::Hide) {
        ++closed;
      }
    }
    return false;
  }
};

void CloseEveryBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->reject();
  }
}

// A box that keys gone astray opened would hold the screens' thread for ever: after a while the
// boxes are closed and the test fails instead.
class GiveUpOnBoxes {
 public:
  GiveUpOnBoxes() {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [] {
      ADD_FAILURE() << "a message box was still open";
      CloseEveryBox();
    });
    timer_.start(40000);
  }

 private:
  QTimer timer_;
};

// The keys of a person on a thread of their own, while the screens run; the screens' thread waits
// for the keys to be done, letting events run.
class Person {
 public:
  ~Person() { Join(); }
  void Do(std::function<void(XSession&)> keys) {
    Join();
    done_ = false;
    thread_ = std::thread([this, keys = std::move(keys)] {
      try {
        keys(x_);
      } catch (const std::exception& e) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          failure_ = e.what();
        }
        QMetaObject::invokeMethod(qApp, CloseEveryBox, Qt::QueuedConnection);
      }
      done_ = true;
    });
  }
  // Lets events run until the keys are done; the failure the person met, if any.
  std::string Finish() {
    GiveUpOnBoxes giveUp;
    EXPECT_TRUE(QTest::qWaitFor([this] { return done_.load(); }, 60000));
    Join();
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }
  XSession& X() { return x_; }

 private:
  void Join() {
    if (thread_.joinable()) thread_.join();
  }
  XSession x_;
  std::thread thread_;
  std::atomic<bool> done_{true};
  std::mutex mutex_;
  std::string failure_;
};

void Expect(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("gave up waiting: ") + what);
}

class DesktopX11Test : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under scripts/with-x-session.sh";
    database = edi::test::TestDatabase::Create(GetParam());
    database->LoadDemoData();
    state.Db = database->OpenConnection();
    state.Config.Display = GoodDisplay();
    state.Where.BaseFolder = dir.path().string();
    state.Where.ExeFolder = dir.path().string();
  }

  edi::test::TempDir dir;
  std::unique_ptr<edi::test::TestDatabase> database;
  app::AppState state;
};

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
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return signOn.PasswordScreen() && QApplication::focusWidget() == signOn.PasswordScreen()->Opcd(); }));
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
  EXPECT_TRUE(QTest::qWaitFor([&] { return p->Npswd()->text() == "s3cret"; }))
      << p->Npswd()->text().size() << " characters";
  EXPECT_EQ(QApplication::focusWidget(), p->Npswd());
  EXPECT_EQ(p->FocusBox(), p->Npswd());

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
  EXPECT_TRUE(QTest::qWaitFor([&] { return p->Kakunin()->text() == "x9"; }));
  EXPECT_TRUE(p->Npswd()->text().isEmpty());

  // Nothing reached the sign-on screen behind; the change is saved with the keys alone.
  EXPECT_EQ(signOn.Opcd()->text(), "0000001");
  EXPECT_EQ(signOn.Pswd()->text(), "demo");
  person.Do([](XSession& x) {
    x.Key("Up");
    x.Type("s3cret");
    x.Key("Return");   // to the confirmation, its "x9" selected
    x.Type("s3cret");  // and replaced
    x.Key("Return");
  });
  ASSERT_EQ(person.Finish(), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return signOn.PasswordScreen() == nullptr; }));
  auto record = signon::LookupOperator(*state.Db, "0000001");
  ASSERT_TRUE(record);
  EXPECT_TRUE(signon::PasswordMatches(record->storedPassword.get(), "s3cret"));

  // Back on the sign-on screen, whose emptied password box has the keyboard: the new password
  // signs on.
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == signOn.Pswd(); }));
  person.Do([](XSession& x) {
    x.Type("s3cret");
    x.Key("Return");
  });
  ASSERT_EQ(person.Finish(), "");
  EXPECT_TRUE(QTest::qWaitFor([&] { return signOn.result() == QDialog::Accepted; }));
  EXPECT_EQ(state.OperatorCode, "0000001");
  SetProgramEnder({});
}

// While the extraction program runs (held until the test lets it end) the main screen repaints
// what was laid over it, the progress window names the center and the stage, and a close request
// through the window manager is answered with a message and never marks the window as hung.
TEST_P(DesktopX11Test, MainScreenRepaintsAndAnswersWhileTheExtractionProgramRuns) {
  SetProgramEnder([](int) {});
  for (const char* f : {"in", "out", "old", "pr", "mgst", "bin", "qtx", "pkg"}) {
    std::filesystem::create_directories(dir.path() / f);
  }
  const std::string gate = dir.File("let-it-end");
  const std::string program = edi::test::InstallSimulator("extract_sim", dir.File("bin"),
                                                          "EDI_OUT=" + dir.Folder() + "out/\nWAIT_FOR=" + gate + "\n");
  edi::test::WriteSjisFile(state.Where.SettingsPath(),
                           "[PATH]\nPRPATH=" + dir.File("pr") + "\nMGCMDLINEKS=" + program + "\n[JKBN_K_S]\n0100\n");
  state.Config = app::ReadSettings(state.Where.SettingsPath(), state.Where.BaseFolder);
  state.Config.Display = GoodDisplay();
  state.Config.StartupError.clear();  // the display values are set above, as start-up would have read them
  state.Config.Paths.InFolder = dir.Folder() + "in/";
  state.Config.Paths.OutFolder = dir.Folder() + "out/";
  state.Config.Paths.OldFileFolder = dir.Folder() + "old/";
  state.Config.Paths.MgstPath = dir.File("mgst");
  state.Config.Paths.QtxPath = dir.Folder() + "qtx/";  // the first center sends by TCP
  state.Config.Paths.QtxPackagePath = dir.Folder() + "pkg/";
  state.Config.Colors = {.NormalColor = 0, .ErrorColor = 0x0000FF, .DoneColor = 0xFF0000, .BusyColor = 0x008000};

  MainForm form(state);
  QtOperator ui(&form);
  state.Ui = &ui;
  ASSERT_EQ(run::LoadCenterList(state.Db.get(), ui, form.Rows()).code, "0000");
  ASSERT_EQ(form.FillGrid().code, "0000");
  form.Rows().Entries[0].Selected = true;
  form.ShowRow(0);
  ShowActive(&form);

  std::atomic<bool> extracting{false};
  run::Stages stages;
  stages.Extraction = [&](const app::RunContext& run, run::RunServices& services) {
    extracting = true;
    Outcome outcome = run::ExtractionStep(run, services);
    extracting = false;
    return outcome;
  };
  stages.Conversion = stages.Send = [](const app::RunContext&, run::RunServices&) { return Outcome::Success(); };
  form.SetStages(stages);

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
  EXPECT_EQ(form.Rows().Entries[0].StateText(run::Stage::kExtraction), "OK");
  EXPECT_EQ(form.Rows().Entries[0].StateText(run::Stage::kSend), "OK");
  SetProgramEnder({});
}

INSTANTIATE_TEST_SUITE_P(Db, DesktopX11Test, testing::ValuesIn(edi::test::AvailableBackends()),
                         edi::test::BackendParamName());

}  // namespace
}  // namespace edi::ui::test
