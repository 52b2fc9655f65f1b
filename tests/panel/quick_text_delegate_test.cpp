// The tables' quick delegate draws each cell as Qt's own delegate does:
// plain, elided, bold, coloured and selected cells, pixel by pixel.

#include "panel/quick_text_delegate.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <algorithm>

namespace qv {
namespace {

QImage Drawn(QTableWidget& table) {
  table.viewport()->repaint();
  return table.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(QuickTextDelegate, CellsLookAsQtsOwnDelegateDrawsThem) {
  struct Cell {
    const char* what;
    QString text;
    bool bold = false;
    QBrush background;
  };
  const Cell cells[] = {
      {"plain", "3C", false, {}},
      {"binary", "00111100", false, {}},
      {"elided",
       "SPIMODE=1 SPIFMT=0 SWRESET=0 SLEEP=1 PDOWN=0 EXTREF=1 and more beyond the cell",
       false,
       {}},
      {"bold (edited)", "5A", true, {}},
      {"coloured row", "differs", false, QBrush(QColor(255, 215, 215))},
      {"empty", "", false, {}},
  };
  QTableWidget table(static_cast<int>(std::size(cells)) + 1, 2);
  table.verticalHeader()->hide();
  table.setWordWrap(false);  // as the windows' tables: one line a cell
  table.setColumnWidth(0, 90);
  table.setColumnWidth(1, 120);
  for (int row = 0; row < static_cast<int>(std::size(cells)); ++row) {
    const Cell& cell = cells[row];
    for (int column = 0; column < 2; ++column) {
      auto* item = new QTableWidgetItem(cell.text);
      QFont font = table.font();
      font.setBold(cell.bold);
      item->setFont(font);
      if (cell.background.style() != Qt::NoBrush) item->setBackground(cell.background);
      if (column == 1) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table.setItem(row, column, item);
    }
  }
  const int selected = static_cast<int>(std::size(cells));
  table.setItem(selected, 0, new QTableWidgetItem("selected"));
  table.setItem(selected, 1, new QTableWidgetItem("row"));
  table.setSelectionBehavior(QAbstractItemView::SelectRows);
  table.selectRow(selected);
  table.resize(260, 260);
  table.show();

  const QImage stock = Drawn(table);
  table.setItemDelegate(new panel::QuickTextDelegate(&table));
  const QImage quick = Drawn(table);
  ASSERT_EQ(stock.size(), quick.size());
  for (int row = 0; row <= selected; ++row) {
    for (int column = 0; column < 2; ++column) {
      SCOPED_TRACE(row < selected ? cells[row].what : "selected");
      const QRect rect = table.visualRect(table.model()->index(row, column));
      // The same to a pixel: the text may sit one pixel over (a bold
      // text's width is rounded either way).
      int differing = rect.width() * rect.height(), ink = 0;
      const QRgb base = stock.pixel(rect.topLeft() + QPoint(1, 1));
      for (const int dx : {-1, 0, 1}) {
        int here = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
          for (int x = rect.left() + 1; x < rect.right(); ++x)
            here += stock.pixel(x, y) != quick.pixel(x + dx, y);
        }
        differing = std::min(differing, here);
      }
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) ink += stock.pixel(x, y) != base;
      }
      if (row < selected && !cells[row].text.isEmpty()) {
        EXPECT_GT(ink, 20) << "text drawn";
      }
      EXPECT_LE(differing, rect.width() * rect.height() / 100)
          << differing << " of " << rect.width() * rect.height() << " pixels differ in column "
          << column;
    }
  }
}

}  // namespace
}  // namespace qv
