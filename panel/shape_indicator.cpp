#include "panel/shape_indicator.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

namespace qv::panel {

const QColor ShapeIndicator::kClear{255, 255, 255};
const QColor ShapeIndicator::kMarked{128, 128, 128};

namespace {

// A screen reader's view of a shape: an indicator, checked while it is lit.
class AccessibleShape : public QAccessibleWidget {
 public:
  explicit AccessibleShape(ShapeIndicator* shape)
      : QAccessibleWidget(shape, QAccessible::Indicator) {}
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = static_cast<const ShapeIndicator*>(widget())->Lit();
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return state().checked ? "lit" : "unlit";
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* AccessibleShapes(const QString&, QObject* object) {
  auto* shape = dynamic_cast<ShapeIndicator*>(object);
  return shape ? new AccessibleShape(shape) : nullptr;
}

}  // namespace

ShapeIndicator::ShapeIndicator(Shape shape, QWidget* parent, QColor border)
    : QWidget(parent), shape_(shape), border_(border) {
  static const bool installed = (QAccessible::installFactory(AccessibleShapes), true);
  (void)installed;
}

void ShapeIndicator::SetFill(const QColor& fill) {
  const bool was_lit = Lit();
  fill_ = fill;
  update();
  if (was_lit != Lit() && QAccessible::isActive()) {
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  }
}

void ShapeIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, shape_ == Shape::Circle);
  // Without a colour of its own the border takes the toolkit's line colour.
  const QColor border = border_.isValid() ? border_ : palette().color(QPalette::WindowText);
  painter.setPen(QPen(border, 2));
  // Unlit is the field colour of the palette: white in a light one, never a
  // glaring white in a dark one.
  painter.setBrush(Lit() ? fill_ : palette().color(QPalette::Base));
  const QRectF area = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (shape_ == Shape::Circle) {
    painter.drawEllipse(area);
  } else {
    painter.drawRect(area);
  }
}

}  // namespace qv::panel
