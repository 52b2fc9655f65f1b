// Every window as a screen reader gets it through Qt's accessibility
// interface: each control a name (one of its own in its window) and a
// description to speak (its tooltip too), the indicators their lit state, no
// Tab stop that says nothing.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QSet>
#include <QWidget>
#include <algorithm>

#include "panel/calibration_memory_window.h"
#include "panel/calibration_panel.h"
#include "panel/register_map_window.h"
#include "panel/script_window.h"
#include "panel/shape_indicator.h"
#include "panel/spi_log_window.h"
#include "panel_fixture.h"

namespace qv {
namespace {

bool IsControl(QAccessible::Role role) {
  switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::ComboBox:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Slider:
    case QAccessible::Indicator:
    case QAccessible::Chart: return true;
    default: return false;
  }
}

// The controls under `node`, not the cells of a table or list (named by
// what they hold) nor the parts of a scroll bar.
void Controls(QAccessibleInterface* node, std::vector<QAccessibleInterface*>& found) {
  for (int i = 0; i < node->childCount(); ++i) {
    QAccessibleInterface* child = node->child(i);
    if (!child || child->state().invisible) continue;
    const auto role = child->role();
    if (IsControl(role)) found.push_back(child);
    if (role == QAccessible::Table || role == QAccessible::List || role == QAccessible::ScrollBar)
      continue;
    Controls(child, found);
  }
}

std::string Describe(QAccessibleInterface* node) {
  const QObject* object = node->object();
  return QString("%1 '%2' (role %3)")
      .arg(object ? object->metaObject()->className() : "?", node->text(QAccessible::Name))
      .arg(int(node->role()), 0, 16)
      .toStdString();
}

void ExpectSpoken(QWidget* window, const char* which) {
  SCOPED_TRACE(which);
  QAccessibleInterface* top = QAccessible::queryAccessibleInterface(window);
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->role() == QAccessible::Window || top->role() == QAccessible::Dialog)
      << "the window is role " << int(top->role());
  EXPECT_FALSE(top->text(QAccessible::Name).isEmpty());
  std::vector<QAccessibleInterface*> controls;
  Controls(top, controls);
  ASSERT_FALSE(controls.empty());
  QSet<QString> names;
  for (QAccessibleInterface* control : controls) {
    const QString name = control->text(QAccessible::Name);
    EXPECT_FALSE(name.trimmed().isEmpty()) << Describe(control) << " has no name";
    EXPECT_FALSE(control->text(QAccessible::Description).trimmed().isEmpty())
        << Describe(control) << " has no description";
    EXPECT_FALSE(names.contains(name)) << Describe(control) << ": another control has this name";
    if (auto* widget = qobject_cast<QWidget*>(control->object())) {
      EXPECT_FALSE(widget->toolTip().isEmpty()) << Describe(control) << " has no tooltip";
    }
    names.insert(name);
  }
  // A Tab stop is a control a screen reader names.
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    // A spin box's text field hands its focus to the box: the box is the stop.
    if (!(widget->focusPolicy() & Qt::TabFocus) || !widget->isVisibleTo(window) ||
        widget->focusProxy())
      continue;
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(IsControl(node->role()) && !node->text(QAccessible::Name).isEmpty())
        << widget->metaObject()->className() << " in "
        << widget->parentWidget()->metaObject()->className() << " is a Tab stop that says nothing ("
        << Describe(node) << ")";
  }
}

class Accessibility : public test::PanelTest {
 protected:
  void SetUp() override {
    QAccessible::setActive(true);
    Open(Board::Simulated);
    window->show();
  }
};

TEST_F(Accessibility, EveryControlOfEveryWindowHasANameOfItsOwnAndADescription) {
  ExpectSpoken(window.get(), "main window");
  window->mnuRegisterMap->trigger();
  ASSERT_NE(window->registerMapWindow, nullptr);
  ExpectSpoken(window->registerMapWindow, "register map");
  window->mnuCalibrationMemory->trigger();
  ASSERT_NE(window->calibrationMemoryWindow, nullptr);
  ExpectSpoken(window->calibrationMemoryWindow, "calibration memory");
  window->mnuSpiLog->trigger();
  ASSERT_NE(window->spiLogWindow, nullptr);
  ExpectSpoken(window->spiLogWindow, "SPI log");
  window->mnuRecordScript->trigger();
  ASSERT_NE(window->scriptWindow, nullptr);
  ExpectSpoken(window->scriptWindow, "script recorder");
  window->mnuManual->trigger();
  ASSERT_NE(window->manualWindow, nullptr);
  ExpectSpoken(window->manualWindow, "manual");
}

// Each Cal Status light is an indicator whose state says whether it is lit,
// as the chip's calibration status left it after "Get".
TEST_F(Accessibility, TheCalibrationLightsSayWhetherTheyAreLit) {
  auto& cal = *window->calibration;
  const std::vector<panel::ShapeIndicator*> lights = {
      cal.shpUnCal, cal.shpSelfCal, cal.shpFactoryCal, cal.shpUserCal, cal.shpCalFlag};
  auto states = [&] {
    std::vector<bool> checked;
    for (auto* shape : lights) {
      QAccessibleInterface* node = QAccessible::queryAccessibleInterface(shape);
      EXPECT_EQ(node->role(), QAccessible::Indicator);
      EXPECT_FALSE(node->text(QAccessible::Name).isEmpty());
      checked.push_back(node->state().checked);
    }
    return checked;
  };
  EXPECT_EQ(states(), std::vector<bool>(5, false)) << "unlit before any read";
  cal.cmdReadCalMem->click();
  const std::vector<bool> after = states();
  EXPECT_EQ(std::count(after.begin(), after.begin() + 4, true), 1) << "one status of four is lit";
  for (std::size_t i = 0; i < lights.size(); ++i)
    EXPECT_EQ(after[i], lights[i]->Fill() == panel::ShapeIndicator::kMarked) << i;
}

}  // namespace
}  // namespace qv
