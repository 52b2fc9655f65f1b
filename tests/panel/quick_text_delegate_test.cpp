// The tables' quick delegate draws each cell as Qt's own delegate does:
// plain, elided, bold, coloured and selected cells, pixel by pixel.

#include "panel/quick_text_delegate.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QPainter>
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
      // Wider than either column, but not by twice: laid out whole, then elided.
      {"just too wide", "SPIMODE=1 SPIFMT=0 SLEEP", false, {}},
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

// The view's own cell options, as it hands them to its delegate.
class OptionsTable : public QTableWidget {
 public:
  using QTableWidget::initViewItemOption;
  using QTableWidget::QTableWidget;
};

// Qt's view draws its grid and the next cells with the painter a delegate
// hands back, and a cell's text must not reach into its neighbours: a cell
// that fits (drawn without saving the painter), one elided, and one whose
// text is taller than its row (clipped) each keep to their cell and leave
// the painter's pen, font and clip as they were.
TEST(QuickTextDelegate, KeepsToItsCellAndLeavesThePainterAsItFoundIt) {
  struct Cell {
    const char* what;
    QString text;
    int height;
  };
  const Cell cells[] = {
      {"fits", "3C", 18},
      {"elided", "SPIMODE=1 SPIFMT=0 SWRESET=0 SLEEP=1 and more", 18},
      {"taller than its row", "5A", 6},
  };
  OptionsTable table(static_cast<int>(std::size(cells)), 1);
  table.setWordWrap(false);
  table.setColumnWidth(0, 60);
  for (int row = 0; row < static_cast<int>(std::size(cells)); ++row)
    table.setItem(row, 0, new QTableWidgetItem(cells[row].text));
  QFont bold = table.font();
  bold.setBold(true);
  table.item(0, 0)->setFont(bold);
  table.show();
  panel::QuickTextDelegate delegate;
  QImage canvas(200, 100, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  const QPen pen(QColor(1, 2, 3), 1, Qt::DashLine);
  const QFont font("Monospace", 17);
  painter.setPen(pen);
  painter.setFont(font);
  painter.setClipRect(QRect(5, 5, 150, 90));
  QRegion inside;
  for (int row = 0; row < static_cast<int>(std::size(cells)); ++row) {
    SCOPED_TRACE(cells[row].what);
    QStyleOptionViewItem option;
    table.initViewItemOption(&option);
    option.rect = QRect(10, 10 + 25 * row, 60, cells[row].height);
    inside += option.rect;
    delegate.paint(&painter, option, table.model()->index(row, 0));
    EXPECT_EQ(painter.pen(), pen);
    EXPECT_EQ(painter.font(), font);
    EXPECT_EQ(painter.clipBoundingRect().toRect(), QRect(5, 5, 150, 90));
    int ink = 0;
    for (int y = option.rect.top(); y <= option.rect.bottom(); ++y)
      for (int x = option.rect.left(); x <= option.rect.right(); ++x)
        ink += canvas.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(ink, 3) << "text drawn";
  }
  painter.end();
  int outside = 0;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      outside += !inside.contains(QPoint(x, y)) && canvas.pixel(x, y) != qRgb(255, 255, 255);
  EXPECT_EQ(outside, 0) << "pixels drawn outside the cells";
}

}  // namespace
}  // namespace qv
