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

RunInputGuard::RunInputGuard(QWidget* screen) : screen_(screen) { qApp->installEventFilter(this); }

RunInputGuard::~RunInputGuard() { qApp->removeEventFilter(this); }

void RunInputGuard::DropPendingInput() { QCoreApplication::processEvents(); }

bool RunInputGuard::eventFilter(QObject* watched, QEvent* event) {
  if (!IsInput(event->type()) || !watched->isWidgetType()) return false;
  return static_cast<QWidget*>(watched)->window() == screen_;
}

}  // namespace edi::ui
