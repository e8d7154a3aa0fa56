#pragma once
// The window listing the stages of a mail transfer while it runs.
#include <QWidget>

class QListWidget;

namespace edi::ui {

class MailForm : public QWidget {
  Q_OBJECT
 public:
  explicit MailForm(QWidget* parent = nullptr);
  void Clear();
  void AddLine(const QString& line);
  QListWidget* Lines() const { return list_; }

 private:
  QListWidget* list_;
};

}  // namespace edi::ui
