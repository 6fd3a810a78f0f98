// The tree-grid: a report list whose rows show a tree of items, whose cells are edited in place and whose
// root rows sort by a click on a column header. The tree is the model; every operation that changes it
// also inserts, deletes or renumbers the rows that show it.
#pragma once

#include <QAbstractTableModel>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTreeView>
#include <memory>
#include <string>
#include <vector>

#include "supergrid/GridEditors.h"
#include "supergrid/ItemInfo.h"
#include "supergrid/SortHeaderCtrl.h"

namespace SuperGrid {

class CSuperGridCtrl;

// Column formats.
enum ColumnFormat { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };
// Hit flags of a hit test.
constexpr int LVHT_NOWHERE = 0x1;
constexpr int LVHT_ONITEM = 0xE;

// One cell under a point.
struct HitInfo {
    QPoint pt;
    int flags = LVHT_NOWHERE;
    int row = -1;
    int column = -1;
};

// What an editor reports when it closes: the row and column edited and the text (no text: cancelled).
struct ListItem {
    int row = -1;
    int column = 0;
    bool hasText = false;
    std::string text;
    int64_t param = 0;
};

class CGridModel;

class CSuperGridCtrl : public QTreeView {
public:
    class CTreeItem;
    using Position = size_t; // 0 is the null position

    explicit CSuperGridCtrl(QWidget* parent = nullptr);
    ~CSuperGridCtrl() override;

    // Building and removing items.
    CTreeItem* AppendRootItem(std::unique_ptr<CItemInfo> info = nullptr);
    CTreeItem* AddChildItem(CTreeItem* parent, std::unique_ptr<CItemInfo> info, bool show);
    void DeleteChildren(CTreeItem* item);
    void RemoveRootItem(CTreeItem* item);
    bool UnlinkItem(CTreeItem* item);
    void DeleteItemAndRows(CTreeItem* item, int row);
    void DeleteItemByText(const std::string& text, int subItem);
    void ClearTree();

    // Expanding and collapsing.
    int ExpandItem(CTreeItem* item, int row);
    void CollapseItem(CTreeItem* item);
    void HideDescendantRows(CTreeItem* item, int firstRow);
    void ExpandSubtree(CTreeItem* item, int& lastRow);
    int RevealItem(CTreeItem* item);

    // Queries and navigation.
    int RowOfItem(const CTreeItem* item) const;
    void RenumberRows();
    int RootIndexOf(const CTreeItem* item) const;
    CTreeItem* GetRootAt(int index) const;
    int GetRootCount() const { return static_cast<int>(roots_.size()); }
    Position GetRootHeadPosition() const { return roots_.empty() ? 0 : 1; }
    Position GetRootTailPosition() const { return roots_.size(); }
    // Advancing the null position is a caller error: std::invalid_argument.
    CTreeItem* GetNextRoot(Position& pos) const;
    Position GetHeadPosition(const CTreeItem* item) const;
    Position GetTailPosition(const CTreeItem* item) const;
    CTreeItem* GetNextChild(const CTreeItem* item, Position& pos) const;
    CTreeItem* GetPrevChild(const CTreeItem* item, Position& pos) const;
    CTreeItem* NextItem(CTreeItem* root, CTreeItem* current, bool visibleOnly) const;
    CTreeItem* PreviousItem(CTreeItem* root, CTreeItem* current, bool visibleOnly) const;
    bool IsRootItem(const CTreeItem* item) const { return RootIndexOf(item) >= 0; }
    static bool HasChildren(const CTreeItem* item);
    static bool IsItemCollapsed(const CTreeItem* item);
    static bool ContainsItem(const CTreeItem* item, const CTreeItem* other);
    int CountItems() const;
    int ColumnCount() const;
    void SetItemInfo(CTreeItem* item, std::unique_ptr<CItemInfo> info, bool refresh);
    void RefreshRowTexts(CTreeItem* item);
    void RedrawRow(int row);
    void RedrawItemRow(const CTreeItem* item);

    // Images: cut the bitmap into images 16 pixels wide; cyan (0, 255, 255) is transparent.
    bool SetupImageLists(const QImage& bitmap);
    int ImageWidth() const { return imageWidth_; }
    int ImageHeight() const { return imageHeight_; }

    // The list under the tree.
    int GetItemCount() const;
    CTreeItem* GetTreeItem(int row) const;
    int GetSelectedRow() const;
    void SelectRow(int row);
    bool GetRowCheck(int row) const;
    void SetCheckBoxes(bool on) { checkBoxes_ = on; }
    // Lines between rows and columns.
    void SetGridLines(bool on) { gridLines_ = on; }
    bool HasGridLines() const { return gridLines_; }
    bool HasCheckBoxes() const { return checkBoxes_; }
    void InsertColumn(int column, const QString& title, int format, int width);
    void DeleteColumn(int column);
    // -1 sizes the column to its contents.
    void SetColumnWidth(int column, int width);
    int GetColumnWidth(int column) const { return header()->sectionSize(column); }
    int ColumnFormat(int column) const;
    HitInfo SubItemHitTest(const QPoint& point) const;
    // The row's bounds, its icon and its label (column 0 right of the image) in viewport coordinates.
    QRect RowBounds(int row) const;
    QRect IconRect(int row) const;
    QRect LabelRect(int row) const;

    // Sorting.
    void SortRoots(int column, bool ascending);
    void SortAllByText(bool sortChildren);
    void SortChildren(CTreeItem* item, bool recursive);
    void SetSortable(int column, bool sortable);
    void SetSortType(int column, int type);
    // Negative, 0 or positive by the rule of a sort type.
    static int CompareTexts(int type, const std::string& a, const std::string& b);
    void OnColumnClick(int column);
    CSortHeaderCtrl* SortHeader() const { return header_; }

    // Editing.
    void SetEditableRange(int first, int last) { range1_ = {first, last}; }
    void SetSecondEditableRange(int first, int last) { range2_ = {first, last}; }
    bool IsEditablePosition(int position) const;
    CListEditCtrl* EditCell(int row, int column);
    CComboInListView* OpenDropDown(int row, int column, const std::vector<std::string>* choices);
    int DropDownWidth(const CComboInListView* editor, const std::vector<std::string>& choices) const;
    int ColumnPosition(int column) const;
    void ScrollColumnIntoView(int column);
    void OnEndLabelEdit(const ListItem& item);
    // Reports an editor's result and closes it.
    void EndEdit(QWidget* editor);
    QWidget* OpenEditor() const { return editor_; }
    bool EditorOpened() const { return editorOpened_; }
    int FocusColumn() const { return focusColumn_; }
    void SetFocusColumn(int position) { focusColumn_ = position; }
    bool Dragging() const { return dragging_; }
    int DragRow() const { return dragRow_; }

    // Hooks.
    virtual std::unique_ptr<CItemInfo> CloneItemInfo(const CItemInfo* info);
    virtual int GetItemImage(const CTreeItem* item) const;
    virtual Colour GetFocusCellColor() const { return 192; }
    virtual void OnCellEdited(CTreeItem* item, const ListItem& edited);
    virtual void BeginCellEdit(Qt::MouseButtons flags, const QPoint& point, const HitInfo& hit);
    virtual QPixmap MakeDragImage(int row);
    virtual bool CanExpand(CTreeItem*, int) { return true; }
    virtual bool AfterExpand(CTreeItem*, int) { return true; }
    virtual bool CanCollapse(CTreeItem*) { return true; }
    virtual bool AfterCollapse(CTreeItem*) { return true; }
    virtual bool CanExpandAllByKey(CTreeItem*, int) { return true; }
    virtual bool CanCollapseByKey(CTreeItem*, int) { return true; }
    virtual bool CanExpandByKey(CTreeItem*, int) { return true; }
    virtual bool HandleEnterKey() { return false; }
    virtual bool CanClickItem(const HitInfo&) { return true; }
    virtual void HandleDeleteKey(const std::string&) {}

    // What the drawing needs.
    const QPixmap* SmallImage(int index) const;
    const QPixmap* TreeImage(int index) const;
    bool HasSmallImages() const { return !smallImages_.empty(); }

    // The editor the delegate is to create next (set by the grid just before it opens one).
    struct PendingEditor {
        int kind = 0; // 1 edit box, 2 drop-down list
        int row = -1, column = -1, id = 0;
        QRect rect;
        QString text;
        const std::vector<std::string>* choices = nullptr;
    };
    const PendingEditor& Pending() const { return pending_; }
    void EditorCreated(QWidget* editor) { editor_ = editor; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

private:
    friend class CGridModel;
    void InsertItemRow(int row, CTreeItem* item, bool withCheck);
    void DeleteRow(int row);
    void DropRowsOf(const CTreeItem* subtree);
    bool TreeClick(const QPoint& point, const HitInfo& hit);
    // Expands a collapsed item or collapses an expanded one, as its hooks allow; true when it changed.
    bool ToggleItem(CTreeItem* item, int row, int& last);
    bool OpenEditorAt(int row, int column, PendingEditor pending);
    void OpenLabelEdit(int row);
    void Redraw(bool on);
    QRect ExpandBoxRect(const CTreeItem* item, const QRect& bounds) const;

    CGridModel* model_;
    CSortHeaderCtrl* header_;
    CGridDelegate* delegate_;
    bool dragTracking_ = false;
    bool editorOpened_ = false;
    bool sortAscending_ = true;
    int lastSortColumn_ = -1;
    int sortable_[40];
    int sortTypes_[40];
    std::string deleteKeyText_;
    std::pair<int, int> range1_{1, 100};
    std::pair<int, int> range2_{100, 1};
    int imageWidth_ = 0;
    int imageHeight_ = 0;
    std::vector<QPixmap> treeImages_;
    std::vector<std::unique_ptr<CTreeItem>> roots_;
    int focusColumn_ = 0;
    int dragRow_ = -1;
    int dropRow_ = -1;
    bool dragging_ = false;
    std::vector<QPixmap> smallImages_;
    bool checkBoxes_ = false;
    bool gridLines_ = false;
    PendingEditor pending_;
    QPointer<QWidget> editor_;
    QPoint pressPoint_;
    QWidget* dragImage_ = nullptr;
};

class CSuperGridCtrl::CTreeItem {
public:
    explicit CTreeItem(std::unique_ptr<CItemInfo> record) : info(std::move(record)) {}
    CItemInfo* GetInfo() const { return info.get(); }
    int GetChildCount() const { return static_cast<int>(children.size()); }
    // Appends a node to the child list; no rows change.
    void AddChild(std::unique_ptr<CTreeItem> child);

    std::vector<std::unique_ptr<CTreeItem>> children;
    CTreeItem* parent = nullptr;
    std::unique_ptr<CItemInfo> info; // lives exactly as long as the node
    int collapsed = 0;
    int row = -1;
    int level = -1;
    int childFlag = -1; // any value but -1: counts as having children with an empty list
};

// The list under the grid: one entry per visible item, in depth-first order.
class CGridModel : public QAbstractTableModel {
public:
    explicit CGridModel(CSuperGridCtrl* grid);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void InsertRow(int row, CSuperGridCtrl::CTreeItem* item, bool checked);
    void RemoveRows(int row, int count);
    CSuperGridCtrl::CTreeItem* ItemAt(int row) const;
    bool Checked(int row) const;
    void SetChecked(int row, bool checked);
    void InsertColumn(int column, const QString& title, int format);
    void DeleteColumn(int column);
    int Format(int column) const;
    void RowChanged(int row);

private:
    struct Row {
        CSuperGridCtrl::CTreeItem* item;
        bool checked;
    };
    CSuperGridCtrl* grid_;
    std::vector<Row> rows_;
    std::vector<std::pair<QString, int>> columns_; // title, format
};

// A grid whose cells marked as drop-down cells open a list of their choices on a click, whatever the
// editable ranges say; other cells edit as the grid's default does.
class CDropDownGridCtrl : public CSuperGridCtrl {
public:
    using CSuperGridCtrl::CSuperGridCtrl;
    void BeginCellEdit(Qt::MouseButtons flags, const QPoint& point, const HitInfo& hit) override;
};

// Text cut to fit width - offset, ending in "..." when it had to be cut.
QString ShortenText(const QFontMetrics& metrics, const QString& text, int width, int offset);

// Where the tree's line and expand box of a row sit (each halving a shift, as the drawing does).
struct TreeGeometry {
    int lineY;
    int boxLeft, boxTop, boxWidth, boxHeight;
    int centreX;
};
TreeGeometry TreeGeometryOf(int level, const QRect& bounds, int imageWidth, int imageHeight);

} // namespace SuperGrid
