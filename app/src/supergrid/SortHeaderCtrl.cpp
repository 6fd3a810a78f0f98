/*
 * Header view for the tree-grid that paints columns marked by MarkSortColumn itself, with a
 * bevelled arrow on the sort column, and leaves every other column to QHeaderView. Titles are
 * elided with "..." on both paths. A left press records the pressed section so owner-drawn text
 * can shift while the button is held; the release clears it and repaints. Serialize stores or
 * restores section widths as a count followed by one qint32 per section.
 */
#include "supergrid/SortHeaderCtrl.h"

#include <QDataStream>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionHeader>

namespace SuperGrid {

CSortHeaderCtrl::CSortHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

void CSortHeaderCtrl::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const
{
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // The style draws the title between a margin on either side.
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
    // elidedText gets the section width less both margins, the room the style gives the title.
    option->text =
        fontMetrics().elidedText(option->text, Qt::ElideRight, sectionSize(logicalIndex) - 2 * margin);
}

void CSortHeaderCtrl::MarkSortColumn(int column, bool ascending)
{
    sortColumn_ = column;
    ascending_ = ascending;
    // Once marked, a column stays owner drawn; later marks only move the arrow and set its
    // direction.
    ownerDrawn_.insert(column);
    viewport()->update();
}

void CSortHeaderCtrl::Serialize(QDataStream& archive, bool storing)
{
    if (storing) {
        archive << static_cast<qint32>(count());
        for (int i = 0; i < count(); ++i)
            archive << static_cast<qint32>(sectionSize(i));
        return;
    }
    // A count that differs from the current sections leaves every width as it is; a read failure
    // stops at once, keeping the widths already applied.
    qint32 n = 0;
    archive >> n;
    if (n != count())
        return;
    for (int i = 0; i < n; ++i) {
        qint32 width = 0;
        archive >> width;
        if (archive.status() != QDataStream::Ok)
            return;
        resizeSection(i, width);
    }
}

void CSortHeaderCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pressed_ = logicalIndexAt(event->position().toPoint());
    QHeaderView::mousePressEvent(event);
}

void CSortHeaderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    pressed_ = -1;
    QHeaderView::mouseReleaseEvent(event);
    viewport()->update();
}

void CSortHeaderCtrl::paintSection(QPainter* p, const QRect& rect, int logicalIndex) const
{
    if (!ownerDrawn_.count(logicalIndex)) {
        QHeaderView::paintSection(p, rect, logicalIndex);
        return;
    }
    p->save();
    p->setClipRect(rect);
    p->fillRect(rect, palette().color(QPalette::Button));
    p->setPen(palette().color(QPalette::Mid));
    p->drawLine(rect.topRight(), rect.bottomRight());
    p->drawLine(rect.bottomLeft(), rect.bottomRight());
    const QString text = model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const int align = model()
                          ? model()->headerData(logicalIndex, orientation(), Qt::TextAlignmentRole).toInt()
                          : int(Qt::AlignLeft);
    // e is a quarter of the height and sets both the text inset and the arrow size: a 20-pixel
    // header gives e = 5, so a 100-pixel sorted section keeps 100 - 10 - 15 = 75 pixels for text.
    const int e = rect.height() / 4;
    QRect textRect = rect.adjusted(e, 0, -e, 0);
    const bool sorted = logicalIndex == sortColumn_;
    if (sorted)
        textRect.setRight(textRect.right() - 3 * e);
    // The pressed section's text moves 1 right and 2 down for a pushed look; the release repaint
    // undoes it.
    if (logicalIndex == pressed_)
        textRect.adjust(1, 2, 1, 2);
    if (!textRect.isEmpty()) {
        p->setPen(palette().color(QPalette::ButtonText));
        const QString shown = fontMetrics().elidedText(text, Qt::ElideRight, textRect.width());
        p->drawText(textRect, (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine,
                    shown);
    }
    if (sorted) {
        // r is one past the right edge and b the height, and the arrow fills the space ending e
        // before r. Ascending draws a triangle with its point at the top, descending with it at
        // the bottom, each with light and dark edges for a bevel. With r 100, e 5 and a 20-high
        // rect at top 0, the ascending point is (90, 5) and its base runs along y = 14 from x 95
        // to 83.
        const int r = rect.right() + 1;
        const int b = rect.bottom() + 1 - rect.top();
        const int y0 = rect.top();
        const QPen light(palette().color(QPalette::Light), 1);
        const QPen shadow(palette().color(QPalette::Dark), 1);
        if (ascending_) {
            p->setPen(light);
            p->drawLine(r - 2 * e, y0 + e, r - e, y0 + b - e - 1);
            p->drawLine(r - e, y0 + b - e - 1, r - 3 * e - 2, y0 + b - e - 1);
            p->setPen(shadow);
            p->drawLine(r - 3 * e - 1, y0 + b - e - 1, r - 2 * e, y0 + e - 1);
        } else {
            p->setPen(light);
            p->drawLine(r - e - 1, y0 + e, r - 2 * e - 1, y0 + b - e);
            p->setPen(shadow);
            p->drawLine(r - 2 * e - 2, y0 + b - e, r - 3 * e - 1, y0 + e);
            p->drawLine(r - 3 * e - 1, y0 + e, r - e - 1, y0 + e);
        }
    }
    p->restore();
}

} // namespace SuperGrid
