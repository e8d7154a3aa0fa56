#pragma once
// How the grids show their selected row: each cell keeps the text colour of its row's state on a
// light tint of the highlight, the row framed in the highlight colour, so that a selected row still
// shows whether it failed, ran or runs.
#include <QColor>
#include <QStyledItemDelegate>

namespace edi::ui {

// The back colour of a selected cell: a light tint of the highlight over the cell's own colour.
QColor SelectedTint(const QColor& highlight, const QColor& face);

class SelectedRowDelegate : public QStyledItemDelegate {
 public:
  // firstColumn: the column where the frame of a selected row begins (the first one that can be
  // selected).
  SelectedRowDelegate(QObject* parent, int firstColumn) : QStyledItemDelegate(parent), firstColumn_(firstColumn) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  static constexpr int kFrame = 2;
  const int firstColumn_;
};

}  // namespace edi::ui
