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
#include "testsupport/Site.h"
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

// A site with the demo data.
class DesktopX11Test : public testing::TestWithParam<edi::test::Backend> {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under scripts/with-x-session.sh";
    site.Configure(state);
    state.config.display = GoodDisplay();
  }

  // The settings of a run whose extraction program (the stand-in) waits until the file named by
  // the returned path appears.
  std::string HoldTheExtraction() {
    const std::string gate = site.File("let-it-end");
    const std::string program = site.InstallExtraction("WAIT_FOR=" + gate + "\n");
    site.WriteSettingsText("[PATH]\nPRPATH=" + site.File("pr") + "\nMGCMDLINEKS=" + program + "\n[JKBN_K_S]\n0100\n");
    const app::PathSettings folders = state.config.paths;
    state.config = app::ReadSettings(state.where.SettingsPath(), state.where.baseFolder);
    state.config.display = GoodDisplay();
    state.config.startupError.clear();  // the display values are set above, as start-up would have read them
    state.config.paths = folders;       // the site's, with the transfer package's (the first center sends by TCP)
    state.config.colors = {.normalColor = 0, .errorColor = 0x0000FF, .doneColor = 0xFF0000, .busyColor = 0x008000};
    return gate;
  }

  // The stages of a run whose extraction is the real one (held by HoldTheExtraction), extracting
  // while it runs; conversion and send succeed at once.
  run::Stages HeldExtractionStages() {
    run::Stages stages;
    stages.extraction = [this](const app::RunContext& run, run::RunServices& services) {
      extracting = true;
      Outcome outcome = run::ExtractionStep(run, services);
      extracting = false;
      return outcome;
    };
    stages.conversion = stages.send = [](const app::RunContext&, run::RunServices&) { return Outcome::Success(); };
    return stages;
  }

  edi::test::Site site{GetParam()};
  app::AppState state;
  std::atomic<bool> extracting{false};
};

}  // namespace edi::ui::test
