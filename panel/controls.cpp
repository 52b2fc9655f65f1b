/*
 * Makes the panels' widgets with their fonts, places and key handling, and converts captions, help
 * texts and check states for them. Each maker creates a child of the given parent, which then owns
 * it, and returns the pointer for further set-up. A typing limit works in two parts: a validator
 * refuses an edit that grows too long, and the box itself shortens a paste before the validator
 * sees it.
 */
#include "panel/controls.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QValidator>

#include "panel/fonts.h"
#include "panel/twips.h"
#include "session/action_catalogue.h"

namespace qv::panel {
namespace {

// Limits typing only: a validator is not consulted by setText().
class TypedLengthLimit : public QValidator {
 public:
  TypedLengthLimit(int limit, QObject* parent) : QValidator(parent), limit_(limit) {}
  State validate(QString& input, int&) const override {
    // Invalid, unlike Intermediate, makes the line edit drop the keystroke: with a limit of 1, "7"
    // stands and "72" is refused.
    return input.size() <= limit_ ? Acceptable : Invalid;
  }

 private:
  int limit_;
};

// A pasted text keeps its first characters up to the typing limit, as
// typing them one by one would, instead of being refused whole.
class LimitedBox : public QLineEdit {
 public:
  LimitedBox(const QString& text, int limit, QWidget* parent)
      : QLineEdit(text, parent), limit_(limit) {}
  void PasteKeepingFirst() {
    // Selected text will be replaced, so it does not count. With a limit of 4 and two of four
    // characters selected, room is 2, and pasting "XYZ" puts in "XY".
    const int room = limit_ - static_cast<int>(text().size() - selectedText().size());
    if (room > 0) insert(QApplication::clipboard()->text().left(room));
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (limit_ > 0 && event->matches(QKeySequence::Paste)) return PasteKeepingFirst();
    QLineEdit::keyPressEvent(event);
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions()) {
      if (limit_ > 0 && action->objectName() == "edit-paste") {
        // Qt's own paste is cut off first, or it would run as well as the shortened one.
        disconnect(action, &QAction::triggered, nullptr, nullptr);
        connect(action, &QAction::triggered, this, [this] { PasteKeepingFirst(); });
      }
    }
    menu->exec(event->globalPos());
    // The caller owns the standard menu; exec returns only once it has closed.
    delete menu;
  }

 private:
  int limit_;
};

// Return and keypad Enter press the focused button, as Space does.
class EnterPresses : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
    // The cast holds because the filter is installed on push buttons only. Returning true then
    // keeps the key from going further.
    static_cast<QPushButton*>(watched)->click();
    return true;
  }
};

// Style sheets stop fonts from passing to children, so each control gets its own.
template <typename W>
W* WithPanelFont(W* widget) {
  widget->setFont(PanelFont());
  return widget;
}

}  // namespace

QGroupBox* MakeFrame(QWidget* parent, const QString& caption, int left, int top, int width,
                     int height) {
  return Place(WithPanelFont(new QGroupBox(caption, parent)), left, top, width, height);
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, int left, int top, int width,
                        int height) {
  auto* button = Place(WithPanelFont(new QPushButton(caption, parent)), left, top, width, height);
  // Otherwise a button in a dialog could be pressed by Enter while another control has the focus.
  button->setAutoDefault(false);
  button->installEventFilter(new EnterPresses(button));
  return button;
}

QCheckBox* MakeCheck(QWidget* parent, const QString& caption, int left, int top, int width,
                     int height) {
  return Place(WithPanelFont(new QCheckBox(caption, parent)), left, top, width, height);
}

QRadioButton* MakeOption(QWidget* parent, const QString& caption, int left, int top, int width,
                         int height) {
  return Place(WithPanelFont(new QRadioButton(caption, parent)), left, top, width, height);
}

QLabel* MakeLabel(QWidget* parent, const QString& caption, int left, int top, int width, int height,
                  bool centred) {
  auto* label = Place(WithPanelFont(new QLabel(caption, parent)), left, top, width, height);
  label->setAlignment(centred ? Qt::AlignHCenter | Qt::AlignTop : Qt::AlignLeft | Qt::AlignTop);
  // Centred captions may break over lines; left-aligned ones stay on one.
  label->setWordWrap(centred);
  return label;
}

QLineEdit* MakeCourierBox(QWidget* parent, const QString& text, int typed_limit, int left, int top,
                          int width, int height) {
  auto* box = Place(new LimitedBox(text, typed_limit, parent), left, top, width, height);
  box->setAlignment(Qt::AlignCenter);
  box->setFont(CourierBoxFont());
  box->setTextMargins(0, 0, 0, 0);
  // A limit of 0 means none: no validator here, and pasting is left to Qt.
  if (typed_limit > 0) box->setValidator(new TypedLengthLimit(typed_limit, box));
  return box;
}

void Explain(QWidget* control, const QString& name, const QString& description) {
  // An empty name keeps the accessible name the control already has.
  if (!name.isEmpty()) control->setAccessibleName(name);
  control->setAccessibleDescription(description);
  control->setToolTip(description);
}

QString Caption(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // "&Save" becomes "Save" and "A&&B" becomes "A&B"; a lone '&' at the end is kept.
    if (text[i] == '&' && i + 1 < text.size()) ++i;  // the next one is the key, or a shown '&'
    shown += text[i];
  }
  return shown;
}

QString RowHelp(std::string_view row) {
  const Action* action = FindAction(row);
  // An unknown row gives an empty text, which Explain turns into no tooltip.
  return action ? QString::fromUtf8(action->help.data(), qsizetype(action->help.size()))
                : QString();
}

CheckState StateOf(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Checked: return CheckState::Checked;
    case Qt::PartiallyChecked: return CheckState::Grayed;
    default: return CheckState::Unchecked;
  }
}

void SetState(QCheckBox* box, CheckState state) {
  // Setting the grayed state also makes the box tristate in Qt, so later clicks can bring gray
  // back.
  box->setCheckState(state == CheckState::Checked  ? Qt::Checked
                     : state == CheckState::Grayed ? Qt::PartiallyChecked
                                                   : Qt::Unchecked);
}

}  // namespace qv::panel
