// The keys and clicks dropped while a run goes on.
#include "ui/RunInputGuard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace edi::ui {
namespace {

bool IsInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: return true;
    default: return false;
  }
}

}  // namespace

RunInputGuard::RunInputGuard(QWidget* screen) : screen_(screen), focus_(screen->focusWidget()) {
  qApp->installEventFilter(this);
}

RunInputGuard::~RunInputGuard() { qApp->removeEventFilter(this); }

void RunInputGuard::DropPendingInput() {
  QCoreApplication::processEvents();
  // A click during the run may have moved the focus (the toolkit moves it before any filter sees
  // the click), and a button disabled for the run hands it on.
  if (focus_ && focus_->isEnabled() && focus_->isVisible() && screen_->focusWidget() != focus_) {
    focus_->setFocus(Qt::OtherFocusReason);
  }
}

bool RunInputGuard::eventFilter(QObject* watched, QEvent* event) {
  if (!IsInput(event->type()) || !watched->isWidgetType()) return false;
  return static_cast<QWidget*>(watched)->window() == screen_;
}

}  // namespace edi::ui
