// The small progress window shown while a center runs.
#include "ui/ProgressForm.h"

#include <QLabel>

#include "ui/ScreenStyle.h"
#include "ui/Twips.h"

namespace edi::ui {

ProgressForm::ProgressForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("ProgressForm"));
  setFixedSize(TwipsSize(3030, 1665));
  auto* label = new QLabel(QStringLiteral("処理中"), this);
  label->setObjectName(QStringLiteral("Label1"));
  label->setFont(DesignFont(kGothic, 18));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setGeometry(TwipsRect(360, 540, 2175, 615));
}

void ProgressForm::ShowWithCaption(const QString& caption) {
  setWindowTitle(caption);
  CenterOnScreen(this);
  show();
  raise();
}

}  // namespace edi::ui
