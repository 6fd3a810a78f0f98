// The tree-grid's tree operations, its list of rows and its sorting.
#include "supergrid/SuperGridCtrl.h"

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace SuperGrid {

using CTreeItem = CSuperGridCtrl::CTreeItem;

namespace {
// Pre-order walk from root: an item, then each child's subtree (a collapsed item's children skipped
// with visibleOnly).
void Walk(CTreeItem* item, bool visibleOnly, std::vector<CTreeItem*>& out)
{
    out.push_back(item);
    if (visibleOnly && item->collapsed)
        return;
    for (auto& child : item->children)
        Walk(child.get(), visibleOnly, out);
}

// Counts every item under item at any depth, hidden or not, but not item itself.
int Descendants(const CTreeItem* item)
{
    int n = 0;
    for (const auto& child : item->children)
        n += 1 + Descendants(child.get());
    return n;
}

const std::string& ColumnText(const CTreeItem* item, int column)
{
    return column == 0 ? item->info->GetItemText() : item->info->GetSubItem(column - 1);
}

double LeadingNumber(const std::string& text)
{
    // strtod reads the number at the start of the text, and text with none gives 0: "12 kg" reads
    // 12 and "kg" reads 0.
    return std::strtod(text.c_str(), nullptr);
}

int CompareNumbers(double a, double b)
{
    // With NaN neither test holds, so the result is -1 whichever side it is on.
    if (a == b)
        return 0;
    return a > b ? 1 : -1;
}

void SortByText(std::vector<std::unique_ptr<CTreeItem>>& list, int column, int type)
{
    // Orders by CompareTexts on the given column; items that compare equal keep their order.
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
        return CSuperGridCtrl::CompareTexts(type, ColumnText(a.get(), column), ColumnText(b.get(), column)) <
               0;
    });
}
} // namespace

void CTreeItem::AddChild(std::unique_ptr<CTreeItem> child)
{
    // Sets the back-pointer every upward walk uses; the children vector owns the child.
    child->parent = this;
    children.push_back(std::move(child));
}

// ---------------------------------------------------------------------------------------------------
// The list of rows.

CGridModel::CGridModel(CSuperGridCtrl* grid) : QAbstractTableModel(grid), grid_(grid) {}

int CGridModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has rows, so the view sees a flat list; each row points at a shown
    // tree item that roots_ owns.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant CGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const CTreeItem* item = rows_[index.row()].item;
    // Texts come from the item through ColumnText; the check state is offered only for column 0,
    // and only while the grid has check boxes.
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return QString::fromStdString(ColumnText(item, index.column()));
    if (role == Qt::CheckStateRole && index.column() == 0 && grid_->HasCheckBoxes())
        return rows_[index.row()].checked ? Qt::Checked : Qt::Unchecked;
    return {};
}

QVariant CGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size()))
        return {};
    if (role == Qt::DisplayRole)
        return columns_[section].first;
    // The column's LVCFMT value maps to a horizontal alignment, always vertically centred; any
    // other format is left-aligned.
    if (role == Qt::TextAlignmentRole) {
        const int format = columns_[section].second;
        return static_cast<int>((format == LVCFMT_RIGHT    ? Qt::AlignRight
                                 : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                           : Qt::AlignLeft) |
                                Qt::AlignVCenter);
    }
    return {};
}

Qt::ItemFlags CGridModel::flags(const QModelIndex& index) const
{
    // Editable, so that the grid can open its editors; the view itself opens none.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

void CGridModel::InsertRow(int row, CTreeItem* item, bool checked)
{
    // Out-of-range rows are clamped: -5 inserts at the top and any row past the end appends.
    row = std::clamp(row, 0, static_cast<int>(rows_.size()));
    beginInsertRows(QModelIndex(), row, row);
    rows_.insert(rows_.begin() + row, Row{item, checked});
    endInsertRows();
}

void CGridModel::RemoveRows(int row, int count)
{
    // A range not wholly inside the rows removes nothing, not even its valid part.
    if (row < 0 || count <= 0 || row + count > static_cast<int>(rows_.size()))
        return;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    rows_.erase(rows_.begin() + row, rows_.begin() + row + count);
    endRemoveRows();
}

CTreeItem* CGridModel::ItemAt(int row) const
{
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row].item : nullptr;
}

bool CGridModel::Checked(int row) const
{
    return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[row].checked;
}

void CGridModel::SetChecked(int row, bool checked)
{
    if (row < 0 || row >= static_cast<int>(rows_.size()))
        return;
    rows_[row].checked = checked;
    RowChanged(row);
}

void CGridModel::InsertColumn(int column, const QString& title, int format)
{
    column = std::clamp(column, 0, static_cast<int>(columns_.size()));
    beginInsertColumns(QModelIndex(), column, column);
    columns_.insert(columns_.begin() + column, {title, format});
    endInsertColumns();
}

void CGridModel::DeleteColumn(int column)
{
    if (column < 0 || column >= static_cast<int>(columns_.size()))
        return;
    beginRemoveColumns(QModelIndex(), column, column);
    columns_.erase(columns_.begin() + column);
    endRemoveColumns();
}

int CGridModel::Format(int column) const
{
    // Unknown columns read as LVCFMT_LEFT.
    return column >= 0 && column < static_cast<int>(columns_.size()) ? columns_[column].second : LVCFMT_LEFT;
}

void CGridModel::RowChanged(int row)
{
    // The change spans every column of the row, so the tree area and all sub-items repaint
    // together.
    if (row >= 0 && row < static_cast<int>(rows_.size()))
        emit dataChanged(index(row, 0), index(row, std::max(0, columnCount() - 1)));
}

// ---------------------------------------------------------------------------------------------------
// The control.

CSuperGridCtrl::CSuperGridCtrl(QWidget* parent) : QTreeView(parent)
{
    // Every column starts sortable with sort type 0, plain text order.
    std::fill(std::begin(sortable_), std::end(sortable_), 1);
    std::fill(std::begin(sortTypes_), std::end(sortTypes_), 0);
    model_ = new CGridModel(this);
    header_ = new CSortHeaderCtrl(this);
    setHeader(header_);
    setModel(model_);
    delegate_ = new CGridDelegate(this);
    setItemDelegate(delegate_);
    // The tree is drawn by the grid itself: the view shows a flat list of rows.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    // The view's own sorting stays off; a header click reaches OnColumnClick instead, which
    // reorders the trees.
    setSortingEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header_->setSectionsClickable(true);
    header_->setStretchLastSection(false);
    header_->setSortIndicatorShown(false);
    connect(header_, &QHeaderView::sectionClicked, this, [this](int column) { OnColumnClick(column); });
}

CSuperGridCtrl::~CSuperGridCtrl()
{
    // Rows are dropped before the trees, so no row is left pointing at a freed item.
    model_->RemoveRows(0, model_->rowCount());
    roots_.clear();
}

int CSuperGridCtrl::ColumnCount() const
{
    return model_->columnCount();
}

int CSuperGridCtrl::GetItemCount() const
{
    return model_->rowCount();
}

bool CSuperGridCtrl::GetRowCheck(int row) const
{
    return model_->Checked(row);
}

int CSuperGridCtrl::ColumnFormat(int column) const
{
    return model_->Format(column);
}

CTreeItem* CSuperGridCtrl::GetTreeItem(int row) const
{
    return model_->ItemAt(row);
}

void CSuperGridCtrl::InsertItemRow(int row, CTreeItem* item, bool withCheck)
{
    // The row starts checked only when withCheck is set and info->check is 1.
    model_->InsertRow(row, item, withCheck && item->info->check == 1);
}

void CSuperGridCtrl::DeleteRow(int row)
{
    model_->RemoveRows(row, 1);
}

void CSuperGridCtrl::Redraw(bool on)
{
    setUpdatesEnabled(on);
    if (on)
        viewport()->update();
}

CTreeItem* CSuperGridCtrl::AppendRootItem(std::unique_ptr<CItemInfo> info)
{
    // A null info is replaced by an empty one. Roots are level 1 and go to the end of the rows,
    // after any shown descendants of earlier roots.
    auto item = std::make_unique<CTreeItem>(info ? std::move(info) : std::make_unique<CItemInfo>());
    item->level = 1;
    item->row = GetItemCount();
    CTreeItem* raw = item.get();
    roots_.push_back(std::move(item));
    // The check box is left as it is: a root row never takes it from the record.
    InsertItemRow(raw->row, raw, false);
    return raw;
}

CTreeItem* CSuperGridCtrl::AddChildItem(CTreeItem* parent, std::unique_ptr<CItemInfo> info, bool show)
{
    if (!parent)
        return nullptr;
    auto item = std::make_unique<CTreeItem>(info ? std::move(info) : std::make_unique<CItemInfo>());
    item->level = parent->level + 1;
    CTreeItem* raw = item.get();
    parent->AddChild(std::move(item));
    // RowOfItem finds the child only when every ancestor is expanded; otherwise it gets no row.
    const int row = show ? RowOfItem(raw) : -1;
    if (row >= 0) {
        raw->row = row;
        InsertItemRow(row, raw, true);
        // Rows below the insert moved down by one, so every item's row is set again.
        RenumberRows();
    } else {
        // Hidden, or under a parent that shows no children: the parent counts as collapsed.
        parent->collapsed = 1;
    }
    return raw;
}

void CSuperGridCtrl::DropRowsOf(const CTreeItem* subtree)
{
    // Rows never outlive their items.
    bool dropped = false;
    // Runs from the end so that deleting row r does not shift rows still to be visited.
    for (int r = GetItemCount() - 1; r >= 0; --r)
        if (ContainsItem(subtree, GetTreeItem(r))) {
            DeleteRow(r);
            dropped = true;
        }
    if (dropped)
        RenumberRows();
}

void CSuperGridCtrl::DeleteChildren(CTreeItem* item)
{
    if (!item)
        return;
    // Rows go first, while the children still exist; clearing the vector then frees them.
    for (auto& child : item->children)
        DropRowsOf(child.get());
    item->children.clear();
}

void CSuperGridCtrl::RemoveRootItem(CTreeItem* item)
{
    const int index = RootIndexOf(item);
    if (index < 0)
        return;
    DropRowsOf(item);
    // Erasing from roots_ frees the root with its whole subtree.
    roots_.erase(roots_.begin() + index);
}

bool CSuperGridCtrl::UnlinkItem(CTreeItem* item)
{
    if (!item)
        return false;
    // Searches every node of every tree for the one holding item among its children; an item found
    // nowhere returns false.
    for (auto& root : roots_) {
        std::vector<CTreeItem*> all;
        Walk(root.get(), false, all);
        for (CTreeItem* node : all) {
            auto it = std::find_if(node->children.begin(), node->children.end(),
                                   [&](const auto& child) { return child.get() == item; });
            if (it != node->children.end()) {
                // Rows first, since erasing the child frees it with its subtree.
                DropRowsOf(item);
                node->children.erase(it);
                return true;
            }
        }
    }
    return false;
}

void CSuperGridCtrl::DeleteItemAndRows(CTreeItem* item, int row)
{
    if (!item)
        return;
    Redraw(false);
    // Once the item's row is deleted, its first child's row becomes shown, which is where
    // HideDescendantRows starts deleting.
    const int shown = RowOfItem(item);
    if (shown >= 0) {
        DeleteRow(shown);
        HideDescendantRows(item, shown);
    }
    if (item->parent)
        UnlinkItem(item);
    else
        RemoveRootItem(item);
    RenumberRows();
    // row is the caller's selection: the same row stays selected, or the one before when it was
    // the last, while row 0 or less clears the selection. Deleting row 4 of 5 leaves 4 rows and
    // selects row 3.
    if (row >= 1) {
        SelectRow(row < GetItemCount() ? row : row - 1);
    } else if (selectionModel()) {
        selectionModel()->clearSelection();
    }
    Redraw(true);
}

void CSuperGridCtrl::DeleteItemByText(const std::string& text, int subItem)
{
    // Only roots are compared, on column 0's text for a negative subItem and otherwise on sub-item
    // subItem; the first match is deleted and later ones stay.
    for (auto& root : roots_) {
        const std::string& value = subItem < 0 ? root->info->GetItemText() : root->info->GetSubItem(subItem);
        if (value == text) {
            CTreeItem* item = root.get();
            DeleteItemAndRows(item, RowOfItem(item));
            return;
        }
    }
}

void CSuperGridCtrl::ClearTree()
{
    Redraw(false);
    model_->RemoveRows(0, GetItemCount());
    roots_.clear();
    Redraw(true);
    // With updates back on, repaint paints at once instead of waiting for the event loop.
    viewport()->repaint();
}

int CSuperGridCtrl::ExpandItem(CTreeItem* item, int row)
{
    int last = row;
    // Only a collapsed item with children and a valid row expands. Its direct children get the
    // rows right after it, in order, while grandchildren get no rows here. With the item at row 4
    // and three children, rows 5 to 7 are inserted and 7 is returned; otherwise row itself comes
    // back.
    if (item && HasChildren(item) && item->collapsed && row >= 0 && row < GetItemCount()) {
        item->collapsed = 0;
        for (auto& child : item->children) {
            ++last;
            child->row = last;
            InsertItemRow(last, child.get(), true);
        }
    }
    // Renumbering sets the rows of every item pushed down by the inserts.
    RenumberRows();
    return last;
}

void CSuperGridCtrl::CollapseItem(CTreeItem* item)
{
    if (!item || !HasChildren(item))
        return;
    Redraw(false);
    // A shown item's children start at the next row; HideDescendantRows deletes them depth first
    // and marks each expanded branch collapsed on the way.
    const int row = RowOfItem(item);
    if (row >= 0)
        HideDescendantRows(item, row + 1);
    else
        item->collapsed = 1; // not shown: nothing of it has rows
    RenumberRows();
    Redraw(true);
}

// firstRow is the row of item's first child. Each child's descendants are deleted first, from the
// row after it, then the child itself, so the next child slides up into firstRow. For an item at
// row 4 with children A (with A1 and A2 shown) and B: A1 and A2 go from row 6, then A from 5, then
// B, which has moved up to 5.
void CSuperGridCtrl::HideDescendantRows(CTreeItem* item, int firstRow)
{
    // An item already collapsed has no child rows, so it is left alone.
    if (!item || item->collapsed || !HasChildren(item))
        return;
    item->collapsed = 1;
    for (auto& child : item->children) {
        HideDescendantRows(child.get(), firstRow + 1);
        DeleteRow(firstRow);
    }
}

// Expands item, then each descendant in pre-order; after each step lastRow holds what ExpandItem
// returned, the last inserted row or the item's own row when none were inserted.
void CSuperGridCtrl::ExpandSubtree(CTreeItem* item, int& lastRow)
{
    if (!item || !HasChildren(item))
        return;
    lastRow = ExpandItem(item, RowOfItem(item));
    for (auto& child : item->children)
        ExpandSubtree(child.get(), lastRow);
}

int CSuperGridCtrl::RevealItem(CTreeItem* item)
{
    if (!item)
        return -1;
    if (IsRootItem(item)) {
        const int row = RowOfItem(item);
        SelectRow(row);
        return row;
    }
    CTreeItem* top = item;
    // top climbs until its parent is a root, so root ends up as the tree's root; a root item
    // itself was handled above.
    while (top->parent && !IsRootItem(top->parent))
        top = top->parent;
    CTreeItem* root = top->parent ? top->parent : top;
    Redraw(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (root->collapsed)
        ExpandItem(root, RowOfItem(root));
    std::vector<CTreeItem*> ancestors;
    for (CTreeItem* a = item->parent; a && a != root; a = a->parent)
        ancestors.push_back(a);
    // Ancestors are expanded from the root downward, so each already has a row when RowOfItem
    // looks it up; one already expanded is left as it is.
    for (auto it = ancestors.rbegin(); it != ancestors.rend(); ++it)
        ExpandItem(*it, RowOfItem(*it));
    const int row = RowOfItem(item);
    SelectRow(row);
    Redraw(true);
    if (row >= 0)
        scrollTo(model_->index(row, 0));
    QApplication::restoreOverrideCursor();
    return row;
}

int CSuperGridCtrl::RowOfItem(const CTreeItem* item) const
{
    if (!item)
        return -1;
    // The row is the item's position in a pre-order walk of all trees that skips collapsed items'
    // children, rebuilt from the first root on each call; a hidden item or one in no tree gives
    // -1.
    int row = 0;
    for (const auto& root : roots_) {
        std::vector<CTreeItem*> visible;
        Walk(root.get(), true, visible);
        for (const CTreeItem* node : visible) {
            if (node == item)
                return row;
            ++row;
        }
    }
    return -1;
}

void CSuperGridCtrl::RenumberRows()
{
    // Sets each shown item's row field to its model row; items without a row are not touched.
    for (int r = 0; r < GetItemCount(); ++r)
        GetTreeItem(r)->row = r;
}

int CSuperGridCtrl::RootIndexOf(const CTreeItem* item) const
{
    for (size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

CTreeItem* CSuperGridCtrl::GetRootAt(int index) const
{
    return index >= 0 && index < GetRootCount() ? roots_[index].get() : nullptr;
}

CTreeItem* CSuperGridCtrl::GetNextRoot(Position& pos) const
{
    // A Position is a 1-based index with 0 meaning none: with three roots, position 3 returns the
    // third and sets pos to 0. A position of 0 or one past the end throws.
    if (pos == 0 || pos > roots_.size())
        throw std::invalid_argument("GetNextRoot: null position");
    CTreeItem* item = roots_[pos - 1].get();
    pos = pos < roots_.size() ? pos + 1 : 0;
    return item;
}

CSuperGridCtrl::Position CSuperGridCtrl::GetHeadPosition(const CTreeItem* item) const
{
    // 1 for the first child, 0 when there are none; GetTailPosition gives the last child's
    // position, also 0 when empty.
    return item && !item->children.empty() ? 1 : 0;
}

CSuperGridCtrl::Position CSuperGridCtrl::GetTailPosition(const CTreeItem* item) const
{
    return item ? item->children.size() : 0;
}

CTreeItem* CSuperGridCtrl::GetNextChild(const CTreeItem* item, Position& pos) const
{
    if (!item || pos == 0 || pos > item->children.size())
        throw std::invalid_argument("GetNextChild: null position");
    CTreeItem* child = item->children[pos - 1].get();
    pos = pos < item->children.size() ? pos + 1 : 0;
    return child;
}

CTreeItem* CSuperGridCtrl::GetPrevChild(const CTreeItem* item, Position& pos) const
{
    if (!item || pos == 0 || pos > item->children.size())
        throw std::invalid_argument("GetPrevChild: null position");
    CTreeItem* child = item->children[pos - 1].get();
    // Moving back from the first child leaves pos at 0, the end.
    pos = pos - 1;
    return child;
}

CTreeItem* CSuperGridCtrl::NextItem(CTreeItem* root, CTreeItem* current, bool visibleOnly) const
{
    // The pre-order successor of current within root's subtree; current itself comes back when it
    // is the last one or is not in the subtree.
    if (!root)
        return current;
    std::vector<CTreeItem*> order;
    Walk(root, visibleOnly, order);
    auto it = std::find(order.begin(), order.end(), current);
    return it == order.end() || it + 1 == order.end() ? current : *(it + 1);
}

CTreeItem* CSuperGridCtrl::PreviousItem(CTreeItem* root, CTreeItem* current, bool visibleOnly) const
{
    // The pre-order predecessor: root comes back for root itself or a null root, and a current
    // outside the subtree gives the subtree's last item.
    if (!root || current == root)
        return root;
    std::vector<CTreeItem*> order;
    Walk(root, visibleOnly, order);
    auto it = std::find(order.begin(), order.end(), current);
    return it == order.end() ? order.back() : *(it - 1);
}

bool CSuperGridCtrl::HasChildren(const CTreeItem* item)
{
    // A childFlag other than -1 counts as having children even with an empty list, so such an item
    // still gets an expand box.
    return item && (item->childFlag != -1 || !item->children.empty());
}

bool CSuperGridCtrl::IsItemCollapsed(const CTreeItem* item)
{
    return item && item->collapsed;
}

bool CSuperGridCtrl::ContainsItem(const CTreeItem* item, const CTreeItem* other)
{
    // True when other is item or any descendant of it, found by walking up other's parents.
    for (const CTreeItem* a = other; a; a = a->parent)
        if (a == item)
            return true;
    return false;
}

int CSuperGridCtrl::CountItems() const
{
    int n = 0;
    // Counts every item in every tree, shown or not, whereas GetItemCount counts only rows.
    for (const auto& root : roots_)
        n += 1 + Descendants(root.get());
    return n;
}

void CSuperGridCtrl::SetItemInfo(CTreeItem* item, std::unique_ptr<CItemInfo> info, bool refresh)
{
    // The old info is freed; a null item or info changes nothing.
    if (!item || !info)
        return;
    item->info = std::move(info);
    if (refresh)
        RefreshRowTexts(item);
}

void CSuperGridCtrl::RefreshRowTexts(CTreeItem* item)
{
    if (!item || item->row == -1)
        return;
    model_->RowChanged(item->row);
}

void CSuperGridCtrl::RedrawRow(int row)
{
    if (row < 0 || row >= GetItemCount())
        return;
    model_->RowChanged(row);
    // Besides the model signal, the row's full width across all columns is repainted, covering the
    // tree drawn in column 0.
    viewport()->update(RowBounds(row));
}

void CSuperGridCtrl::RedrawItemRow(const CTreeItem* item)
{
    if (item)
        RedrawRow(item->row);
}

bool CSuperGridCtrl::SetupImageLists(const QImage& bitmap)
{
    constexpr int kImageWidth = 16;
    // The bitmap is a strip of 16-pixel-wide images, each as tall as the strip; a strip narrower
    // than one image is refused.
    if (bitmap.isNull() || bitmap.width() < kImageWidth)
        return false;
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    // The alpha channel is built from a mask of the pixels matching qRgb(0, 255, 255).
    const QImage mask = image.createMaskFromColor(qRgb(0, 255, 255), Qt::MaskOutColor);
    image.setAlphaChannel(mask.convertToFormat(QImage::Format_Grayscale8));
    smallImages_.clear();
    // Leftover columns are dropped: a 40-pixel strip gives two images, from x 0 and 16, and its
    // last 8 pixels go unused.
    for (int x = 0; x + kImageWidth <= image.width(); x += kImageWidth)
        smallImages_.push_back(QPixmap::fromImage(image.copy(x, 0, kImageWidth, image.height())));
    imageWidth_ = kImageWidth;
    imageHeight_ = image.height();
    // Sub-item images use a copy of the same list.
    treeImages_ = smallImages_;
    return true;
}

const QPixmap* CSuperGridCtrl::SmallImage(int index) const
{
    return index >= 0 && index < static_cast<int>(smallImages_.size()) ? &smallImages_[index] : nullptr;
}

const QPixmap* CSuperGridCtrl::TreeImage(int index) const
{
    return index >= 0 && index < static_cast<int>(treeImages_.size()) ? &treeImages_[index] : nullptr;
}

int CSuperGridCtrl::GetSelectedRow() const
{
    if (!selectionModel())
        return -1;
    const auto rows = selectionModel()->selectedRows();
    // With single selection there is at most one row; -1 when there is none.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CSuperGridCtrl::SelectRow(int row)
{
    if (row < 0 || row >= GetItemCount())
        return;
    // The row becomes current and the only selection, as a whole row.
    selectionModel()->setCurrentIndex(model_->index(row, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void CSuperGridCtrl::InsertColumn(int column, const QString& title, int format, int width)
{
    model_->InsertColumn(column, title, format);
    // The width goes to the column where the model placed it: inserting at 10 among 3 columns puts
    // it at 3, and clamp(10, 0, 3) is 3.
    header()->resizeSection(std::clamp(column, 0, ColumnCount() - 1), width);
}

void CSuperGridCtrl::DeleteColumn(int column)
{
    model_->DeleteColumn(column);
}

void CSuperGridCtrl::SetColumnWidth(int column, int width)
{
    if (column < 0 || column >= ColumnCount())
        return;
    // A negative width fits the column to the shown rows' texts. Column 0 adds the indent, image,
    // a 2-pixel gap and 4 more, so level 2 with 16-pixel images and text 50 wide needs 3*16 + 2 +
    // 50 + 4 = 104; other columns add 12, the painter's 6-pixel margin on both sides. With no rows
    // the width is 0.
    if (width < 0) {
        const QFontMetrics metrics(font());
        width = 0;
        for (int r = 0; r < GetItemCount(); ++r) {
            const CTreeItem* item = GetTreeItem(r);
            const int text = metrics.horizontalAdvance(QString::fromStdString(ColumnText(item, column)));
            width = std::max(width, column == 0 ? (item->level + 1) * imageWidth_ + 2 + text + 4 : text + 12);
        }
    }
    header()->resizeSection(column, width);
}

HitInfo CSuperGridCtrl::SubItemHitTest(const QPoint& point) const
{
    HitInfo hit;
    hit.pt = point;
    const QModelIndex index = indexAt(point);
    // On a cell the row, column and LVHT_ONITEM are set; elsewhere only the column under x is
    // looked up, and the rest keep HitInfo's own values.
    if (index.isValid()) {
        hit.flags = LVHT_ONITEM;
        hit.row = index.row();
        hit.column = index.column();
    } else {
        hit.column = header()->logicalIndexAt(point.x());
    }
    return hit;
}

QRect CSuperGridCtrl::RowBounds(int row) const
{
    const QRect cell = visualRect(model_->index(row, 0));
    // Starts at the horizontal scroll offset and spans the header's full length, covering every
    // column in viewport coordinates.
    return QRect(-horizontalOffset(), cell.top(), header()->length(), cell.height());
}

QRect CSuperGridCtrl::IconRect(int row) const
{
    const CTreeItem* item = GetTreeItem(row);
    const QRect bounds = RowBounds(row);
    // A row without an item is measured as level 1.
    const int level = item ? item->level : 1;
    return QRect(bounds.left() + level * imageWidth_, bounds.top(), imageWidth_, bounds.height());
}

QRect CSuperGridCtrl::LabelRect(int row) const
{
    const QRect icon = IconRect(row);
    const int right = RowBounds(row).left() + GetColumnWidth(0);
    // The label runs from just after the icon to column 0's right edge, with right and bottom
    // inclusive.
    return QRect(QPoint(icon.right() + 1, icon.top()), QPoint(right - 1, icon.bottom()));
}

// ---------------------------------------------------------------------------------------------------
// Sorting.

int CSuperGridCtrl::CompareTexts(int type, const std::string& a, const std::string& b)
{
    // Results are -1, 0 or 1. Type 0 compares bytes with strcmp and type 1 the leading numbers.
    // Type 2 compares the numbers after the first two characters, so "ab12" sorts after "cd3", and
    // a text shorter than 3 characters equals any other. Type 3 compares absolute values, so "-5"
    // sorts after "3". Any other type says equal, which keeps the stable order.
    switch (type) {
    case 0: {
        const int c = std::strcmp(a.c_str(), b.c_str());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    case 1: return CompareNumbers(LeadingNumber(a), LeadingNumber(b));
    case 2:
        if (a.size() >= 3 && b.size() >= 3)
            return CompareNumbers(LeadingNumber(a.substr(2)), LeadingNumber(b.substr(2)));
        return 0;
    case 3: return CompareNumbers(std::fabs(LeadingNumber(a)), std::fabs(LeadingNumber(b)));
    default: return 0;
    }
}

void CSuperGridCtrl::SetSortable(int column, bool sortable)
{
    // Only 40 columns have settings; calls beyond them are ignored, and such columns stay sortable
    // with text order.
    if (column >= 0 && column < 40)
        sortable_[column] = sortable ? 1 : 0;
}

void CSuperGridCtrl::SetSortType(int column, int type)
{
    if (column >= 0 && column < 40)
        sortTypes_[column] = type;
}

void CSuperGridCtrl::SortRoots(int column, bool ascending)
{
    if (roots_.empty())
        return;
    // Collapsing each root first leaves only root rows, so clearing and reinserting them rebuilds
    // the whole list; children keep their order and come back hidden.
    for (auto& root : roots_)
        CollapseItem(root.get());
    model_->RemoveRows(0, GetItemCount());
    // A stable sort: the comparison of numbers with NaN is no strict order, and must not upset the sort.
    SortByText(roots_, column, column < 40 ? sortTypes_[column] : 0);
    // Descending reverses the ascending result, so roots that compare equal also come out in
    // reverse order.
    if (!ascending)
        std::reverse(roots_.begin(), roots_.end());
    for (size_t i = 0; i < roots_.size(); ++i)
        InsertItemRow(static_cast<int>(i), roots_[i].get(), false);
    RenumberRows();
}

void CSuperGridCtrl::SortAllByText(bool sortChildren)
{
    if (sortChildren)
        for (auto& root : roots_)
            SortChildren(root.get(), true);
    // Column 0 is sorted as text whatever its sort type, and the type is put back afterwards.
    const int saved = sortTypes_[0];
    sortTypes_[0] = 0;
    SortRoots(0, true);
    sortTypes_[0] = saved;
}

void CSuperGridCtrl::SortChildren(CTreeItem* item, bool recursive)
{
    if (!item)
        return;
    // Children sort by column 0 text; this reorders the tree only and inserts or removes no rows.
    if (item->children.size() >= 2)
        SortByText(item->children, 0, 0);
    if (recursive)
        for (auto& child : item->children)
            SortChildren(child.get(), true);
}

void CSuperGridCtrl::OnColumnClick(int column)
{
    // Clicks are ignored while an editor is open.
    if (editorOpened_ || column < 0)
        return;
    if (column < 40 && !sortable_[column])
        return;
    // A new column sorts ascending; clicking the same column again flips the direction.
    const bool ascending = column != lastSortColumn_ ? true : !sortAscending_;
    lastSortColumn_ = column;
    sortAscending_ = ascending;
    header_->MarkSortColumn(column, ascending);
    SortRoots(column, ascending);
}

// ---------------------------------------------------------------------------------------------------
// Default hooks.

std::unique_ptr<CItemInfo> CSuperGridCtrl::CloneItemInfo(const CItemInfo*)
{
    return nullptr;
}

int CSuperGridCtrl::GetItemImage(const CTreeItem* item) const
{
    // An info image of -1 shows image 0.
    return item && item->info->image != -1 ? item->info->image : 0;
}

void CSuperGridCtrl::OnCellEdited(CTreeItem* item, const ListItem& edited)
{
    if (item && item->info) {
        if (edited.column == 0)
            item->info->SetItemText(edited.text);
        else
            item->info->SetSubItemText(edited.column - 1, edited.text);
    }
    // The row is signalled even when the item or its info is null.
    model_->RowChanged(edited.row);
}

} // namespace SuperGrid
