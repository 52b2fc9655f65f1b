#include "panel/fonts.h"

#include <QFile>
#include <QFontDatabase>

namespace qv::panel {

void RegisterPanelFonts() {
  static bool done = false;
  if (done) return;
  done = true;
  // fontconfig does not scan Wine's folder, so the face is added by hand.
  for (const char* path : {"/usr/share/wine/fonts/ms_sans_serif.ttf",
                           "/usr/share/fonts/truetype/wine/ms_sans_serif.ttf"}) {
    if (QFile::exists(path)) {
      QFontDatabase::addApplicationFont(path);
      break;
    }
  }
}

QFont CourierBoxFont() {
  QFont font("Courier", 12, QFont::Bold);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

QFont PanelFont() {
  QFont font("MS Sans Serif");
  font.setPointSize(8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QFont QuadrantFont() {
  QFont font("MS Sans Serif");
  font.setPointSizeF(9.75);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

}  // namespace qv::panel
