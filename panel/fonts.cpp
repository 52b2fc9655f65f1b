#include "panel/fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>

namespace qv::panel {
namespace {

bool fallback_asked = false;
QString wine_family;  // empty until registered, or when Wine's face is missing

// The captions with the least room to spare, and the pixels their controls
// leave the text beside a check mark or option circle.
struct Tight {
  const char* caption;
  double room;
};
constexpr Tight kTightest[] = {
    {"Use External Reference (EXTREF)", 185 - 21},
    {"Disable Analog Outputs (SLEEP)", 177 - 21},
    {"Invert Dataclock Output", 177 - 21},
    {"External Mode", 89 - 21},
    {"2's Comp", 65 - 21},
    {"Unsigned", 65 - 21},
};

// The largest size, at most 8 pt, at which the face draws every caption whole.
double FittingPointSize(const QFont& face) {
  for (double size = 8.0; size > 6.0; size -= 0.25) {
    QFont f = face;
    f.setPointSizeF(size);
    const QFontMetricsF fm(f);
    bool fits = true;
    for (const auto& t : kTightest) fits = fits && fm.horizontalAdvance(t.caption) <= t.room;
    if (fits) return size;
  }
  return 6.0;
}

// `fit`: drawn at the size at which the layout's captions fit (the 8 pt face).
QFont Caption(double points, bool fit) {
  RegisterPanelFonts();
  QFont font = !wine_family.isEmpty() && !fallback_asked
                   ? QFont(wine_family)
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setStyleHint(QFont::SansSerif);
  static const double fitting = FittingPointSize(font);  // the same face every time in one run
  static const QString fitted_for = font.family();
  const double size = font.family() == fitted_for ? fitting : FittingPointSize(font);
  font.setPointSizeF(fit ? points * size / 8.0 : points);
  return font;
}

}  // namespace

void RegisterPanelFonts() {
  static bool done = false;
  if (done) return;
  done = true;
  // fontconfig does not scan Wine's folder, so the face is added by hand.
  for (const char* dir : {"/usr/share/wine/fonts/", "/usr/share/fonts/truetype/wine/"}) {
    const QString path = QString(dir) + "tahoma.ttf";
    if (!QFile::exists(path)) continue;
    const int id = QFontDatabase::addApplicationFont(path);
    const auto families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty()) wine_family = families.front();
    break;
  }
}

void UseFallbackCaptionFace(bool fallback) {
  fallback_asked = fallback;
}

QFont CourierBoxFont() {
  QFont font("Courier", 12, QFont::Bold);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

QFont PanelFont() {
  return Caption(8, true);
}

// The quadrant captions have room to spare: drawn at their own size.
QFont QuadrantFont() {
  return Caption(9.75, false);
}

}  // namespace qv::panel
