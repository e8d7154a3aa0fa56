// Headings of the screens, fitted to the installed font without leaving their places.
#include "ui/HeadingLabel.h"

#include <QPainter>
#include <algorithm>

namespace edi::ui {
namespace {

// The smallest size a heading shrinks to, and the step on the way.
constexpr double kSmallestPoints = 5;
constexpr double kPointStep = 0.5;
// A word is shown whole only down to this part of the heading's size; where it would have to be
// smaller to fit, it is broken between characters instead.
constexpr double kWholeWordShare = 0.8;

// Characters that never begin a line: sound marks, the long vowel mark, small kana, closing marks
// and stops (half- and full-width).
bool MayBeginLine(QChar c) {
  static const QString kNever = QString::fromUtf8(
      "ﾞﾟｰｧｨｩｪｫｬｭｮｯ､｡｣ー゛゜ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ、。，．・：；？！）］｝」』】〕〉》");
  return !kNever.contains(c) && !c.isLowSurrogate() && c.category() != QChar::Mark_NonSpacing;
}

// The word in pieces no wider than the width, each broken where a line may begin; a piece that
// cannot be broken small enough stays as it is.
QStringList BreakWord(const QString& word, const QFontMetrics& metrics, int width) {
  QStringList pieces;
  qsizetype start = 0;
  while (start < word.size()) {
    qsizetype end = start + 1;
    qsizetype lastBreak = -1;  // the last place after start where a line may begin
    while (end < word.size()) {
      if (metrics.horizontalAdvance(word.mid(start, end - start + 1)) > width) break;
      ++end;
    }
    if (end < word.size()) {
      for (qsizetype i = end; i > start; --i) {
        if (MayBeginLine(word[i])) {
          lastBreak = i;
          break;
        }
      }
      if (lastBreak > start) end = lastBreak;
      // No place to break inside what fits: on to the next place a line may begin.
      while (lastBreak <= start && end < word.size() && !MayBeginLine(word[end])) ++end;
    }
    pieces << word.mid(start, end - start);
    start = end;
  }
  return pieces;
}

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

// Words filled into lines of the width; a line breaks at blanks, which are not shown at the break.
// A word wider than the width keeps a line of its own, or with breakWords is broken into lines.
QStringList FillLines(const Words& w, const QFontMetrics& metrics, int width, bool breakWords) {
  QStringList lines;
  QString line;
  for (qsizetype i = 0; i < w.words.size(); ++i) {
    const bool tooWide = breakWords && metrics.horizontalAdvance(w.words[i]) > width;
    if (line.isEmpty() && !tooWide) {
      line = w.words[i];
      continue;
    }
    const QString longer = line.isEmpty() ? QString() : line + w.blanks[i - 1] + w.words[i];
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) <= width) {
      line = longer;
      continue;
    }
    if (!line.isEmpty()) lines << line;
    line = w.words[i];
    if (tooWide) {
      QStringList pieces = BreakWord(w.words[i], metrics, width);
      line = pieces.takeLast();
      lines << pieces;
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
  const bool twoLines = words.leadingBlanks && 2 * ownLine <= area.height();
  const double size = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
  // At a size, with or without breaks inside words, the word pushed onto the second line or not.
  auto tryLayout = [&](double points, bool breakWords, bool pushDown) {
    Layout layout{font, {}, false, pushDown ? ownLine : 0};
    layout.font.setPointSizeF(points);
    const QFontMetrics metrics(layout.font);
    const QSize rest(area.width(), area.height() - layout.firstLineHeight);
    layout.lines = FillLines(words, metrics, rest.width(), breakWords);
    layout.fits = LinesFit(layout.lines, metrics, rest);
    if (layout.fits && points == size) layout.font = font;
    if (pushDown) layout.lines.prepend(QString());
    return layout;
  };
  // Whole words, from the heading's size down to the share below which they are broken instead;
  // then broken words from the heading's size down to the smallest size.
  const double wholeDownTo = std::max(kSmallestPoints, size * kWholeWordShare);
  for (double points = size; points >= wholeDownTo - 1e-9; points -= kPointStep) {
    Layout layout = tryLayout(points, false, twoLines);
    if (layout.fits) return layout;
  }
  Layout layout;
  for (double points = size;; points -= kPointStep) {
    for (bool pushDown : {twoLines, false}) {
      layout = tryLayout(points, true, pushDown);
      if (layout.fits) return layout;
      if (!twoLines) break;
    }
    if (points - kPointStep < kSmallestPoints) return layout;
  }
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
