#pragma once
// A filled square or circle with a border of width 2, its fill set at run time;
// a screen reader sees an indicator, checked while lit.

#include <QColor>
#include <QWidget>

namespace qv::panel {

class ShapeIndicator : public QWidget {
 public:
  enum class Shape { Square, Circle };
  static const QColor kClear;   // white (drawn in the palette's field colour)
  static const QColor kMarked;  // gray (128, 128, 128)

  ShapeIndicator(Shape shape, QWidget* parent, QColor border = QColor());
  void SetFill(const QColor& fill);
  QColor Fill() const { return fill_; }
  // Lit: filled with anything but the clear colour. A screen reader reads it
  // as the indicator's checked state.
  bool Lit() const { return fill_ != kClear; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Shape shape_;
  QColor border_;
  QColor fill_ = kClear;
};

}  // namespace qv::panel
