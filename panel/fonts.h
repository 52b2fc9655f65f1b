#pragma once
// The named faces of the window. "Courier" resolves through fontconfig
// (URW's Nimbus Mono PS answers to it). The captions were laid out for
// "MS Sans Serif" 8 pt, whose only form on Linux (Wine's) is a bitmap face
// with three pixel sizes: it cannot be drawn at 9.75 pt and is spread letter
// by letter at a scale factor. Wine's Tahoma, the scalable face with the
// same metrics, draws the captions instead; without fonts-wine the default
// sans face is drawn at the size whose widths fit the layout.

#include <QFont>
#include <QString>

namespace qv::panel {

void RegisterPanelFonts();
QFont CourierBoxFont();  // "Courier" 12 pt bold
QFont QuadrantFont();    // the caption face at 9.75 pt
// The window's own face: the geometry was laid out for an 8 pt sans serif.
QFont PanelFont();
// Tests: pretend Wine's faces are not installed (set before the window is made).
void UseFallbackCaptionFace(bool fallback);

}  // namespace qv::panel
