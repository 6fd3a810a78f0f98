// In-place editing, mouse and keyboard of the tree-grid.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include "supergrid/SuperGridCtrl.h"

namespace SuperGrid {

using CTreeItem = CSuperGridCtrl::CTreeItem;

// ---------------------------------------------------------------------------------------------------
// Editors.

CListEditCtrl::CListEditCtrl(CSuperGridCtrl* grid, QWidget* parent, int r, int c, const QString& text,
                             int editId)
    : QLineEdit(parent), row(r), column(c), initialText(text), id(editId), grid_(grid)
{
    // The box is filled with the cell's text here; OpenEditorAt then selects all of it, so that
    // typing replaces it.
    setFrame(true);
    setText(text);
    // Only user edits widen the box; the setText above and later programmatic changes leave its
    // width as OpenEditorAt set it.
    connect(this, &QLineEdit::textEdited, this, [this] { Widen(); });
}

// Keeps 5 pixels past the text; the box never shrinks. For example, at x 20 in a 300-wide
// viewport, text 120 wide in a 100-wide box gives right = min(145, 300) = 145, so the width
// becomes 125.
void CListEditCtrl::Widen()
{
    const int extent = fontMetrics().horizontalAdvance(text());
    if (width() >= extent + 5)
        return;
    const int right = std::min(x() + extent + 5, grid_->viewport()->width());
    // When the viewport edge is already reached, right - x can be below the current width, and max
    // keeps the box as wide as it was.
    resize(std::max(width(), right - x()), height());
}

CComboInListView::CComboInListView(CSuperGridCtrl* grid, QWidget* parent, int r, int c,
                                   const std::vector<std::string>& list)
    : QComboBox(parent), row(r), column(c), choices(list), grid_(grid)
{
    for (const auto& choice : choices)
        addItem(QString::fromStdString(choice));
    // No choice is current at first, so a list closed without a pick leaves currentIndex at -1,
    // and setModelData then reports nothing. OpenDropDown may select a row afterwards.
    setCurrentIndex(-1);
    // A row chosen by click, Enter or typed text is the current one only once the list has closed: the
    // pick is stored then.
    connect(this, &QComboBox::activated, this, [this] { End(); });
    // The filter sees the popup view's keys before the combo box does, so Esc can be noted before
    // the list closes.
    view()->installEventFilter(this);
}

// A pick fires activated, and a closing list fires the deferred call from hidePopup. Both lead
// here, and ended_ lets only the first reach the grid, so the edit is committed and closed once.
void CComboInListView::End()
{
    // Ends the edit as the focus going back to the grid would, also while the window is not active.
    if (grid_ && !ended_) {
        ended_ = true;
        // EndEdit commits (which reaches setModelData below) and then closes the editor, so this
        // must be the last use of the editor's state.
        grid_->EndEdit(this);
    }
}

void CComboInListView::hidePopup()
{
    QComboBox::hidePopup();
    // A list closed without a pick (Esc, a click elsewhere) ends the edit once the closing event is
    // handled, after the pick that may follow it.
    QTimer::singleShot(0, this, [this] { End(); });
}

// Only Esc on the popup view is marked, and every event still goes on to QComboBox, so the list
// closes as usual.
bool CComboInListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        cancelled = true;
    return QComboBox::eventFilter(watched, event);
}

// Opens only what the grid asked for through Pending(). Kind 1 gives an edit box and kind 2 a
// drop-down list; anything else (an edit started by the view's own triggers) opens nothing.
QWidget* CGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    const CSuperGridCtrl::PendingEditor& p = grid_->Pending();
    QWidget* editor = nullptr;
    if (p.kind == 1) {
        auto* edit = new CListEditCtrl(grid_, parent, p.row, p.column, p.text, p.id);
        // The label column is always left-aligned; other columns take their header format.
        const int format = p.column == 0 ? LVCFMT_LEFT : grid_->ColumnFormat(p.column);
        edit->setAlignment(format == LVCFMT_RIGHT    ? Qt::AlignRight
                           : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                     : Qt::AlignLeft);
        editor = edit;
    } else if (p.kind == 2) {
        // A drop-down opened without a choice list gets an empty list.
        static const std::vector<std::string> kNone;
        editor = new CComboInListView(grid_, parent, p.row, p.column, p.choices ? *p.choices : kNone);
    } else {
        return nullptr; // the view opens no editor of its own
    }
    // The rectangle was worked out by the opener, so updateEditorGeometry deliberately leaves it
    // unchanged.
    editor->setGeometry(p.rect);
    grid_->EditorCreated(editor);
    return editor;
}

// Reached through commitData in EndEdit. The editor's row and column, not the model index, say
// which cell changed, and the result goes to the grid through OnEndLabelEdit.
void CGridDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const
{
    ListItem item;
    if (auto* edit = dynamic_cast<CListEditCtrl*>(editor)) {
        item.row = edit->row;
        item.column = edit->column;
        item.text = edit->text().toStdString();
    } else if (auto* combo = dynamic_cast<CComboInListView*>(editor)) {
        // A list closed without a selection, or by Esc, reports nothing.
        if (combo->currentIndex() < 0 || combo->cancelled)
            return;
        item.row = combo->row;
        item.column = combo->column;
        item.text = combo->currentText().toStdString();
        // The items are added without data, so this is 0 for every choice of this list.
        item.param = combo->currentData().toLongLong();
    } else {
        return;
    }
    item.hasText = true;
    grid_->OnEndLabelEdit(item);
}

// ---------------------------------------------------------------------------------------------------
// Opening editors.

bool CSuperGridCtrl::IsEditablePosition(int p) const
{
    // Positions are visual column positions (see ColumnPosition), so the ranges follow the order
    // the header shows. Both bounds are inclusive.
    return (range1_.first <= p && p <= range1_.second) || (range2_.first <= p && p <= range2_.second);
}

// createEditor reads pending_ during edit(), so it must be set before the call. It is reset
// afterwards, so that any editor the view opens on its own finds kind 0 and gets none.
bool CSuperGridCtrl::OpenEditorAt(int row, int column, PendingEditor pending)
{
    pending.row = row;
    pending.column = column;
    pending_ = pending;
    // Cleared so that a pointer left by an earlier editor is not taken as this call's.
    editor_ = nullptr;
    const bool opened = edit(model_->index(row, column), QAbstractItemView::AllEditTriggers, nullptr);
    pending_ = PendingEditor{};
    // What the cell holds is selected, so that typing replaces it (a drop-down list opens on its row).
    if (auto* line = dynamic_cast<CListEditCtrl*>(editor_.data()))
        line->selectAll();
    // True only when the view opened the edit and an editor exists.
    return opened && editor_;
}

// Edits the item text in column 0, over the label's rectangle; the expand box and icon stay
// uncovered.
void CSuperGridCtrl::OpenLabelEdit(int row)
{
    const CTreeItem* item = GetTreeItem(row);
    if (!item)
        return;
    PendingEditor p;
    p.kind = 1;
    p.id = kLabelEditId;
    p.rect = LabelRect(row);
    p.text = QString::fromStdString(item->info->GetItemText());
    OpenEditorAt(row, 0, p);
}

namespace {
// The cell's rectangle for an editor: scrolled into view horizontally and kept inside the client area.
QRect EditorRect(CSuperGridCtrl* grid, int row, int column)
{
    // A rectangle left of the viewport, or past its right edge, scrolls the view by its left
    // offset and is moved to x 0. For example, left -40 lowers the scroll value by 40.
    QRect rect = grid->visualRect(grid->model()->index(row, column));
    const int clientRight = grid->viewport()->width();
    if (rect.left() < 0 || rect.left() > clientRight) {
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->value() + rect.left());
        rect.moveLeft(0);
    }
    // The rectangle is clipped at the client area's right edge. A column 80 wide at 0 in a 60-wide
    // viewport gives right 59.
    rect.setRight(std::min(rect.left() + grid->GetColumnWidth(column), clientRight) - 1);
    return rect;
}
} // namespace

CListEditCtrl* CSuperGridCtrl::EditCell(int row, int column)
{
    const CTreeItem* item = GetTreeItem(row);
    if (!item || column < 0 || column >= ColumnCount())
        return nullptr;
    scrollTo(model_->index(row, column));
    PendingEditor p;
    p.kind = 1;
    p.id = kCellEditId;
    p.rect = EditorRect(this, row, column);
    // A sub-item with an image (index column - 1, since column 0 is the label) starts the box
    // after it, so the image stays visible.
    if (column > 0 && item->info->GetSubItemImage(column - 1) != -1)
        p.rect.setLeft(p.rect.left() + imageWidth_);
    p.text =
        QString::fromStdString(column == 0 ? item->info->GetItemText() : item->info->GetSubItem(column - 1));
    return OpenEditorAt(row, column, p) ? dynamic_cast<CListEditCtrl*>(editor_.data()) : nullptr;
}

CComboInListView* CSuperGridCtrl::OpenDropDown(int row, int column, const std::vector<std::string>* choices)
{
    const CTreeItem* item = GetTreeItem(row);
    // Column 0 is the label and never opens a list.
    if (!item || column < 1 || column >= ColumnCount())
        return nullptr;
    const QString text = QString::fromStdString(item->info->GetSubItem(column - 1));
    scrollTo(model_->index(row, column));
    PendingEditor p;
    p.kind = 2;
    p.id = kDropDownId;
    p.rect = EditorRect(this, row, column);
    p.choices = choices;
    if (!OpenEditorAt(row, column, p))
        return nullptr;
    auto* combo = dynamic_cast<CComboInListView*>(editor_.data());
    if (!combo)
        return nullptr;
    combo->setMaxVisibleItems(10);
    if (choices)
        combo->view()->setMinimumWidth(DropDownWidth(combo, *choices));
    // Selects the first choice that starts with the cell's current text. With none, findText gives
    // -1 and nothing is selected until the user picks.
    combo->setCurrentIndex(combo->findText(text, Qt::MatchStartsWith));
    combo->showPopup();
    return combo;
}

// Makes the popup wide enough for the widest choice plus 6 pixels; 94 gives 100. It returns 0 for
// no editor or an empty list.
int CSuperGridCtrl::DropDownWidth(const CComboInListView* editor,
                                  const std::vector<std::string>& choices) const
{
    if (!editor || choices.empty())
        return 0;
    const QFontMetrics metrics(editor->font());
    int widest = 0;
    for (const auto& choice : choices)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(choice)));
    return widest + 6;
}

void CSuperGridCtrl::BeginCellEdit(Qt::MouseButtons, const QPoint&, const HitInfo& hit)
{
    // editorOpened_ tells whether this click asked for an editor, not whether one opened.
    editorOpened_ = false;
    // The range test uses the focus column, the editor the hit column.
    if (!IsEditablePosition(focusColumn_))
        return;
    editorOpened_ = true;
    if (hit.column != 0)
        EditCell(hit.row, hit.column);
    else
        OpenLabelEdit(hit.row);
}

void CDropDownGridCtrl::BeginCellEdit(Qt::MouseButtons flags, const QPoint& point, const HitInfo& hit)
{
    const CTreeItem* item = GetTreeItem(hit.row);
    if (!item)
        return;
    CItemInfo::CONTROLTYPE type;
    // A cell with no control type is edited as text. A type other than combobox opens nothing.
    if (!item->info->GetControlType(hit.column - 1, type)) {
        CSuperGridCtrl::BeginCellEdit(flags, point, hit);
        return;
    }
    if (type == CItemInfo::combobox)
        OpenDropDown(hit.row, hit.column, item->info->GetListData(hit.column - 1));
}

void CSuperGridCtrl::EndEdit(QWidget* editor)
{
    emit delegate_->commitData(editor);
    emit delegate_->closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Ignores edits without text and editors not tied to a row. A row with no tree item is dropped
// too.
void CSuperGridCtrl::OnEndLabelEdit(const ListItem& item)
{
    if (!item.hasText || item.row == -1)
        return;
    if (CTreeItem* tree = GetTreeItem(item.row))
        OnCellEdited(tree, item);
}

// Gives -1 for a column that does not exist.
int CSuperGridCtrl::ColumnPosition(int column) const
{
    return column >= 0 && column < ColumnCount() ? header()->visualIndex(column) : -1;
}

void CSuperGridCtrl::ScrollColumnIntoView(int column)
{
    if (column < 0 || column >= ColumnCount())
        return;
    int x = header()->sectionPosition(column);
    const int w = header()->sectionSize(column);
    // With rows present, row 0's left edge is added to the header's section position. With no
    // rows, the position alone is used.
    if (GetItemCount() > 0)
        x += RowBounds(0).left();
    // A column starting left of 0 or ending past the viewport is scrolled so that its left edge
    // comes to the view's left.
    if (x < 0 || x + w > viewport()->width()) {
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + x);
        viewport()->update();
    }
}

// ---------------------------------------------------------------------------------------------------
// Mouse.

bool CSuperGridCtrl::TreeClick(const QPoint& point, const HitInfo& hit)
{
    // True lets the caller go on, and the caller itself stops at row -1. False means the tree
    // changed shape, and the press is then not handled further.
    if (hit.row == -1)
        return true;
    bool checkClick = false;
    // Only a click between the icon's left edge and the label's left edge toggles the check box.
    if (checkBoxes_ && hit.flags == LVHT_ONITEM)
        checkClick = point.x() > IconRect(hit.row).left() && point.x() < LabelRect(hit.row).left();
    CTreeItem* item = GetTreeItem(hit.row);
    if (!item)
        return true;
    if (checkClick) {
        item->info->check = item->info->check ? 0 : 1;
        // The item's check value and the model's check state are each flipped, so they remain in
        // step.
        model_->SetChecked(hit.row, !model_->Checked(hit.row));
    }
    if (!HasChildren(item) || !ExpandBoxRect(item, RowBounds(hit.row)).contains(point))
        return true;
    // Starts at the item's own row, so after a collapse the view scrolls back to the item.
    int last = item->row;
    if (!ToggleItem(item, hit.row, last))
        return true;
    RedrawRow(hit.row);
    scrollTo(model_->index(last, 0));
    return false;
}

// Redrawing is suspended while rows are inserted or removed and resumed after. CanExpand or
// CanCollapse may refuse, and the result then is false with nothing changed.
bool CSuperGridCtrl::ToggleItem(CTreeItem* item, int row, int& last)
{
    Redraw(false);
    bool changed = false;
    if (item->collapsed) {
        if (CanExpand(item, row)) {
            last = ExpandItem(item, row);
            AfterExpand(item, row);
            changed = true;
        }
    } else if (CanCollapse(item)) {
        CollapseItem(item);
        AfterCollapse(item);
        changed = true;
    }
    Redraw(true);
    return changed;
}

void CSuperGridCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QTreeView::mousePressEvent(event);
        return;
    }
    // An open editor loses the focus and reports first.
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    const HitInfo hit = SubItemHitTest(point);
    if (!CanClickItem(hit) || !TreeClick(point, hit) || hit.row == -1)
        return;
    // focusColumn_ holds the visual position; the header's logical index is looked up from it
    // again where a column is needed.
    focusColumn_ = ColumnPosition(hit.column);
    ScrollColumnIntoView(header()->logicalIndex(focusColumn_));
    QTreeView::mousePressEvent(event);
    // mouseMoveEvent measures the drag distance from this point.
    pressPoint_ = point;
    BeginCellEdit(event->buttons(), point, hit);
    RedrawRow(hit.row);
}

void CSuperGridCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    const QPoint point = event->position().toPoint();
    const HitInfo hit = SubItemHitTest(point);
    if (!CanClickItem(hit) || !TreeClick(point, hit) || hit.row == -1)
        return;
    // Toggles the selected row, which the base press handling has already moved to the clicked
    // row.
    const int selected = GetSelectedRow();
    CTreeItem* item = GetTreeItem(selected);
    if (!item || !HasChildren(item))
        return;
    int last = 0;
    if (ToggleItem(item, selected, last)) {
        RedrawRow(selected);
        scrollTo(model_->index(last, 0));
    }
}

// Draws the row's image and text on a picture as wide as column 0 and as high as the row. A null
// picture gives an empty result, and no drag starts.
QPixmap CSuperGridCtrl::MakeDragImage(int row)
{
    const CTreeItem* item = GetTreeItem(row);
    if (!item)
        return {};
    const QRect bounds = RowBounds(row);
    QPixmap picture(GetColumnWidth(0), bounds.height());
    if (picture.isNull())
        return {};
    picture.fill(palette().color(QPalette::Base));
    QPainter p(&picture);
    if (const QPixmap* image = SmallImage(GetItemImage(item)))
        p.drawPixmap(0, 0, *image);
    p.setFont(font());
    p.setPen(palette().color(QPalette::Text));
    p.drawText(QRect(imageWidth_ + 4, 0, picture.width(), picture.height()), Qt::AlignLeft | Qt::AlignTop,
               QString::fromStdString(item->info->GetItemText()));
    return picture;
}

void CSuperGridCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    // A drag starts only with the left button held, no editor open, and a move of at least the
    // platform's drag distance from the press. A press at (5,5) and a move to (12,8) measure 10.
    if (!dragging_ && (event->buttons() & Qt::LeftButton) && !editor_ &&
        (point - pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        const int row = SubItemHitTest(pressPoint_).row;
        if (row != -1) {
            const QPixmap image = MakeDragImage(row);
            if (!image.isNull()) {
                dragRow_ = row;
                auto* label = new QLabel(viewport());
                label->setPixmap(image);
                label->setAttribute(Qt::WA_TransparentForMouseEvents);
                // While dragging, the base class gets no moves, so the selection stays where it
                // was.
                label->move(pressPoint_);
                label->show();
                dragImage_ = label;
                dragging_ = true;
            }
        }
    }
    // The image stays where the drag began: rows are not moved by dragging.
    if (!dragging_)
        QTreeView::mouseMoveEvent(event);
}

void CSuperGridCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_) {
        QTreeView::mouseReleaseEvent(event);
        return;
    }
    delete dragImage_;
    dragImage_ = nullptr;
    dragging_ = false;
    // Releasing ends the drag without a drop: the image is deleted and no row moves.
    dropRow_ = -1;
}

void CSuperGridCtrl::scrollContentsBy(int dx, int dy)
{
    // Scrolling closes an open editor, which reports first.
    if (editor_ && !hasFocus())
        setFocus();
    QTreeView::scrollContentsBy(dx, dy);
}

// ---------------------------------------------------------------------------------------------------
// Keyboard.

void CSuperGridCtrl::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const int selected = GetSelectedRow();
    CTreeItem* item = GetTreeItem(selected);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        editorOpened_ = false;
        // editorOpened_ is cleared first and set only when Enter opens an editor. HandleEnterKey
        // taking the key, no focus column or no selected row all leave Enter to the view.
        if (HandleEnterKey() || focusColumn_ == -1 || selected == -1) {
            QTreeView::keyPressEvent(event);
            return;
        }
        const int column = header()->logicalIndex(focusColumn_);
        if (IsEditablePosition(focusColumn_)) {
            editorOpened_ = true;
            if (column != 0)
                EditCell(selected, column);
            else
                OpenLabelEdit(selected);
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Clamped at both ends without scrolling. With the focus at 0, Left keeps it at 0; from
        // -1, Right moves it to 0 and scrolls that column into view.
        const int next = focusColumn_ + (key == Qt::Key_Left ? -1 : 1);
        if (next < 0) {
            focusColumn_ = 0;
        } else if (next > ColumnCount() - 1) {
            focusColumn_ = ColumnCount() - 1;
        } else {
            focusColumn_ = next;
            ScrollColumnIntoView(header()->logicalIndex(focusColumn_));
            RedrawRow(selected);
        }
        event->accept();
        return;
    }
    if (key == Qt::Key_Space && checkBoxes_ && item) {
        item->info->check = item->info->check ? 0 : 1;
        // The model follows the item's new check value.
        model_->SetChecked(selected, item->info->check == 1);
        event->accept();
        return;
    }
    if (key == Qt::Key_Delete && item) {
        // The whole text, however long.
        deleteKeyText_ = item->info->GetItemText();
        HandleDeleteKey(deleteKeyText_);
        event->accept();
        return;
    }
    if (keypad && item && (key == Qt::Key_Asterisk || key == Qt::Key_Plus || key == Qt::Key_Minus)) {
        // A wait cursor shows during the keypad's expand and collapse, and it is always restored
        // before the key is accepted.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (key == Qt::Key_Asterisk) {
            Redraw(false);
            int last = 0;
            // Asterisk expands the whole subtree with redrawing suspended, then scrolls to the
            // last row ExpandSubtree reports.
            if (CanExpandAllByKey(item, selected))
                ExpandSubtree(item, last);
            Redraw(true);
            scrollTo(model_->index(last, 0));
        } else if (key == Qt::Key_Plus) {
            int last = 0;
            if (CanExpandByKey(item, selected))
                last = ExpandItem(item, selected);
            RedrawRow(selected);
            scrollTo(model_->index(last, 0));
        } else {
            if (CanCollapseByKey(item, selected))
                CollapseItem(item);
            RedrawRow(selected);
        }
        QApplication::restoreOverrideCursor();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

} // namespace SuperGrid
