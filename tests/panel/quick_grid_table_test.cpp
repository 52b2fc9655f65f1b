// The quick grid lies on the very pixels Qt's own table strokes its grid
// on: whole tables and parts of them, scrolled, with hidden rows and
// columns, without headers, right to left, in a stretched last column.

#include "panel/quick_grid_table.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <functional>

namespace qv {
namespace {

// One case of the comparison: apply changes a table after Fill() and before it is shown, and runs
// on the stock and the quick table alike, so a difference in pixels can come only from how each
// draws.
struct Layout {
  const char* what;
  std::function<void(QTableWidget&)> apply;
  QRegion part;  // empty: the whole viewport
};

// A style that asks for the first row's top and first column's left line
// where no header draws them (as Windows' styles do).
class LeftTopLines : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    // Only this one hint is answered here; the rest go to the base style, so the tables look
    // otherwise unchanged.
    if (hint == SH_Table_AlwaysDrawLeftTopGridLines) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

// Gives both tables the same texts and sizes. The column widths run 40, 47, 54, 61, 68, 75 and sum
// to 345, more than the table's 300, so the six columns do not all fit at once.
void Fill(QTableWidget& table) {
  for (int row = 0; row < table.rowCount(); ++row) {
    for (int column = 0; column < table.columnCount(); ++column)
      table.setItem(row, column, new QTableWidgetItem(QString("%1.%2").arg(row).arg(column)));
  }
  for (int column = 0; column < table.columnCount(); ++column)
    table.setColumnWidth(column, 40 + 7 * column);
  table.resize(300, 240);
}

// Renders the viewport without its child widgets. Rendering starts at the image's origin, so a
// part comes out moved to the top left: of the strip from x 20, column 20 of the viewport lands in
// column 0 of the image. Both tables are shifted alike, so the images still compare pixel for
// pixel.
QImage Drawn(QTableWidget& table, const QRegion& part) {
  QWidget* viewport = table.viewport();
  QImage image(viewport->size(), QImage::Format_RGB32);
  image.fill(Qt::magenta);  // what no paint covers stays magenta in both
  viewport->render(&image, QPoint(), part.isEmpty() ? QRegion(viewport->rect()) : part,
                   QWidget::DrawWindowBackground);
  return image;
}

TEST(QuickGridTable, DrawsItsGridOnThePixelsQtsTableDoes) {
  // setStyle() does not take the style: it outlives every table here.
  LeftTopLines left_top;
  const Layout layouts[] = {
      {"whole table", [](QTableWidget&) {}, {}},
      {"no vertical header, as the windows' tables",
       [](QTableWidget& t) { t.verticalHeader()->hide(); },
       {}},
      {"no headers at all",
       [](QTableWidget& t) {
         t.verticalHeader()->hide();
         t.horizontalHeader()->hide();
       },
       {}},
      {"a hidden row and a hidden column",
       [](QTableWidget& t) {
         t.setRowHidden(2, true);
         t.setColumnHidden(1, true);
       },
       {}},
      {"the last rows hidden",
       [](QTableWidget& t) {
         // Rows 5 to 23 go, so the grid has to end under row 4 although the model has more rows.
         for (int row = 5; row < t.rowCount(); ++row) t.setRowHidden(row, true);
       },
       {}},
      {"scrolled down and across",
       [](QTableWidget& t) {
         t.verticalScrollBar()->setValue(t.verticalScrollBar()->maximum() / 2);
         t.horizontalScrollBar()->setValue(t.horizontalScrollBar()->maximum());
       },
       {}},
      {"the last column stretched",
       [](QTableWidget& t) { t.horizontalHeader()->setStretchLastSection(true); },
       {}},
      {"right to left", [](QTableWidget& t) { t.setLayoutDirection(Qt::RightToLeft); }, {}},
      {"right to left without headers",
       [](QTableWidget& t) {
         t.setLayoutDirection(Qt::RightToLeft);
         t.verticalHeader()->hide();
         t.horizontalHeader()->hide();
       },
       {}},
      {"a style that draws the left and top lines, without headers",
       [&left_top](QTableWidget& t) {
         t.setStyle(&left_top);
         t.verticalHeader()->hide();
         t.horizontalHeader()->hide();
       },
       {}},
      {"the same, right to left",
       [&left_top](QTableWidget& t) {
         t.setStyle(&left_top);
         t.setLayoutDirection(Qt::RightToLeft);
         t.verticalHeader()->hide();
         t.horizontalHeader()->hide();
       },
       {}},
      {"two scattered cells repainted", [](QTableWidget&) {},
       QRegion(QRect(3, 3, 30, 12)) + QRegion(QRect(90, 60, 70, 30))},
      {"a strip across the rows, below the last row too", [](QTableWidget& t) { t.setRowCount(6); },
       QRegion(QRect(20, 0, 100, 240))},
  };
  for (const Layout& setup : layouts) {
    SCOPED_TRACE(setup.what);
    QTableWidget stock(24, 6);
    panel::QuickGridTable quick(24, 6);
    QImage images[2];
    int i = 0;
    // The cast gives the braced list a single pointer type. The order matters: image 0 is the
    // stock table's, image 1 the quick one's.
    for (QTableWidget* table : {&stock, static_cast<QTableWidget*>(&quick)}) {
      Fill(*table);
      setup.apply(*table);
      table->show();
      images[i++] = Drawn(*table, setup.part);
    }
    // The loops below take their bounds from the first image and read the second at the same
    // places, so a difference in size has to end the test here.
    ASSERT_EQ(images[0].size(), images[1].size());
    int differing = 0, grid = 0;
    // The top left pixel is only a reference colour, whether or not a line runs through it.
    // Counting the pixels that differ from it shows that the stock image is not one flat colour;
    // two blank images would otherwise agree and pass.
    const QRgb line = images[0].pixel(0, 0);
    for (int y = 0; y < images[0].height(); ++y) {
      for (int x = 0; x < images[0].width(); ++x) {
        differing += images[0].pixel(x, y) != images[1].pixel(x, y);
        grid += images[0].pixel(x, y) != line;
      }
    }
    EXPECT_GT(grid, 0) << "something was drawn";
    EXPECT_EQ(differing, 0) << "pixels differ";
  }
}

}  // namespace
}  // namespace qv
