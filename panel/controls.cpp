#include "panel/controls.h"

#include <QKeyEvent>
#include <QValidator>

#include "panel/fonts.h"
#include "panel/twips.h"

namespace qv::panel {
namespace {

// Limits what is typed or pasted: a validator is not consulted by setText().
// A typed character past the limit is refused; a pasted text keeps its
// first characters up to the limit, as typing them one by one would.
class TypedLengthLimit : public QValidator {
 public:
  TypedLengthLimit(int limit, QLineEdit* box) : QValidator(box), limit_(limit) {
    // The box's state before an edit: while validating, the box shows the edit already.
    auto remember = [this, box] { kept_before_ = static_cast<int>(box->text().size() - box->selectedText().size()); };
    connect(box, &QLineEdit::textChanged, this, remember);
    connect(box, &QLineEdit::selectionChanged, this, remember);
    remember();
  }
  State validate(QString& input, int& pos) const override {
    if (input.size() <= limit_) return Acceptable;
    // The new text is the old one with its selection replaced by what came in.
    const int kept = kept_before_;
    const int came = static_cast<int>(input.size()) - kept;
    const int room = limit_ - kept;
    const int at = pos - came;
    if (came <= 1 || room <= 0 || at < 0) return Invalid;  // typed past the limit
    input.remove(at + room, came - room);
    pos = at + room;
    return Acceptable;
  }

 private:
  int limit_;
  int kept_before_ = 0;
};

// Return and keypad Enter press the focused button, as Space does.
class EnterPresses : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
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
  button->setAutoDefault(false);
  button->installEventFilter(new EnterPresses(button));
  return button;
}

QCheckBox* MakeCheck(QWidget* parent, const QString& caption, int left, int top, int width, int height) {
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
  label->setWordWrap(centred);
  return label;
}

QLineEdit* MakeCourierBox(QWidget* parent, const QString& text, int typed_limit, int left, int top,
                          int width, int height) {
  auto* box = Place(new QLineEdit(text, parent), left, top, width, height);
  box->setAlignment(Qt::AlignCenter);
  box->setFont(CourierBoxFont());
  box->setTextMargins(0, 0, 0, 0);
  if (typed_limit > 0) box->setValidator(new TypedLengthLimit(typed_limit, box));
  return box;
}

CheckState StateOf(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Checked: return CheckState::Checked;
    case Qt::PartiallyChecked: return CheckState::Grayed;
    default: return CheckState::Unchecked;
  }
}

void SetState(QCheckBox* box, CheckState state) {
  box->setCheckState(state == CheckState::Checked   ? Qt::Checked
                     : state == CheckState::Grayed ? Qt::PartiallyChecked
                                                   : Qt::Unchecked);
}

}  // namespace qv::panel
