// Column headings above the grid, laid out as the design draws them.
#include "ui/HeadingLabel.h"

#include <QPainter>

namespace edi::ui {
namespace {

// Runs of blanks and runs of other characters, in order.
QStringList Tokens(const QString& text) {
  QStringList tokens;
  for (qsizetype i = 0; i < text.size();) {
    const bool blank = text[i] == QLatin1Char(' ');
    qsizetype j = i;
    while (j < text.size() && (text[j] == QLatin1Char(' ')) == blank) ++j;
    tokens << text.mid(i, j - i);
    i = j;
  }
  return tokens;
}

QString WithoutTrailingBlanks(QString line) {
  while (!line.isEmpty() && line.back() == QLatin1Char(' ')) line.chop(1);
  return line;
}

}  // namespace

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setWordWrap(true);
  setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

QStringList HeadingLabel::WrapAtBlanks(const QString& text, const QFontMetrics& metrics, int width) {
  QStringList lines;
  QString line;
  for (const QString& token : Tokens(text)) {
    const bool blank = token.front() == QLatin1Char(' ');
    if (metrics.horizontalAdvance(line + token) <= width) {
      line += token;
      continue;
    }
    if (blank) {  // a line ends at the blanks, which are not shown
      lines << WithoutTrailingBlanks(line);
      line.clear();
      continue;
    }
    if (!line.isEmpty()) lines << WithoutTrailingBlanks(line);
    line.clear();
    // A word that does not fit a line of its own breaks between its characters.
    for (const QChar c : token) {
      if (!line.isEmpty() && metrics.horizontalAdvance(line + c) > width) {
        lines << line;
        line.clear();
      }
      line += c;
    }
  }
  if (!line.isEmpty()) lines << WithoutTrailingBlanks(line);
  return lines;
}

void HeadingLabel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);  // the border
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  const QRect area = contentsRect();
  const QFontMetrics metrics(font());
  int top = area.top();
  for (const QString& line : WrapAtBlanks(text(), metrics, area.width())) {
    if (top >= area.bottom()) break;
    painter.drawText(QRect(area.left(), top, area.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, line);
    top += metrics.height();
  }
}

}  // namespace edi::ui
