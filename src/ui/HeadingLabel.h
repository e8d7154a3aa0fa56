#pragma once
// A heading: a label with a single-line border whose text is shown centred in as many lines as it
// needs, breaking where the text has blanks. Leading blanks that the design wrote to push the word
// onto the second line of a two-line heading put it there whatever the font. When the text does
// not fit the label at its font, it is shown in the largest smaller size that fits, down to four
// fifths of its size; a word that would have to be smaller still is broken between characters
// (never before a sound mark, a long vowel mark, a small kana or a closing mark) at the largest
// size where the pieces fit. The label itself keeps its place and size.
#include <QLabel>
#include <QStringList>

namespace edi::ui {

class HeadingLabel : public QLabel {
  Q_OBJECT
 public:
  // vertical: Qt::AlignTop (lines from the top, as the grid headings) or Qt::AlignVCenter.
  HeadingLabel(const QString& text, QWidget* parent, Qt::Alignment vertical = Qt::AlignTop);

  struct Layout {
    QFont font;
    QStringList lines;  // an empty first line when the word is pushed onto the second
    bool fits = true;   // false only when even the smallest size does not fit
    // The height of the pushed-down empty first line: a line of the label's own font, so that the
    // word sits on the second line of the design even when it is shown smaller.
    int firstLineHeight = 0;
  };
  // How the text is shown within an area of the given size, starting from the given font.
  static Layout Fit(const QString& text, const QFont& font, QSize area);
  // The layout of the label's text in its area now.
  Layout CurrentLayout() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace edi::ui
