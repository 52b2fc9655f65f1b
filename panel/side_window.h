#pragma once
// A window that opens beside the main one (SPI log, register map,
// calibration memory): placed and sized within the available geometry of
// the screen the main window is on, its place and size remembered, Return
// and Enter pressing its focused button, tables one Tab stop each, and the
// standard quit shortcut closing the program as in the main window.

#include <QAction>
#include <QFontMetrics>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace qv::panel {

class PanelSettings;

class SideWindow : public QWidget {
 public:
  // `key` names the window in the settings; `preferred` is its size when
  // nothing is stored and the screen has room.
  SideWindow(QWidget* owner, const QString& key, QSize preferred);

  void SetSettings(PanelSettings* settings) { settings_ = settings; }
  // Shows and raises the window; the first time (and after it was hidden)
  // at its stored place, else beside the owner, always within the screen.
  void ShowBeside();
  // Stores the window's place and size (when it has been shown).
  void Remember();
  // Told, before the window is placed, the room the screen leaves for it
  // (frame taken off): a window may arrange its controls to fit.
  virtual void FitInto(QSize room) { (void)room; }
  // Forgets the place: the next show places it beside the owner anew.
  void ForgetPlace() { placed_ = false; }

  // Where a window of frame size `frame` goes beside `owner` (frame
  // geometry) within `available`: to the right if it fits there, else to
  // the left, else as far right as the screen allows; shrunk to fit.
  static QRect PlaceBeside(const QRect& owner, QSize frame, const QRect& available);
  // `frame` moved and shrunk as little as needed to lie within `available`.
  static QRect KeepWithin(const QRect& frame, const QRect& available);

  QAction* quitAction;

 protected:
  // Call after the window's controls exist: buttons press on Return,
  // tables leave on Tab.
  void SetUpKeys();
  void hideEvent(QHideEvent* event) override;

 private:
  QMargins FrameMargins() const;

  QWidget* owner_;
  QString key_;
  QSize preferred_;
  PanelSettings* settings_ = nullptr;
  bool placed_ = false;
};

// The room a side window's button leaves each side of its caption.
int ButtonPadding(const QFontMetrics& metrics);

// The platform's quit shortcut, or Ctrl+Q where it names none (offscreen).
QKeySequence QuitShortcut();

// Return and keypad Enter press `button` when it has the focus, as Space does.
void PressOnReturn(QWidget* button);

}  // namespace qv::panel
