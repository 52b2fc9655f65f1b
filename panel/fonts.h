#pragma once
// The named faces of the window. "Courier" resolves through fontconfig
// (URW's Nimbus Mono PS answers to it); "MS Sans Serif" comes from Wine's
// font package when it is installed and falls back to the default sans face.

#include <QFont>

namespace qv::panel {

void RegisterPanelFonts();
QFont CourierBoxFont();  // "Courier" 12 pt bold
QFont QuadrantFont();    // "MS Sans Serif" 9.75 pt
// The window's own face: the geometry was laid out for an 8 pt sans serif.
QFont PanelFont();

}  // namespace qv::panel
