#pragma once
// What the tests on a real X server share: bounded waits on the test's thread, a watch on the
// message boxes, and a person whose keys and clicks come from a thread of their own while the
// screens' thread runs.
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/AppState.h"
#include "app/Settings.h"
#include "run/BatchRun.h"
#include "run/ExtractionStep.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestDatabase.h"
#include "transport/tests/RunTestFiles.h"
#include "ui/tests/UiTestSupport.h"
#include "ui/tests/x11/XSession.h"

namespace edi::ui::test {

using namespace std::chrono_literals;

// Waits on the test's thread for something the screens do; bounded, never a measure of speed.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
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

inline void CloseEveryBox() {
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

inline void Expect(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("gave up waiting: ") + what);
}

// A database with the demo data and a base folder of the test's own.
class DesktopX11Test : public testing::TestWithParam<edi::test::Backend> {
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

  // Folders and settings of a run whose extraction program (the stand-in) waits until the file
  // named by the returned path appears.
  std::string HoldTheExtraction() {
    for (const char* f : {"in", "out", "old", "pr", "mgst", "bin", "qtx", "pkg"}) {
      std::filesystem::create_directories(dir.path() / f);
    }
    const std::string gate = dir.File("let-it-end");
    const std::string program = edi::test::InstallSimulator(
        "extract_sim", dir.File("bin"), "EDI_OUT=" + dir.Folder() + "out/\nWAIT_FOR=" + gate + "\n");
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
    return gate;
  }

  // The stages of a run whose extraction is the real one (held by HoldTheExtraction), extracting
  // while it runs; conversion and send succeed at once.
  run::Stages HeldExtractionStages() {
    run::Stages stages;
    stages.Extraction = [this](const app::RunContext& run, run::RunServices& services) {
      extracting = true;
      Outcome outcome = run::ExtractionStep(run, services);
      extracting = false;
      return outcome;
    };
    stages.Conversion = stages.Send = [](const app::RunContext&, run::RunServices&) { return Outcome::Success(); };
    return stages;
  }

  edi::test::TempDir dir;
  std::unique_ptr<edi::test::TestDatabase> database;
  app::AppState state;
  std::atomic<bool> extracting{false};
};

}  // namespace edi::ui::test
