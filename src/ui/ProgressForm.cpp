// The small progress window shown while a center runs.
#include "ui/ProgressForm.h"

#include <QCloseEvent>
#include <QLabel>

#include "ui/Dialogs.h"
#include "ui/MainForm.h"
#include "ui/ScreenStyle.h"
#include "ui/Twips.h"

namespace edi::ui {

ProgressForm::ProgressForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowDoesNotAcceptFocus) {
  // It only informs: the keyboard stays with the main screen, where the run drops it.
  setObjectName(QStringLiteral("ProgressForm"));
  setFixedSize(TwipsSize(3030, 1665));
  auto* label = new QLabel(QStringLiteral("処理中"), this);
  label->setObjectName(QStringLiteral("Label1"));
  label->setFont(DesignFont(kGothic, 18));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setGeometry(TwipsRect(360, 540, 2175, 615));
  // Above and below it: the center and the stage that run.
  center_ = new QLabel(this);
  center_->setObjectName(QStringLiteral("Center"));
  center_->setFont(DesignFont(kGothic, 9));
  center_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  center_->setGeometry(TwipsRect(90, 120, 2850, 300));
  stage_ = new QLabel(this);
  stage_->setObjectName(QStringLiteral("Stage"));
  stage_->setFont(DesignFont(kGothic, 9));
  stage_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  stage_->setGeometry(TwipsRect(90, 1230, 2850, 300));
}

void ProgressForm::ShowWithCaption(const QString& caption) {
  setWindowTitle(caption);
  CenterOnScreen(this);
  show();
  raise();
}

void ProgressForm::ShowRunning(const QString& center, const QString& stage) {
  centerFull_ = center;
  center_->setText(center_->fontMetrics().elidedText(center, Qt::ElideRight, center_->width()));
  stage_->setText(stage);
}

QString ProgressForm::CenterText() const { return centerFull_; }
QString ProgressForm::StageText() const { return stage_->text(); }

void ProgressForm::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (event->spontaneous()) Tell(kRunStillGoing, this);
}

}  // namespace edi::ui
