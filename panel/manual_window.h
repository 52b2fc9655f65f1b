#pragma once
// The panel's manual page, as man formats it for 80 columns, in a window
// of its own (Help > Manual, F1).

#include <QPlainTextEdit>
#include <QString>

#include "panel/side_window.h"

namespace qv::panel {

class ManualWindow : public SideWindow {
 public:
  explicit ManualWindow(QWidget* owner);
  QPlainTextEdit* text;
};

// The page beside the program: PREFIX/share/man/man1 for an installed one,
// the build's dist/ folder for one in a build tree; empty if neither holds it.
QString ManualPagePath(const QString& program_dir);
// The page formatted as plain text, or a message saying why it cannot be.
QString FormattedManual(const QString& page);

}  // namespace qv::panel
