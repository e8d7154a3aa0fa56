// The small progress window shown while a center runs.
#include "ui/ProgressForm.h"

#include <QCloseEvent>
#include <QLabel>
#include <QScreen>
#include <algorithm>

#include "ui/Dialogs.h"
#include "ui/MainForm.h"
#include "ui/ScreenStyle.h"
#include "ui/Twips.h"

namespace edi::ui {

namespace {

constexpr int kDesignWidthTwips = 3030;
constexpr int kMarginTwips = 90;
constexpr int kTitleLeftTwips = 360;

}  // namespace

// A tool window of the main screen: the window manager keeps it above the main screen, however
// often the main screen is clicked, and never gives it the keyboard.
ProgressForm::ProgressForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowDoesNotAcceptFocus) {
  // It only informs: the keyboard stays with the main screen, where the run drops it.
  setObjectName(QStringLiteral("ProgressForm"));
  setFixedSize(TwipsSize(kDesignWidthTwips, 1665));
  title_ = new QLabel(QStringLiteral("処理中"), this);
  title_->setObjectName(QStringLiteral("Label1"));
  title_->setFont(DesignFont(kGothic, 18));
  title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  title_->setGeometry(TwipsRect(kTitleLeftTwips, 540, 2175, 615));
  // Above and below it: the center and the stage that run.
  center_ = new QLabel(this);
  center_->setObjectName(QStringLiteral("Center"));
  center_->setFont(DesignFont(kGothic, 9));
  center_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  center_->setGeometry(TwipsRect(kMarginTwips, 120, kDesignWidthTwips - 2 * kMarginTwips, 300));
  stage_ = new QLabel(this);
  stage_->setObjectName(QStringLiteral("Stage"));
  stage_->setFont(DesignFont(kGothic, 9));
  stage_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  stage_->setGeometry(TwipsRect(kMarginTwips, 1230, kDesignWidthTwips - 2 * kMarginTwips, 300));
}

void ProgressForm::ShowWithCaption(const QString& caption) {
  setWindowTitle(caption);
  CenterOnScreen(this);
  show();
  raise();
}

void ProgressForm::FitWidthTo(const QString& center) {
  const int margin = Px(kMarginTwips);
  int wanted = std::max(Px(kDesignWidthTwips), center_->fontMetrics().horizontalAdvance(center) + 2 * margin + 2);
  if (const QScreen* s = screen()) {
    const int frame = frameGeometry().width() - geometry().width();
    wanted = std::min(wanted, s->availableGeometry().width() - frame);
  }
  wanted = std::max(wanted, Px(kDesignWidthTwips));
  if (wanted == width()) return;
  const int grown = wanted - width();
  setFixedSize(wanted, height());
  for (QLabel* line : {center_, stage_}) line->setGeometry(margin, line->y(), wanted - 2 * margin, line->height());
  title_->move(Px(kTitleLeftTwips) + (wanted - Px(kDesignWidthTwips)) / 2, title_->y());
  // Wider or narrower about the same middle.
  if (isVisible()) move(x() - grown / 2, y());
}

void ProgressForm::ShowRunning(const QString& center, const QString& stage) {
  centerFull_ = center;
  FitWidthTo(center);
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
