#pragma once
// The small "処理中" window shown while a center runs, with the center and the stage that runs.
#include <QWidget>

class QLabel;

namespace edi::ui {

class ProgressForm : public QWidget {
  Q_OBJECT
 public:
  // parent: the main screen, above which the window stays.
  explicit ProgressForm(QWidget* parent = nullptr);
  // Shows the window (not modal), centred, with the given caption.
  void ShowWithCaption(const QString& caption);
  // The center ("C01 name") and the stage text. The window widens about its middle to show the
  // whole center (cut with "…" only where the screen is narrower).
  void ShowRunning(const QString& center, const QString& stage);
  void ClearRunning() { ShowRunning({}, {}); }

  QString CenterText() const;
  QString StageText() const;

 protected:
  // The close box during a run: the run goes on and the operator is told so.
  void closeEvent(QCloseEvent* event) override;

 private:
  void FitWidthTo(const QString& center);

  QLabel* title_;
  QLabel* center_;
  QLabel* stage_;
  QString centerFull_;
};

}  // namespace edi::ui
