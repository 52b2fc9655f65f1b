#pragma once
// Table cells drawn as Qt's item delegate draws them in a table that does
// not wrap words (background, selection, focus from the style; the text on
// one line, elided), but with their text laid out once and kept: the stock
// delegate shapes each cell's text three times a paint (to size it, to
// elide it, to draw it), and a Read All repaints every cell.

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace qv::panel {

class QuickTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  // The text as drawn in a width: elided to it, laid out once.
  const QStaticText& Laid(const QString& text, const QFont& font, int width,
                          Qt::TextElideMode elide) const;
  struct Key {
    QString text;
    QFont font;
    int width;
    int elide;
    bool operator==(const Key&) const = default;
  };
  friend size_t qHash(const Key& key, size_t seed) {
    return qHashMulti(seed, key.text, key.font, key.width, key.elide);
  }
  mutable QHash<Key, QStaticText> laid_;
};

}  // namespace qv::panel
