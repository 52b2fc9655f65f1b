#pragma once
// Small control helpers shared by the panels.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <string_view>

#include "panel/check_state.h"

namespace qv::panel {

// A frame at its stored place; an empty caption shows the border alone.
QGroupBox* MakeFrame(QWidget* parent, const QString& caption, int left, int top, int width,
                     int height);
QPushButton* MakeButton(QWidget* parent, const QString& caption, int left, int top, int width,
                        int height);
QCheckBox* MakeCheck(QWidget* parent, const QString& caption, int left, int top, int width,
                     int height);
QRadioButton* MakeOption(QWidget* parent, const QString& caption, int left, int top, int width,
                         int height);
QLabel* MakeLabel(QWidget* parent, const QString& caption, int left, int top, int width, int height,
                  bool centred = false);
// A centred "Courier" 12 pt bold text box. `typed_limit` (0 = none) limits
// what can be typed; text set by the program is shown whole.
QLineEdit* MakeCourierBox(QWidget* parent, const QString& text, int typed_limit, int left, int top,
                          int width, int height);

// What a screen reader speaks for `control`, and its tooltip: `name` (empty:
// the caption stays the name) and `description`.
void Explain(QWidget* control, const QString& name, const QString& description);
// A menu caption as the user reads it: each access-key '&' taken out, "&&"
// one '&'.
QString Caption(const QString& text);
// The help text of the catalogue's row `row`: what a control that runs it does.
QString RowHelp(std::string_view row);

// 0 unchecked, 1 checked, 2 grayed.
CheckState StateOf(const QCheckBox* box);
void SetState(QCheckBox* box, CheckState state);

}  // namespace qv::panel
