// The database connection of the screens: calls on a thread of their own, the screens' events
// running while one waits.
#include "ui/ResponsiveConnection.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>

#include "base/OperatorText.h"
#include "ui/RunInputGuard.h"

namespace edi::ui {
namespace {

// A call that is over within this time never lets the screens' events in.
constexpr std::chrono::milliseconds kQuickCall{30};

// The notice on the active screen while a call waits.
class WaitNotice {
 public:
  // A modal dialog is preferred to the active window, because it is the screen the operator is
  // held in. With neither, no label is made and the wait goes on without a notice.
  WaitNotice() {
    QWidget* window = QApplication::activeModalWidget();
    if (!window) window = QApplication::activeWindow();
    if (!window) return;
    auto* label = new QLabel(QString::fromUtf8(kWaitingForDatabase), window);
    label->setObjectName(QString::fromLatin1(kDatabaseWaitNoticeName));
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(true);
    label->setBackgroundRole(QPalette::ToolTipBase);
    label->setForegroundRole(QPalette::ToolTipText);
    label->setFocusPolicy(Qt::NoFocus);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->adjustSize();
    label->resize(label->width() + 24, label->height() + 12);
    label->move((window->width() - label->width()) / 2, (window->height() - label->height()) / 2);
    label->show();
    label->raise();
    label_ = label;
  }
  ~WaitNotice() { delete label_; }

 private:
  // The label is a child of the window it covers. If that window is deleted while events run, this
  // pointer becomes null and the destructor deletes nothing.
  QPointer<QLabel> label_;
};

}  // namespace

// Runs the calls handed to it, one after the other, on its own thread.
class ResponsiveConnection::Worker {
 public:
  Worker() : thread_([this] { Loop(); }) {}
  // Jobs still queued are run before the join returns, so destruction lasts as long as they do.
  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void Post(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_all();
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        // An empty queue is the only way out, so ending_ alone does not stop the loop: with two
        // jobs left, both run first.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs without the mutex, so Post never waits for a statement. A job must not throw, as an
      // exception leaving the thread function ends the program.
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool ending_ = false;
  // Declared last: the thread starts in the constructor and uses the mutex, the queue and the flag
  // at once.
  std::thread thread_;
};

namespace {

// The state of one call handed to the worker, shared with it until both are done with it.
template <typename Result>
struct PendingCall {
  // Guards all the fields below, which both threads touch.
  std::mutex mutex;
  std::condition_variable over;
  bool done = false;
  std::optional<Result> result;
  std::exception_ptr error;
  // Null until the caller is about to enter its event loop; the job sends a quit only when it is
  // set.
  QPointer<QEventLoop> loop;
};

// Result of a call that returns void, since std::optional cannot hold void.
struct Nothing {};

// Without an application object the answer is false, and Call then runs the work directly.
bool OnScreensThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

// Runs work under callMutex_, directly for other threads and through the worker for the screens'
// thread. The latter first blocks for kQuickCall, then waits in a nested event loop. Screen code
// can therefore be re-entered by timers and paint events during a slow call, but not during a
// quick one.
template <typename Work>
auto ResponsiveConnection::Call(Work work) {
  using Returned = std::invoke_result_t<Work&>;
  constexpr bool kVoid = std::is_void_v<Returned>;
  using Result = std::conditional_t<kVoid, Nothing, Returned>;
  // Holds work by reference, and work holds the caller's arguments the same way, so they have to
  // outlive the job.
  auto run = [this, &work]() -> Result {
    std::lock_guard<std::mutex> lock(callMutex_);
    if constexpr (kVoid) {
      work();
      return Nothing{};
    } else {
      return work();
    }
  };
  // Copies the inner connection's statement text and status into this object after a call. A call
  // that threw skips this step, so both keep their earlier values.
  auto finish = [this](Result&& result) -> Returned {
    sqlText_ = inner_->SqlText();
    lastQueryStatus_ = inner_->LastQueryStatus();
    if constexpr (!kVoid) return std::move(result);
  };
  if (!OnScreensThread()) return finish(run());

  // Shared, because the job still has to release the mutex after it has set done, when the caller
  // may already be leaving.
  auto call = std::make_shared<PendingCall<Result>>();
  worker_->Post([call, run] {
    std::optional<Result> result;
    std::exception_ptr error;
    try {
      result.emplace(run());
    } catch (...) {
      // Carried over to the caller's thread and rethrown there.
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(call->mutex);
    call->result = std::move(result);
    call->error = error;
    call->done = true;
    call->over.notify_all();
    // Queued, because a direct quit before exec() has started would have no effect; a posted one
    // waits until the loop runs.
    if (call->loop) QMetaObject::invokeMethod(call->loop.data(), &QEventLoop::quit, Qt::QueuedConnection);
  });
  bool waited = false;
  {
    std::unique_lock<std::mutex> lock(call->mutex);
    // A 5 ms statement ends here with waited false, and no event has been processed.
    waited = !call->over.wait_for(lock, kQuickCall, [&] { return call->done; });
  }
  if (waited) {
    // The database keeps the call waiting: the screens go on, their input dropped.
    RunInputGuard guard(nullptr, RunInputGuard::CloseRequests::Refuse);
    QEventLoop loop;
    std::optional<WaitNotice> notice;
    bool busyPointer = false;
    // Started after the quick wait, so the notice comes about 30 + 300 ms after the call was
    // posted. A call of 200 ms drops input but shows neither pointer nor notice.
    QTimer showWait;
    showWait.setSingleShot(true);
    QObject::connect(&showWait, &QTimer::timeout, [&] {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      busyPointer = true;
      notice.emplace();
    });
    showWait.start(kNoticeDelayMilliseconds);
    // Checked and registered under one lock. Either the job has already finished and the loop is
    // skipped, since no quit would come, or the job finds the loop set and ends it.
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(call->mutex);
      done = call->done;
      if (!done) call->loop = &loop;
    }
    if (!done) loop.exec();
    // Stopped before the events are processed below; otherwise a late timeout could put up the
    // notice and the busy pointer again after they were taken away.
    showWait.stop();
    notice.reset();
    // Override cursors stack, so only the one set here is taken off.
    if (busyPointer) QApplication::restoreOverrideCursor();
    // The guard is still installed here, so input queued during the wait reaches its filter and
    // not the screens.
    guard.DropPendingInput();
  }
  std::lock_guard<std::mutex> lock(call->mutex);
  if (call->error) std::rethrow_exception(call->error);
  return finish(std::move(*call->result));
}

std::string DatabaseFailureText(const std::string& whatFailed, const std::string& reason, bool busy) {
  const char* why = busy ? "データベースが他の処理に使われていて、待ち時間のうちに応答がありませんでした。"
                           "しばらくしてからもう一度お試しください。"
                         : "データベースのエラーです。";
  return WithDetail(whatFailed + "\n" + why, reason);
}

std::string DatabaseFailureText(const std::string& whatFailed, const std::exception& failure) {
  // The cast gives null for any other exception type, which is then worded as a plain database
  // error.
  const auto* dbError = dynamic_cast<const db::DbError*>(&failure);
  return DatabaseFailureText(whatFailed, failure.what(), dbError && dbError->IsBusy());
}

// inner must not be null: its values are read at once, so that they are there before the first
// call.
ResponsiveConnection::ResponsiveConnection(std::unique_ptr<db::DbConnection> inner)
    : inner_(std::move(inner)), worker_(std::make_unique<Worker>()) {
  machineName_ = inner_->MachineName();
  sqlText_ = inner_->SqlText();
  lastQueryStatus_ = inner_->LastQueryStatus();
}

ResponsiveConnection::~ResponsiveConnection() {
  // The worker goes first, because its remaining jobs still use inner_.
  worker_.reset();  // every call handed over is done
  inner_.reset();
}

db::ResultSet ResponsiveConnection::OpenReadOnly(const std::string& sql, const std::vector<db::DbValue>& params) {
  return Call([&] { return inner_->OpenReadOnly(sql, params); });
}

db::ResultSet ResponsiveConnection::OpenPrepared(const std::string& sql, const std::vector<db::DbValue>& params) {
  return Call([&] { return inner_->OpenPrepared(sql, params); });
}

std::int64_t ResponsiveConnection::ExecuteSql(const std::string& sql, const std::vector<db::DbValue>& params) {
  return Call([&] { return inner_->ExecuteSql(sql, params); });
}

void ResponsiveConnection::BeginTransaction() {
  Call([&] { inner_->BeginTransaction(); });
}

void ResponsiveConnection::Commit() {
  Call([&] { inner_->Commit(); });
}

void ResponsiveConnection::Rollback() {
  Call([&] { inner_->Rollback(); });
}

bool ResponsiveConnection::InTransaction() const { return inner_->InTransaction(); }

std::string ResponsiveConnection::LookupCategoryName(const std::string& category, const std::string& code) {
  return Call([&] { return inner_->LookupCategoryName(category, code); });
}

std::string ResponsiveConnection::Dialect() const { return inner_->Dialect(); }

}  // namespace edi::ui
