#include "panel/quick_text_delegate.h"

#include <QApplication>
#include <QPainter>

namespace qv::panel {

namespace {
// Texts kept before the store starts over: a few tables' worth.
constexpr qsizetype kLaidTexts = 4096;
}  // namespace

const QStaticText& QuickTextDelegate::Laid(const QString& text, const QFont& font, int width,
                                           Qt::TextElideMode elide) const {
  Key key{text, font, width, elide};
  if (const auto found = laid_.constFind(key); found != laid_.constEnd()) return *found;
  if (laid_.size() >= kLaidTexts) laid_.clear();
  const auto prepared = [&font](const QString& shown) {
    QStaticText laid(shown);
    laid.setTextFormat(Qt::PlainText);
    laid.setPerformanceHint(QStaticText::AggressiveCaching);
    laid.prepare(QTransform(), font);
    return laid;
  };
  QString shown = text;
  shown.replace(QChar('\n'), QChar::LineSeparator);
  // A text far wider than the cell (a register's fields) is elided before
  // it is laid out: laying out the whole text only to find it too wide
  // would shape it once more.
  const QFontMetrics metrics(font);
  const bool surely_too_wide =
      elide != Qt::ElideNone && shown.size() * metrics.averageCharWidth() > 2 * width;
  if (surely_too_wide) shown = metrics.elidedText(shown, elide, width);
  QStaticText laid = prepared(shown);
  if (!surely_too_wide && laid.size().width() > width)
    laid = prepared(metrics.elidedText(shown, elide, width));
  return *laid_.insert(std::move(key), std::move(laid));
}

void QuickTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QWidget* widget = opt.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const QString text = opt.text;
  // What the style draws but the text: background, selection, focus. A
  // plain cell has none of them (the view's base is painted already).
  opt.text.clear();
  const bool plain =
      !(opt.state & (QStyle::State_Selected | QStyle::State_HasFocus)) &&
      opt.backgroundBrush.style() == Qt::NoBrush &&
      !(opt.features & (QStyleOptionViewItem::Alternate | QStyleOptionViewItem::HasCheckIndicator |
                        QStyleOptionViewItem::HasDecoration));
  if (!plain) style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  if (text.isEmpty()) return;
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                         .adjusted(margin, 0, -margin, 0);
  if (area.width() <= 0) return;
  const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled)  ? QPalette::Disabled
                                     : !(opt.state & QStyle::State_Active) ? QPalette::Inactive
                                                                           : QPalette::Normal;
  const QStaticText& laid = Laid(text, opt.font, area.width(), opt.textElideMode);
  const QSizeF size = laid.size();
  // Placed as Qt's delegate places its text: a line as wide as the cell,
  // as tall as the text (in whole pixels), the text aligned within it.
  const QRect line =
      QStyle::alignedRect(opt.direction, opt.displayAlignment,
                          QSize(area.width(), static_cast<int>(size.height())), area);
  const Qt::Alignment across =
      QStyle::visualAlignment(opt.direction, opt.displayAlignment) & Qt::AlignHorizontal_Mask;
  const qreal room = line.width() - size.width();
  const QPointF at(line.left() + (across & Qt::AlignRight     ? room
                                  : across & Qt::AlignHCenter ? room / 2
                                                              : 0),
                   line.top());
  const QColor ink = opt.palette.color(
      group, opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
  // A text that fits its cell needs no clip, and only the pen and font to
  // put back: saving the painter's whole state for each cell costs more
  // than drawing the text.
  if (QRectF(at, size).toAlignedRect().intersected(area) == QRectF(at, size).toAlignedRect()) {
    const QPen pen = painter->pen();
    const QFont font = painter->font();
    painter->setFont(opt.font);
    painter->setPen(ink);
    painter->drawStaticText(at, laid);
    painter->setPen(pen);
    painter->setFont(font);
    return;
  }
  painter->save();
  painter->setFont(opt.font);
  painter->setPen(ink);
  painter->setClipRect(area, Qt::IntersectClip);
  painter->drawStaticText(at, laid);
  painter->restore();
}

}  // namespace qv::panel
