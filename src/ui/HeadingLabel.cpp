// Headings of the screens, fitted to the installed font without leaving their places.
#include "ui/HeadingLabel.h"

#include <QPainter>

namespace edi::ui {
namespace {

// The smallest size a heading shrinks to, and the step on the way.
constexpr double kSmallestPoints = 5;
constexpr double kPointStep = 0.5;

struct Words {
  bool leadingBlanks = false;
  QStringList words;   // the runs of other characters
  QStringList blanks;  // blanks[i] stands between words[i] and words[i + 1]
};

Words SplitAtBlanks(const QString& text) {
  Words w;
  qsizetype i = 0;
  while (i < text.size() && text[i] == QLatin1Char(' ')) ++i;
  w.leadingBlanks = i > 0;
  while (i < text.size()) {
    qsizetype j = i;
    while (j < text.size() && text[j] != QLatin1Char(' ')) ++j;
    w.words << text.mid(i, j - i);
    qsizetype k = j;
    while (k < text.size() && text[k] == QLatin1Char(' ')) ++k;
    if (k < text.size()) w.blanks << text.mid(j, k - j);
    i = k;
  }
  return w;
}

// Words filled into lines of the width; a line breaks only at blanks, which are not shown at the
// break. A word wider than the width keeps a line of its own.
QStringList FillLines(const Words& w, const QFontMetrics& metrics, int width) {
  QStringList lines;
  QString line;
  for (qsizetype i = 0; i < w.words.size(); ++i) {
    if (line.isEmpty()) {
      line = w.words[i];
      continue;
    }
    const QString longer = line + w.blanks[i - 1] + w.words[i];
    if (metrics.horizontalAdvance(longer) <= width) {
      line = longer;
    } else {
      lines << line;
      line = w.words[i];
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

bool LinesFit(const QStringList& lines, const QFontMetrics& metrics, QSize area) {
  if (lines.size() * metrics.height() > area.height()) return false;
  for (const QString& line : lines) {
    if (metrics.horizontalAdvance(line) > area.width()) return false;
  }
  return true;
}

}  // namespace

HeadingLabel::HeadingLabel(const QString& text, QWidget* parent, Qt::Alignment vertical) : QLabel(text, parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setWordWrap(true);
  setAlignment(Qt::AlignHCenter | (vertical & Qt::AlignVertical_Mask));
}

HeadingLabel::Layout HeadingLabel::Fit(const QString& text, const QFont& font, QSize area) {
  const Words words = SplitAtBlanks(text);
  // The second line is there for the word only when the heading is two lines high.
  const int ownLine = QFontMetrics(font).height();
  const bool pushDown = words.leadingBlanks && 2 * ownLine <= area.height();
  Layout layout{font, {}, false, pushDown ? ownLine : 0};
  const QSize rest(area.width(), area.height() - layout.firstLineHeight);
  double points = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
  for (;; points -= kPointStep) {
    const bool smallest = points - kPointStep < kSmallestPoints;
    layout.font.setPointSizeF(points);
    const QFontMetrics metrics(layout.font);
    layout.lines = FillLines(words, metrics, rest.width());
    layout.fits = LinesFit(layout.lines, metrics, rest);
    if (layout.fits || smallest) break;
  }
  if (layout.fits && points == font.pointSizeF()) layout.font = font;
  if (pushDown) layout.lines.prepend(QString());
  return layout;
}

HeadingLabel::Layout HeadingLabel::CurrentLayout() const { return Fit(text(), font(), contentsRect().size()); }

void HeadingLabel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);  // the border
  const QRect area = contentsRect();
  const Layout layout = CurrentLayout();
  const QFontMetrics metrics(layout.font);
  QPainter painter(this);
  painter.setClipRect(area);
  painter.setFont(layout.font);
  painter.setPen(palette().color(foregroundRole()));
  QStringList lines = layout.lines;
  int top = area.top();
  if (layout.firstLineHeight > 0) {
    // The word on the second line; shown smaller, it sits in the middle of that line.
    lines.removeFirst();
    top += layout.firstLineHeight;
    const int block = static_cast<int>(lines.size()) * metrics.height();
    top += std::max(0, (layout.firstLineHeight - block) / 2);
  } else if (alignment() & Qt::AlignVCenter) {
    const int block = static_cast<int>(lines.size()) * metrics.height();
    top += std::max(0, (area.height() - block) / 2);
  }
  for (const QString& line : lines) {
    painter.drawText(QRect(area.left(), top, area.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, line);
    top += metrics.height();
  }
}

}  // namespace edi::ui
