#pragma once
// The status line's text. Setting it repaints the line only: a label would
// ask the fixed main window to lay itself out again at every change, which
// costs milliseconds a long action does not have.

#include <QPainter>
#include <QString>
#include <QStyle>
#include <QWidget>

namespace qv::panel {

class StatusLine : public QWidget {
 public:
  explicit StatusLine(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(1);
  }
  const QString& text() const { return text_; }
  void setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    update();
  }
  QSize sizeHint() const override { return {1, fontMetrics().height() + 2}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                          isEnabled(), text_, QPalette::WindowText);
  }

 private:
  QString text_;
};

}  // namespace qv::panel
