#pragma once
// A column heading: a label with a single-line border whose text wraps only where blanks are (a
// word wider than the label breaks between its characters), each line centred. Leading blanks
// that fill the first line push the word onto the second, as the headings are written.
#include <QLabel>
#include <QStringList>

namespace edi::ui {

class HeadingLabel : public QLabel {
  Q_OBJECT
 public:
  HeadingLabel(const QString& text, QWidget* parent);

  // The lines the text is shown in at the given width.
  static QStringList WrapAtBlanks(const QString& text, const QFontMetrics& metrics, int width);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace edi::ui
