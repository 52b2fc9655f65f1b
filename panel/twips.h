#pragma once
// The window's geometry is stored in twips: 15 twips make one pixel at 96 dpi.
// Every control is placed through here; no layout manager moves them.

#include <QRect>
#include <QWidget>

namespace qv::panel {

constexpr int Twips(int twips) {
  return (twips + 7) / 15;
}

inline QRect TwipsRect(int left, int top, int width, int height) {
  return {Twips(left), Twips(top), Twips(width), Twips(height)};
}

template <typename W>
W* Place(W* widget, int left, int top, int width, int height) {
  widget->setGeometry(TwipsRect(left, top, width, height));
  return widget;
}

}  // namespace qv::panel
