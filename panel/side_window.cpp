#include "panel/side_window.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "panel/panel_settings.h"

namespace qv::panel {
namespace {

constexpr int kGap = 8;  // between the main window and the one beside it

class EnterPresses : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (auto* button = qobject_cast<QAbstractButton*>(watched); button && button->isEnabled())
      button->click();
    return true;
  }
};

}  // namespace

int ButtonPadding(const QFontMetrics& metrics) {
  return 2 * metrics.averageCharWidth();
}

QKeySequence QuitShortcut() {
  const QKeySequence platform(QKeySequence::Quit);
  return platform.isEmpty() ? QKeySequence(Qt::CTRL | Qt::Key_Q) : platform;
}

void PressOnReturn(QWidget* button) {
  button->installEventFilter(new EnterPresses(button));
}

namespace {

// A screen reader sees a side window as a window named by its title (a
// plain widget would be a nameless client area).
QAccessibleInterface* AccessibleSideWindows(const QString&, QObject* object) {
  auto* window = dynamic_cast<SideWindow*>(object);
  return window ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

}  // namespace

SideWindow::SideWindow(QWidget* owner, const QString& key, QSize preferred)
    : QWidget(owner, Qt::Window), owner_(owner), key_(key), preferred_(preferred) {
  static const bool installed = (QAccessible::installFactory(AccessibleSideWindows), true);
  (void)installed;
  setWindowModality(Qt::NonModal);
  quitAction = new QAction("Quit", this);
  quitAction->setShortcut(QuitShortcut());
  quitAction->setShortcutContext(Qt::WindowShortcut);
  addAction(quitAction);
  connect(quitAction, &QAction::triggered, this, [this] {
    if (owner_) owner_->window()->close();
  });
}

void SideWindow::SetUpKeys() {
  for (auto* button : findChildren<QPushButton*>()) {
    button->setAutoDefault(false);
    PressOnReturn(button);
    // The style's own margin leaves a long caption touching the edges.
    const QFontMetrics metrics = button->fontMetrics();
    button->setMinimumWidth(std::max(
        button->sizeHint().width(), metrics.horizontalAdvance(QString(button->text()).remove('&')) +
                                        2 * ButtonPadding(metrics)));
  }
  // Tab moves between controls; the arrows move inside a table.
  for (auto* view : findChildren<QAbstractItemView*>()) view->setTabKeyNavigation(false);
}

QRect SideWindow::KeepWithin(const QRect& frame, const QRect& available) {
  QRect r(frame.topLeft(), frame.size().boundedTo(available.size()));
  r.moveLeft(std::clamp(r.left(), available.left(), available.right() - r.width() + 1));
  r.moveTop(std::clamp(r.top(), available.top(), available.bottom() - r.height() + 1));
  return r;
}

QRect SideWindow::PlaceBeside(const QRect& owner, QSize frame, const QRect& available) {
  const QSize size = frame.boundedTo(available.size());
  int left = owner.right() + 1 + kGap;
  if (left + size.width() - 1 > available.right()) {
    const int before = owner.left() - kGap - size.width();
    left = before >= available.left() ? before : available.right() - size.width() + 1;
  }
  return KeepWithin(QRect(QPoint(left, owner.top()), size), available);
}

QMargins SideWindow::FrameMargins() const {
  // Before the first show the window manager has not framed this window
  // yet: its frame will be as wide as the owner's.
  if (isVisible() || !owner_) {
    const QRect f = frameGeometry(), g = geometry();
    return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
  }
  const QRect f = owner_->window()->frameGeometry(), g = owner_->window()->geometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

void SideWindow::ShowBeside() {
  if (!isVisible()) {
    QScreen* screen = owner_ ? owner_->window()->screen() : this->screen();
    const QRect available = screen->availableGeometry();
    const QMargins margins = FrameMargins();
    FitInto(available.size().shrunkBy(margins));
    // Inside the screen a rectangle is on now (that of the main window when none).
    const auto within_its_screen = [&](QRect frame) {
      QScreen* there = QGuiApplication::screenAt(frame.center());
      frame.setSize(frame.size().expandedTo(minimumSizeHint().grownBy(margins)));
      return KeepWithin(frame, there ? there->availableGeometry() : available);
    };
    const QByteArray stored = settings_ && !placed_ ? settings_->Geometry(key_) : QByteArray();
    QRect frame;
    if (!placed_ && !stored.isEmpty() && restoreGeometry(stored)) {
      frame = within_its_screen(geometry().marginsAdded(margins));  // where it was left
    } else if (!placed_) {
      const QRect owner =
          owner_ ? owner_->window()->frameGeometry() : QRect(available.topLeft(), QSize());
      // Never below the size the controls need: that would grow past the edge.
      frame =
          PlaceBeside(owner, preferred_.expandedTo(minimumSizeHint()).grownBy(margins), available);
    } else {
      frame = within_its_screen(geometry().marginsAdded(margins));
    }
    setGeometry(frame.marginsRemoved(margins));
    placed_ = true;
  }
  show();
  raise();
  activateWindow();
}

void SideWindow::Remember() {
  if (settings_ && placed_) settings_->SetGeometry(key_, saveGeometry());
}

void SideWindow::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) Remember();
  QWidget::hideEvent(event);
}

}  // namespace qv::panel
