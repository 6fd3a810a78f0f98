// The tree-grid's header: draws an arrow on the column the rows were last sorted by.
#pragma once

#include <QHeaderView>
#include <set>

class QDataStream;

namespace SuperGrid {

class CSortHeaderCtrl : public QHeaderView {
public:
    explicit CSortHeaderCtrl(QWidget* parent = nullptr);

    // Marks the column (drawn by this header from now on) and repaints the whole header.
    void MarkSortColumn(int column, bool ascending);
    int SortColumn() const { return sortColumn_; }
    bool Ascending() const { return ascending_; }

    // Storing writes the section count and every width; loading applies the widths only when the count
    // matches the current one.
    void Serialize(QDataStream& archive, bool storing);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // A title wider than its column ends in an ellipsis, as the sorted column's does.
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int sortColumn_ = -1;
    bool ascending_ = true;
    std::set<int> ownerDrawn_;
    int pressed_ = -1; // the section under the held left button
};

} // namespace SuperGrid
