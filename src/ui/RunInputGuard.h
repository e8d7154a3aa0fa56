#pragma once
// While a run (or a resend, or a database call that waits) goes on, the keys and clicks meant for
// the screen it was started from are dropped; everything else (painting, the window manager, the
// boxes and dialogs the run opens) goes on. The keyboard focus of the screen is where it was when
// the run began once the run is over, whatever a click or a disabled button made of it meanwhile.
#include <QObject>
#include <QPointer>

class QEvent;
class QWidget;

namespace edi::ui {

class RunInputGuard : public QObject {
 public:
  // Close requests of the window manager: passed to the windows (which answer them), or refused.
  enum class CloseRequests { Pass, Refuse };

  // screen: the screen whose input is dropped; null: every window's, the focus kept being that
  // of the active window.
  explicit RunInputGuard(QWidget* screen, CloseRequests closeRequests = CloseRequests::Pass);
  ~RunInputGuard() override;

  // Drops the keys and clicks that are still waiting when the run ends, so that none of them
  // acts after it, and gives the focus back to the control that had it when the run began.
  void DropPendingInput();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* screen_;
  CloseRequests closeRequests_;
  QPointer<QWidget> focusScreen_;
  QPointer<QWidget> focus_;
};

}  // namespace edi::ui
