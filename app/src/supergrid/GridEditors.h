// The in-place editors of the tree-grid: an edit box over a cell and a drop-down list of choices.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

namespace SuperGrid {

class CSuperGridCtrl;

// Control ids of the editors, as the end-of-edit record carries them.
constexpr int kLabelEditId = 4659;
constexpr int kCellEditId = 4660;
constexpr int kDropDownId = 4661;

class CListEditCtrl : public QLineEdit {
public:
    CListEditCtrl(CSuperGridCtrl* grid, QWidget* parent, int row, int column, const QString& text, int id);

    int row;
    int column;
    QString initialText;
    int id;

private:
    // Grows the box to the typed text, never beyond the grid's right edge.
    void Widen();
    CSuperGridCtrl* grid_;
};

class CComboInListView : public QComboBox {
public:
    CComboInListView(CSuperGridCtrl* grid, QWidget* parent, int row, int column,
                     const std::vector<std::string>& choices);

    int row;
    int column;
    std::vector<std::string> choices;
    int id = kDropDownId;
    // Esc closed the list: the edit reports nothing.
    bool cancelled = false;

    // Closing the list hands the focus back to the grid, which ends the edit.
    void hidePopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Stores the current choice and closes, once.
    void End();
    CSuperGridCtrl* grid_;
    bool ended_ = false;
};

// Draws every cell of the grid and creates the editor the grid asked for.
class CGridDelegate : public QStyledItemDelegate {
public:
    explicit CGridDelegate(CSuperGridCtrl* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const override {}

private:
    void PaintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    CSuperGridCtrl* grid_;
};

} // namespace SuperGrid
