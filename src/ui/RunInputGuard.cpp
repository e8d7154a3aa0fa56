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

RunInputGuard::RunInputGuard(QWidget* screen, CloseRequests closeRequests)
    : screen_(screen), closeRequests_(closeRequests), focusScreen_(screen ? screen : QApplication::activeWindow()) {
  if (focusScreen_) focus_ = focusScreen_->focusWidget();
  qApp->installEventFilter(this);
}

RunInputGuard::~RunInputGuard() { qApp->removeEventFilter(this); }

void RunInputGuard::DropPendingInput() {
  QCoreApplication::processEvents();
  // A click during the run may have moved the focus (the toolkit moves it before any filter sees
  // the click), and a button disabled for the run hands it on.
  if (focusScreen_ && focus_ && focus_->isEnabled() && focus_->isVisible() && focusScreen_->focusWidget() != focus_) {
    focus_->setFocus(Qt::OtherFocusReason);
  }
}

bool RunInputGuard::eventFilter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  if (event->type() == QEvent::Close && closeRequests_ == CloseRequests::Refuse && widget->isWindow() &&
      event->spontaneous()) {
    event->ignore();
    return true;
  }
  if (!IsInput(event->type())) return false;
  return !screen_ || widget->window() == screen_;
}

}  // namespace edi::ui
