// Drawing of the tree-grid's rows: the tree in the first column (indent, image, lines, expand box), cell
// texts cut to fit with "...", row and cell colours, the focus cell and the drop-down button.
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "supergrid/SuperGridCtrl.h"

namespace SuperGrid {

namespace {
// The gaps between a cell's edges and its text: the text is cut to the width left between them, the very
// width it is drawn into, so that a cut text keeps its "..." in sight and a text that fits stays whole.
constexpr int kLabelMargin = 2;
// Used for the other columns' texts; kLabelMargin serves the first column's label and the gap left
// beside a drop-down button.
constexpr int kCellMargin = 6;

// Unpacks a 0x00BBGGRR value: the low byte is red, the next green, the third blue, and the top
// byte is dropped; 0x00FF8000 gives red 0, green 0x80, blue 0xFF. Callers test kNoColour first,
// which would otherwise come out as white.
QColor FromColour(Colour c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// A line from a up to, not including, b (lines are horizontal or vertical).
void LineTo(QPainter* p, QPoint a, QPoint b)
{
    if (a == b)
        return;
    // step is the sign of each axis' change, so the end is pulled one pixel back towards a: from
    // (8,10) to (12,10) the step is (1,0) and pixels 8 to 11 are drawn. Equal points draw nothing
    // rather than a dot.
    const QPoint step((b.x() > a.x()) - (b.x() < a.x()), (b.y() > a.y()) - (b.y() < a.y()));
    p->drawLine(a, b - step);
}

void FocusCell(QPainter* p, const QRect& rect, Colour colour)
{
    // Filled first, then a dotted black frame; the rect is shrunk by one on the right and bottom
    // so the frame lies on the cell's own pixels.
    p->fillRect(rect, FromColour(colour));
    QPen pen(Qt::black, 1, Qt::DotLine);
    p->setPen(pen);
    p->drawRect(rect.adjusted(0, 0, -1, -1));
}

void DrawImage(QPainter* p, const QPixmap* image, int x, int y, int width, int height, bool dropped)
{
    if (!image)
        return;
    // The source rect takes the image's top-left width by height pixels, so a width below the
    // image's own clips its right side. save/restore keeps a dropped image's reduced opacity from
    // reaching later drawing. A null image draws nothing.
    p->save();
    if (dropped)
        p->setOpacity(0.75);
    p->drawPixmap(QRect(x, y, width, height), *image, QRect(0, 0, width, height));
    p->restore();
}
} // namespace

QString ShortenText(const QFontMetrics& metrics, const QString& text, int width, int offset)
{
    // A text that fits with offset added is returned whole; otherwise the longest prefix that
    // leaves room for "..." is kept. With letters 7 pixels wide, "..." 9 and width 30: "Hello" is
    // 35, too wide; "Hell" gives 28+9 and "Hel" 21+9, neither under 30; "He" gives 14+9, so
    // "He..." results.
    const int n = text.size();
    if (n == 0 || metrics.horizontalAdvance(text) + offset <= width)
        return text;
    const QString ellipsis = QStringLiteral("...");
    const int dots = metrics.horizontalAdvance(ellipsis);
    for (int k = n - 1; k >= 1; --k)
        if (metrics.horizontalAdvance(text.left(k)) + dots + offset < width)
            return text.left(k) + ellipsis;
    // Not even one letter fits beside the ellipsis: the ellipsis alone, or nothing where it would be cut.
    return dots + offset <= width ? ellipsis : QString();
}

TreeGeometry TreeGeometryOf(int level, const QRect& bounds, int w, int h)
{
    // Windows-style bounds: bottom is exclusive.
    const int top = bounds.top();
    const int bottom = bounds.top() + bounds.height();
    TreeGeometry g;
    // With top 0, height 20 and a 16 by 16 image: lineY = ((20-16)>>1) + 8 = 10; at level 1 and
    // left 0, centreX = 16-8 = 8, and the 11 by 11 box starts at (3, 5), so its middle pixel is
    // (8, 10).
    g.lineY = ((bottom - h - top) >> 1) + (w >> 1) + top;
    const int half = w >> 1;
    g.boxWidth = half + 3;
    g.boxHeight = (h >> 1) + 3;
    // centreX lies half an image left of this level's image: the x at which this level's connector
    // and expand box sit.
    g.centreX = level * w + bounds.left() - half;
    g.boxLeft = g.centreX - (g.boxWidth >> 1);
    g.boxTop = g.lineY - (g.boxHeight >> 1);
    return g;
}

QRect CSuperGridCtrl::ExpandBoxRect(const CTreeItem* item, const QRect& bounds) const
{
    // The same geometry the painter uses for the box, so a click tested against this rect matches
    // what is drawn.
    const TreeGeometry g = TreeGeometryOf(item->level, bounds, imageWidth_, imageHeight_);
    return QRect(g.boxLeft, g.boxTop, g.boxWidth, g.boxHeight);
}

void CSuperGridCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    // The rows are the grid's own drawing: without images, none at all.
    if (HasSmallImages())
        QTreeView::drawRow(painter, option, index);
}

CGridDelegate::CGridDelegate(CSuperGridCtrl* grid) : QStyledItemDelegate(grid), grid_(grid) {}

QSize CGridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics metrics(option.font);
    // Every row gets the same height: the font's line height plus its leading and 4 pixels. The
    // width given is column 0's.
    return QSize(grid_->GetColumnWidth(0), metrics.height() + metrics.leading() + 4);
}

void CGridDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    PaintCell(p, option, index);
    // Only the bottom and right edges are drawn, so neighbouring cells share one line; they are
    // drawn after the cell so nothing covers them.
    if (grid_->HasGridLines() && grid_->HasSmallImages()) {
        p->save();
        p->setPen(option.palette.color(QPalette::Midlight));
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        p->drawLine(option.rect.topRight(), option.rect.bottomRight());
        p->restore();
    }
}

void CGridDelegate::PaintCell(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Without images the grid draws no rows at all.
    if (!grid_->HasSmallImages())
        return;
    const int row = index.row();
    const int column = index.column();
    CSuperGridCtrl::CTreeItem* item = grid_->GetTreeItem(row);
    if (!item)
        return;
    const CItemInfo& info = *item->info;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    // Selected rows use the palette's Highlight colours, others Base and Text.
    const QColor background = selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
    const QColor textColour =
        selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const int w = grid_->ImageWidth();
    const int h = grid_->ImageHeight();
    const QRect cell = option.rect;
    const QFontMetrics metrics(option.font);
    p->save();
    p->setFont(option.font);
    // The whole cell is first cleared to Base; in column 0 only the part from the label onward
    // then gets the row background, so the indent and tree area never show selection.
    p->fillRect(cell, palette.color(QPalette::Base));

    if (column == 0) {
        // bounds spans the whole header length from this cell's left, the rectangle TreeGeometryOf
        // expects; the tree is clipped to column 0's width below.
        const QRect bounds(cell.left(), cell.top(), grid_->header()->length(), cell.height());
        const int columnWidth = grid_->GetColumnWidth(0);
        const int level = item->level;
        // The image is centred vertically, with any odd pixel going above: height 21 and h 16 give
        // top + 21 - 16 - 2 = top + 3.
        const int imageTop = bounds.top() + bounds.height() - h - (bounds.height() - h) / 2;
        const int image = grid_->GetItemImage(item);
        int drawnWidth = 0;
        // When the image would reach past column 0's right edge less 2, it is drawn only as wide
        // as the room left: with left 0, level 2, w 16 and column width 40, 48 > 38 and 40 - 32 =
        // 8 pixels show. If the indent alone passes the edge, the width is negative and the image,
        // lines and box are all skipped.
        if (bounds.left() + (level + 1) * w > columnWidth - 2)
            drawnWidth = columnWidth - level * w - bounds.left();
        if (drawnWidth >= 0) {
            DrawImage(p, grid_->SmallImage(image), bounds.left() + level * w, imageTop,
                      drawnWidth ? drawnWidth : w, h, false);
            // Tree lines: for each ancestor, the connector that belongs to this row.
            const TreeGeometry g = TreeGeometryOf(level, bounds, w, h);
            p->setPen(QColor(192, 192, 192));
            // Each ancestor's children are read last first, and the first that decides the case
            // draws this row's piece of that level's line and stops. At the item's own level, a
            // later sibling below draws a full vertical plus the horizontal (a T), while reaching
            // the item itself draws the top half and the horizontal (an L). At an ancestor's
            // level, a later child below draws a full vertical; reaching one above first means
            // that branch has ended, so nothing is drawn.
            for (CSuperGridCtrl::CTreeItem* a = item->parent; a; a = a->parent) {
                for (auto it = a->children.rbegin(); it != a->children.rend(); ++it) {
                    const CSuperGridCtrl::CTreeItem* c = it->get();
                    // x is the connector column of the child's level, level * w - w/2 from the
                    // left (24 for level 2 with w 16); the horizontal stops at the image or at
                    // column 0's edge.
                    const int x = c->level * w - (w >> 1) + bounds.left();
                    const int right = std::min(x + (w >> 1), columnWidth);
                    const int bottom = bounds.top() + bounds.height();
                    if (c->row < row && c->level < level)
                        break;
                    if (c->row == row && c->level == level) {
                        LineTo(p, {x, bounds.top()}, {x, g.lineY});
                        LineTo(p, {x, g.lineY}, {right, g.lineY});
                        break;
                    }
                    if (c->row > row && c->level == level) {
                        LineTo(p, {x, g.lineY}, {right, g.lineY});
                        LineTo(p, {x, bounds.top()}, {x, bottom});
                        break;
                    }
                    if (c->row > row && c->level < level) {
                        LineTo(p, {x, bounds.top()}, {x, bottom});
                        break;
                    }
                }
            }
            // Any item HasChildren accepts gets a box. Its minus sign spans centreX-2 to
            // centreX+2, and a collapsed item adds the vertical stroke to make a plus.
            if (CSuperGridCtrl::HasChildren(item)) {
                const QRect box(g.boxLeft, g.boxTop, g.boxWidth, g.boxHeight);
                p->fillRect(box, Qt::white);
                p->setPen(QColor(198, 198, 198));
                p->drawRect(box.adjusted(0, 0, -1, -1));
                p->setPen(Qt::black);
                LineTo(p, {g.centreX - 2, g.lineY}, {g.centreX + 3, g.lineY});
                if (item->collapsed)
                    LineTo(p, {g.centreX, g.lineY - 2}, {g.centreX, g.lineY + 3});
                else {
                    // An expanded item starts its children's connector under its image at centreX
                    // + w, the x of the next level, and runs it to the row's bottom.
                    p->setPen(QColor(192, 192, 192));
                    LineTo(p, {g.centreX + w, bounds.top() + (bounds.height() - h) / 2 + h},
                           {g.centreX + w, bounds.top() + bounds.height()});
                }
            }
        }
        // rowRect starts 2 pixels past the image and ends at whichever is nearer, the cell's right
        // or column 0's right edge, never before its own start.
        QRect rowRect(bounds.left() + (level + 1) * w + 2, cell.top(), 0, cell.height());
        rowRect.setRight(std::max(rowRect.left(), std::min(cell.right(), cell.left() + columnWidth - 1)));
        p->fillRect(rowRect, background);
        // The row colour is laid over the background, and the focus frame over both when column 0
        // holds focus.
        if (info.rowColour != kNoColour)
            p->fillRect(rowRect, FromColour(info.rowColour));
        if (selected && grid_->FocusColumn() == 0)
            FocusCell(p, rowRect, grid_->GetFocusCellColor());
        if (grid_->HasCheckBoxes()) {
            QStyleOptionButton box;
            box.rect = QRect(bounds.left() + level * w, imageTop, w, w);
            box.state =
                QStyle::State_Enabled | (grid_->GetRowCheck(row) ? QStyle::State_On : QStyle::State_Off);
            // The check box takes the image's place, w by w, and is drawn only while one more
            // image width still fits left of column 0's edge.
            if (bounds.left() + (level + 1) * w + w < columnWidth)
                QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, p);
        }
        // The label runs from the image's right to column 0's width; its text is cut to fit inside
        // kLabelMargin on each side.
        const QRect label(bounds.left() + (level + 1) * w, cell.top(), columnWidth - (level + 1) * w,
                          cell.height());
        const QRect textRect = label.adjusted(kLabelMargin, 0, -kLabelMargin, 0);
        const QString text =
            ShortenText(metrics, QString::fromStdString(info.GetItemText()), textRect.width(), 0);
        p->setPen(textColour);
        p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        p->restore();
        return;
    }

    // Column k of the view shows sub-item k - 1 of the item's info.
    const int sub = column - 1;
    p->fillRect(cell, background);
    if (info.GetCellColor(sub) != kNoColour)
        p->fillRect(cell, FromColour(info.GetCellColor(sub)));
    int j = 0;
    // A sub-item image sits at the cell's left and pushes both the text and the focus frame right
    // by its width plus 2.
    if (info.GetSubItemImage(sub) != -1) {
        const int imageTop = cell.top() + cell.height() - h - (cell.height() - h) / 2;
        DrawImage(p, grid_->TreeImage(info.GetSubItemImage(sub)), cell.left(), imageTop, w, h, false);
        j = w + 2;
    }
    // A selected row shows a button at the right of its drop-down cells: their text takes the room left
    // of it.
    CItemInfo::CONTROLTYPE type;
    const bool button = selected && info.GetControlType(sub, type) && type == CItemInfo::combobox;
    // The button is as wide as the style's scroll bar and flush with the cell's right edge; it
    // takes room from the text only on a selected row.
    const int buttonWidth = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QRect buttonRect(cell.right() + 1 - buttonWidth, cell.top(), buttonWidth, cell.height());
    const QString whole = QString::fromStdString(info.GetSubItem(sub));
    QRect textRect = cell.adjusted(j + kCellMargin, 0, -kCellMargin, 0);
    if (button)
        textRect.setRight(std::min(textRect.right(), buttonRect.left() - kLabelMargin - 1));
    // A width below zero after the margins is passed as 0, which turns any non-empty text into the
    // empty string.
    const QString text = ShortenText(metrics, whole, std::max(textRect.width(), 0), 0);
    Qt::Alignment align = Qt::AlignLeft;
    // The column's alignment applies only to a text shown whole; a cut text stays left-aligned so
    // its start and "..." are seen.
    if (text == whole) {
        const int format = grid_->ColumnFormat(column);
        align = format == LVCFMT_RIGHT    ? Qt::AlignRight
                : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                          : Qt::AlignLeft;
    }
    // No focus frame while dragging; the frame is drawn before the text so the text stays on top.
    if (selected && !grid_->Dragging() && column == grid_->FocusColumn())
        FocusCell(p, cell.adjusted(j, 0, 0, 0), grid_->GetFocusCellColor());
    p->setPen(textColour);
    p->drawText(textRect, align | Qt::AlignVCenter | Qt::TextSingleLine, text);
    // The button is drawn last, over the cell: a raised panel, then a down arrow in the same rect.
    if (button) {
        QStyleOption look;
        look.rect = buttonRect;
        look.palette = palette;
        look.state = QStyle::State_Enabled | QStyle::State_Raised;
        QApplication::style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &look, p);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &look, p);
    }
    p->restore();
}

} // namespace SuperGrid
