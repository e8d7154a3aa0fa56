#pragma once
// The small "処理中" window shown while a center runs.
#include <QWidget>

namespace edi::ui {

class ProgressForm : public QWidget {
  Q_OBJECT
 public:
  explicit ProgressForm(QWidget* parent = nullptr);
  // Shows the window (not modal), centred, with the given caption.
  void ShowWithCaption(const QString& caption);
};

}  // namespace edi::ui
