#include "panel/shape_indicator.h"

#include <QPainter>

namespace qv::panel {

const QColor ShapeIndicator::kClear{255, 255, 255};
const QColor ShapeIndicator::kMarked{128, 128, 128};

ShapeIndicator::ShapeIndicator(Shape shape, QWidget* parent, QColor border)
    : QWidget(parent), shape_(shape), border_(border) {}

void ShapeIndicator::SetFill(const QColor& fill) {
  fill_ = fill;
  update();
}

void ShapeIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, shape_ == Shape::Circle);
  // Without a colour of its own the border takes the toolkit's line colour.
  const QColor border = border_.isValid() ? border_ : palette().color(QPalette::WindowText);
  painter.setPen(QPen(border, 2));
  painter.setBrush(fill_);
  const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (shape_ == Shape::Circle) {
    painter.drawEllipse(area);
  } else {
    painter.drawRect(area);
  }
}

}  // namespace qv::panel
