#pragma once
// A table widget that draws its grid lines as filled one-pixel rectangles,
// on the pixels Qt's table puts them. Qt's table strokes each line with a
// pen, a path that costs several thousand instructions a line, and a Read
// All repaints some 150 line pieces: a fifth of the whole repaint. The
// cells are laid out and drawn by the table as before (it still leaves
// their one-pixel gap for the grid); only the lines are drawn here.
// Tables without spans (the windows' tables have none).

#include <QTableWidget>

namespace qv::panel {

class QuickGridTable : public QTableWidget {
 public:
  QuickGridTable(int rows, int columns, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace qv::panel
