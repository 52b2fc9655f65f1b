#pragma once
// Whether every caption of a window is drawn whole: its text measured with
// the font it is drawn in, against the room its control gives it.

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <cmath>

namespace qv::test {

// One line per caption that does not fit; empty when all do.
inline QStringList ClippedCaptions(QWidget* root) {
  QStringList clipped;
  auto check = [&](QWidget* w, const QString& text, double need, double room) {
    if (need > room)
      clipped << QString("%1 \"%2\": needs %3 px, has %4")
                     .arg(w->metaObject()->className(), text)
                     .arg(need)
                     .arg(room);
  };
  for (auto* w : root->findChildren<QWidget*>()) {
    const QFontMetricsF fm(w->font());
    if (auto* push = qobject_cast<QPushButton*>(w)) {
      check(w, push->text(), fm.horizontalAdvance(push->text()) + 4, push->width());
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      // The room the style leaves the text beside the mark.
      auto* button = static_cast<QAbstractButton*>(w);
      QStyleOptionButton option;
      option.initFrom(w);
      option.text = button->text();
      const auto element = qobject_cast<QCheckBox*>(w) ? QStyle::SE_CheckBoxContents
                                                       : QStyle::SE_RadioButtonContents;
      const QRect room = w->style()->subElementRect(element, &option, w);
      check(w, button->text(), std::ceil(fm.horizontalAdvance(button->text())), room.width());
    } else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
      if (label->wordWrap()) {
        const QRectF need = fm.boundingRect(QRectF(0, 0, label->width(), 1000),
                                            Qt::TextWordWrap | label->alignment(), label->text());
        check(w, label->text(), need.height(), label->height());
        for (const auto& word : label->text().split(' '))
          check(w, word, fm.horizontalAdvance(word), label->width());
      } else {
        check(w, label->text(), fm.horizontalAdvance(label->text()), label->width());
      }
    } else if (auto* frame = qobject_cast<QGroupBox*>(w); frame && !frame->title().isEmpty()) {
      check(w, frame->title(), fm.horizontalAdvance(frame->title()) + 10, frame->width());
    }
  }
  return clipped;
}

}  // namespace qv::test
