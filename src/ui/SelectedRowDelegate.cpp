// The selected row of a grid: its cells on the tint of the highlight, framed.
#include "ui/SelectedRowDelegate.h"

#include <QPainter>

namespace edi::ui {

// Paints a grid cell through the base class, then draws the frame of a selected row over it. The
// base paint calls initStyleOption on its own copy of the option, where a selected cell loses the
// selected state and gets SelectedTint as its background. The option passed to paint keeps that
// state, so it can still be tested afterwards.
QColor SelectedTint(const QColor& highlight, const QColor& face) {
  // Three parts highlight to seven parts face, rounded to nearest: 0 over 255 gives (0 + 1785 + 5)
  // / 10 = 179.
  auto mix = [](int h, int f) { return (3 * h + 7 * f + 5) / 10; };
  return QColor(mix(highlight.red(), face.red()), mix(highlight.green(), face.green()),
                mix(highlight.blue(), face.blue()));
}

void SelectedRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyledItemDelegate::paint(painter, option, index);
  if (!(option.state & QStyle::State_Selected)) return;
  const QColor highlight = option.palette.color(QPalette::Active, QPalette::Highlight);
  const QRect r = option.rect;
  painter->fillRect(QRect(r.left(), r.top(), r.width(), kFrame), highlight);
  // bottom() is the last pixel row inside the rectangle, hence the + 1: with top 0 and height 20
  // the strip covers rows 18 and 19.
  painter->fillRect(QRect(r.left(), r.bottom() - kFrame + 1, r.width(), kFrame), highlight);
  const int lastColumn = index.model()->columnCount() - 1;
  if (index.column() == firstColumn_) painter->fillRect(QRect(r.left(), r.top(), kFrame, r.height()), highlight);
  if (index.column() == lastColumn) {
    painter->fillRect(QRect(r.right() - kFrame + 1, r.top(), kFrame, r.height()), highlight);
  }
}

void SelectedRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  if (!(option->state & QStyle::State_Selected)) return;
  // Drawn as an unselected cell (its own text colour) on the tint.
  option->state &= ~QStyle::State_Selected;
  const QColor highlight = option->palette.color(QPalette::Active, QPalette::Highlight);
  // A cell without a brush of its own is tinted from the palette's button colour.
  const QColor face = option->backgroundBrush.style() != Qt::NoBrush ? option->backgroundBrush.color()
                                                                     : option->palette.color(QPalette::Button);
  option->backgroundBrush = SelectedTint(highlight, face);
}

}  // namespace edi::ui
