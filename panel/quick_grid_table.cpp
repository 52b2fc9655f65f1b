#include "panel/quick_grid_table.h"

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

namespace qv::panel {

QuickGridTable::QuickGridTable(int rows, int columns, QWidget* parent)
    : QTableWidget(rows, columns, parent) {
  // The table keeps the grid's room between the cells but strokes nothing.
  setGridStyle(Qt::NoPen);
}

void QuickGridTable::paintEvent(QPaintEvent* event) {
  QTableWidget::paintEvent(event);
  if (!showGrid()) return;
  const QHeaderView* across = horizontalHeader();
  const QHeaderView* down = verticalHeader();
  if (across->count() == 0 || down->count() == 0) return;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  const QColor colour = QColor::fromRgba(
      static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
  const bool always_left_top =
      style()->styleHint(QStyle::SH_Table_AlwaysDrawLeftTopGridLines, &option, this);
  const bool rtl = isRightToLeft();
  // Where the last column and row end, as the table reckons it.
  const int x_end = across->length() - across->offset() - (rtl ? 0 : 1);
  const int y_end = down->length() - down->offset() - 1;
  QPainter painter(viewport());
  // Rectangle by rectangle, as the table paints its cells and lines.
  for (QRect dirty : event->region()) {
    dirty.setBottom(std::min(dirty.bottom(), y_end));
    if (rtl) {
      dirty.setLeft(std::max(dirty.left(), viewport()->width() - x_end));
    } else {
      dirty.setRight(std::min(dirty.right(), x_end));
    }
    if (!dirty.isValid()) continue;
    int left = across->visualIndexAt(dirty.left()), right = across->visualIndexAt(dirty.right());
    if (rtl) std::swap(left, right);
    if (left == -1) left = 0;
    if (right == -1) right = across->count() - 1;
    int bottom = down->visualIndexAt(dirty.bottom());
    if (bottom == -1) bottom = down->count() - 1;
    const int top = down->visualIndexAt(dirty.top());
    if (top == -1 || top > bottom) continue;
    // The lines here lie inside this rectangle: clipped to it alone, a
    // fill is one rectangle, not one span per pixel row of the region.
    painter.setClipRect(dirty);
    while (bottom > 0 && down->isSectionHidden(down->logicalIndex(bottom))) --bottom;
    for (int visual = top; visual <= bottom; ++visual) {
      const int row = down->logicalIndex(visual);
      if (down->isSectionHidden(row)) continue;
      const int y = rowViewportPosition(row) + rowHeight(row) - 1;
      painter.fillRect(QRect(dirty.left(), y, dirty.width(), 1), colour);
    }
    for (int visual = left; visual <= right; ++visual) {
      const int column = across->logicalIndex(visual);
      if (across->isSectionHidden(column)) continue;
      const int x = columnViewportPosition(column) + (rtl ? 0 : columnWidth(column) - 1);
      painter.fillRect(QRect(x, dirty.top(), 1, dirty.height()), colour);
    }
    // Some styles draw the first row's top and the first column's left
    // line where there is no header to do it.
    if (always_left_top && across->isHidden()) {
      const int row = down->logicalIndex(top);
      if (!down->isSectionHidden(row) && rowViewportPosition(row) == dirty.top())
        painter.fillRect(QRect(dirty.left(), dirty.top(), dirty.width(), 1), colour);
    }
    if (always_left_top && down->isHidden()) {
      const int column = across->logicalIndex(left);
      if (!across->isSectionHidden(column)) {
        const int x = columnViewportPosition(column) + (rtl ? columnWidth(left) - 1 : 0);
        if (x == (rtl ? dirty.right() : dirty.left()))
          painter.fillRect(QRect(x, dirty.top(), 1, dirty.height()), colour);
      }
    }
  }
}

}  // namespace qv::panel
