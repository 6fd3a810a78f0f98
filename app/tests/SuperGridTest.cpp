// The tree-grid: tree operations against the rows they leave, sorting by header clicks, in-place editing by
// mouse and keyboard, and the geometry of its drawing.
#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <map>
#include <memory>
#include <sstream>

#include "GridUserPath.h"
#include "supergrid/SuperGridCtrl.h"

using namespace SuperGrid;
using CTreeItem = CSuperGridCtrl::CTreeItem;

namespace {

// A grid with drop-down cells that records what reaches its hooks.
class TestGrid : public CDropDownGridCtrl {
public:
    // Records the text handed over instead of acting on it, so the test can see the whole text
    // reached the hook.
    void HandleDeleteKey(const std::string& text) override { deleted = text; }
    // Counts every edit that reaches the hook and still passes it on, so the cell is stored as
    // usual; a pick counts 1 and Esc 0.
    void OnCellEdited(CTreeItem* item, const ListItem& edited) override
    {
        ++edits;
        CDropDownGridCtrl::OnCellEdited(item, edited);
    }
    std::string deleted;
    int edits = 0;
};

// The grid draws no rows until it has image lists, so every grid that is drawn gets this white
// strip first.
QImage WhiteStrip()
{
    QImage strip(88, 5, QImage::Format_RGB32);
    strip.fill(Qt::white);
    return strip;
}

// Builds a shown, active grid of four 100-pixel columns with the same seven items in every test;
// column 0 shows the item text and columns 1 to 3 its sub-items 0 to 2.
struct Fixture {
    // Roots A, B, C; A holds a1 (holding x) and a2; B holds b1; the children are added hidden.
    Fixture()
    {
        grid.SetupImageLists(WhiteStrip());
        for (int c = 0; c < 4; ++c)
            grid.InsertColumn(c, QString("col%1").arg(c), LVCFMT_LEFT, 100);
        grid.resize(500, 300);
        // Real mouse and key events go to the window, so it is shown and activated; failing
        // activation only warns.
        grid.show();
        grid.activateWindow();
        if (!QTest::qWaitForWindowActive(&grid))
            qWarning("grid window not active");
        // The roots carry sub-item texts for the sorting tests; the children have none.
        Add("A", nullptr, {"3", "xx9"});
        Add("B", nullptr, {"10", "xx10"});
        Add("C", nullptr, {"2", "ab1"});
        // The children are added hidden, so only A, B and C are rows while all seven items are
        // counted.
        Add("a1", items["A"]);
        Add("x", items["a1"]);
        Add("a2", items["A"]);
        Add("b1", items["B"]);
    }
    // Each item is stored under its text, so the texts must differ: a second Add with the same
    // text replaces the entry.
    CTreeItem* Add(const std::string& text, CTreeItem* parent, std::vector<std::string> subs = {},
                   bool show = false)
    {
        auto info = std::make_unique<CItemInfo>();
        info->SetItemText(text);
        for (auto& s : subs)
            info->AddSubItemText(s);
        CTreeItem* item =
            parent ? grid.AddChildItem(parent, std::move(info), show) : grid.AppendRootItem(std::move(info));
        items[text] = item;
        return item;
    }
    // Gives the item texts of the rows top to bottom, separated by one space; an empty grid gives
    // "".
    std::string Rows() const
    {
        std::string out;
        for (int r = 0; r < grid.GetItemCount(); ++r)
            out += (r ? " " : "") + grid.GetTreeItem(r)->info->GetItemText();
        return out;
    }
    // Every row's item knows its row, and the tree puts it there.
    bool RowsMatchTree() const
    {
        // Checks both the row stored in the item and the row the tree reports, so a stale stored
        // row after a sort or a delete fails.
        for (int r = 0; r < grid.GetItemCount(); ++r)
            if (grid.GetTreeItem(r)->row != r || grid.RowOfItem(grid.GetTreeItem(r)) != r)
                return false;
        return true;
    }
    QPoint CellCentre(int row, int column) const
    {
        return grid.visualRect(grid.model()->index(row, column)).center();
    }
    TestGrid grid;
    std::map<std::string, CTreeItem*> items;
};

} // namespace

// For each slot with a _data twin, QtTest runs the slot once per row of that table.
class SuperGridTest : public QObject {
    Q_OBJECT
private slots:
    void treeOperations_data();
    void treeOperations();
    void itemInfoTexts();
    void iteration();
    void compareTexts_data();
    void compareTexts();
    void headerClicksSort_data();
    void headerClicksSort();
    void sortingCollapsesAndEditFollowsRow();
    void editorOpening_data();
    void editorOpening();
    void editorResults();
    void dropDownPicks_data();
    void dropDownPicks();
    void mouseAndKeysExpand();
    void focusColumnStaysInside();
    void deleteKeyHandsWholeText();
    void checkBoxesToggle();
    void dragShowsImageAndMovesNothing();
    void drawingGeometry();
    void headerTitleEndsInEllipsis();
};

// Columns: the operations, the rows left, the item count, and the selected row, -1 for none.
void SuperGridTest::treeOperations_data()
{
    QTest::addColumn<QString>("ops");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    // ops: "verb item[ arg]" separated by ';'.
    QTest::newRow("build") << ""
                           << "A B C" << 7 << -1;
    QTest::newRow("expand root") << "expand A"
                                 << "A a1 a2 B C" << 7 << -1;
    // After subtree, collapse and expand, x stays hidden: a1 comes back collapsed.
    QTest::newRow("expand again shows direct children only") << "subtree A;collapse A;expand A"
                                                             << "A a1 a2 B C" << 7 << -1;
    QTest::newRow("expand subtree") << "subtree A"
                                    << "A a1 x a2 B C" << 7 << -1;
    QTest::newRow("collapse inner") << "subtree A;collapse a1"
                                    << "A a1 a2 B C" << 7 << -1;
    // Collapsing A leaves B's expansion as it was.
    QTest::newRow("collapse keeps other roots") << "expand B;subtree A;collapse A"
                                                << "A B b1 C" << 7 << -1;
    // Revealing x expands A and a1 and selects x's row: A 0, a1 1, x 2.
    QTest::newRow("reveal") << "reveal x"
                            << "A a1 x a2 B C" << 7 << 2;
    QTest::newRow("reveal root") << "reveal C"
                                 << "A B C" << 7 << 2;
    // Deleting a1 also removes x: 7 items become 5, and the selection goes to row 1, where a2 now
    // is.
    QTest::newRow("delete item and rows") << "subtree A;deleterow a1"
                                          << "A a2 B C" << 5 << 1;
    // Deleting A removes a1, x and a2 with it, 7 − 4 = 3, and leaves no selection although row 2
    // was selected.
    QTest::newRow("delete row 0 selects nothing") << "select 2;deleterow A"
                                                  << "B C" << 3 << -1;
    // Deleting the last row C selects row 1, the one before it.
    QTest::newRow("delete last row selects the one before") << "deleterow C"
                                                            << "A B" << 6 << 1;
    // B and b1 go, 7 − 2 = 5.
    QTest::newRow("delete by text") << "deletetext B"
                                    << "A C" << 5 << 1;
    // x was never a row, so the rows stay and only the count drops.
    QTest::newRow("unlink hidden") << "unlink x"
                                   << "A B C" << 6 << -1;
    QTest::newRow("unlink refuses roots") << "unlink A"
                                          << "A B C" << 7 << -1;
    QTest::newRow("add shown") << "expand B;addshown B b2"
                               << "A B b1 b2 C" << 8 << -1;
    // The count grows, but C is collapsed, so no row appears.
    QTest::newRow("add hidden") << "addhidden C c1"
                                << "A B C" << 8 << -1;
    // a1, x and a2 go, leaving the four items A, B, b1, C.
    QTest::newRow("delete shown children") << "subtree A;children A"
                                           << "A B C" << 4 << -1;
    QTest::newRow("remove shown root") << "expand B;removeroot B"
                                       << "A C" << 5 << -1;
    QTest::newRow("clear") << "subtree A;clear"
                           << "" << 0 << -1;
}

// Each op is "verb item[ arg]"; the second word is looked up in the fixture, which yields null for
// words that name no item, and the verbs given such words do not use it.
void SuperGridTest::treeOperations()
{
    QFETCH(QString, ops);
    QFETCH(QString, rows);
    QFETCH(int, count);
    QFETCH(int, selected);
    Fixture f;
    CSuperGridCtrl& g = f.grid;
    for (const QString& op : ops.split(';', Qt::SkipEmptyParts)) {
        const QStringList w = op.split(' ');
        CTreeItem* item = f.items[w.value(1).toStdString()];
        const QString& verb = w[0];
        // ExpandSubtree reports through this argument, which the test ignores.
        int last = 0;
        if (verb == "expand")
            g.ExpandItem(item, g.RowOfItem(item));
        else if (verb == "collapse")
            g.CollapseItem(item);
        else if (verb == "subtree")
            g.ExpandSubtree(item, last);
        else if (verb == "reveal")
            g.RevealItem(item);
        else if (verb == "select")
            g.SelectRow(w[1].toInt());
        else if (verb == "deleterow")
            g.DeleteItemAndRows(item, g.RowOfItem(item));
        else if (verb == "deletetext")
            g.DeleteItemByText(w[1].toStdString(), -1);
        else if (verb == "unlink")
            g.UnlinkItem(item);
        else if (verb == "addshown" || verb == "addhidden")
            f.Add(w[2].toStdString(), item, {}, verb == "addshown");
        else if (verb == "children")
            g.DeleteChildren(item);
        else if (verb == "removeroot")
            g.RemoveRootItem(item);
        else if (verb == "clear")
            g.ClearTree();
        else
            QFAIL(qPrintable("unknown op " + verb));
    }
    QCOMPARE(QString::fromStdString(f.Rows()), rows);
    QCOMPARE(g.CountItems(), count);
    QVERIFY(f.RowsMatchTree());
    // Deletes move the selection, so it is checked after any of them even when the expected value
    // is -1.
    if (selected >= 0 || ops.contains("delete"))
        QCOMPARE(g.GetSelectedRow(), selected);
}

// Setting sub-item 5 of two grows the list to six with empty texts between; asking past the end
// gives an empty text.
void SuperGridTest::itemInfoTexts()
{
    CItemInfo info;
    info.AddSubItemText("one");
    info.AddSubItemText("two");
    QCOMPARE(info.GetSubItem(5), std::string());
    info.SetSubItemText(5, "six");
    QCOMPARE(info.GetItemCount(), 6);
    QCOMPARE(info.GetSubItem(3), std::string());
    QCOMPARE(info.GetSubItem(5), std::string("six"));

    // A root row takes its texts from the record, but never its check box.
    Fixture f;
    auto record = std::make_unique<CItemInfo>();
    record->SetItemText("D");
    for (const char* s : {"d1", "d2", "d3"})
        record->AddSubItemText(s);
    record->check = 1;
    f.grid.SetCheckBoxes(true);
    CTreeItem* d = f.grid.AppendRootItem(std::move(record));
    const int row = f.grid.GetItemCount() - 1;
    QCOMPARE(d->row, row);
    // Column 3 shows the third sub-item, d3.
    QCOMPARE(f.grid.model()->index(row, 3).data().toString(), QString("d3"));
    QVERIFY(f.grid.model()->index(row, 3).isValid());
    QVERIFY(!f.grid.GetRowCheck(row));
    // A child flag other than -1 makes an empty item count as having children.
    QVERIFY(!CSuperGridCtrl::HasChildren(d));
    // HasChildren goes by the flag alone, not by the item's child list.
    d->childFlag = 0;
    QVERIFY(CSuperGridCtrl::HasChildren(d));
}

void SuperGridTest::iteration()
{
    Fixture f;
    CSuperGridCtrl& g = f.grid;
    CSuperGridCtrl::Position pos = g.GetRootHeadPosition();
    std::string order;
    while (pos)
        order += g.GetNextRoot(pos)->info->GetItemText();
    QCOMPARE(order, std::string("ABC"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, g.GetNextRoot(pos));
    CTreeItem* a = f.items["A"];
    // Walking back from the tail gives a2, then a1, and leaves the position at 0.
    pos = g.GetTailPosition(a);
    QCOMPARE(g.GetPrevChild(a, pos), f.items["a2"]);
    QCOMPARE(g.GetPrevChild(a, pos), f.items["a1"]);
    QCOMPARE(pos, CSuperGridCtrl::Position(0));
    // Depth-first order within a root, children before the next sibling; collapsed ones skipped on request.
    QCOMPARE(g.NextItem(a, f.items["a1"], false), f.items["x"]);
    QCOMPARE(g.NextItem(a, f.items["a1"], true), f.items["a1"]); // not reached below the collapsed root
    g.ExpandItem(a, 0);
    QCOMPARE(g.NextItem(a, f.items["a1"], true), f.items["a2"]);
    // a2 is the last of A's subtree, and NextItem returns it unchanged at the end.
    QCOMPARE(g.NextItem(a, f.items["a2"], false), f.items["a2"]);
    QCOMPARE(g.PreviousItem(a, f.items["a2"], false), f.items["x"]);
    // PreviousItem gives a root back unchanged.
    QCOMPARE(g.PreviousItem(a, a, false), a);
    // b1 lies outside A's subtree; what comes back is a2.
    QCOMPARE(g.PreviousItem(a, f.items["b1"], false), f.items["a2"]);
    QVERIFY(g.ContainsItem(a, f.items["x"]));
    QVERIFY(!g.ContainsItem(f.items["a2"], f.items["x"]));
    // A was expanded one level, so x has no row.
    QCOMPARE(g.RowOfItem(f.items["x"]), -1);
    QCOMPARE(g.RootIndexOf(f.items["C"]), 2);
    // A root index past the three roots gives null.
    QCOMPARE(g.GetRootAt(3), nullptr);
}

void SuperGridTest::compareTexts_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    // Type 0 compares bytes, so uppercase "B" sorts before lowercase "a".
    QTest::newRow("text case-sensitive") << 0 << "B"
                                         << "a" << -1;
    QTest::newRow("text bytes") << 0 << "b"
                                << "a" << 1;
    // Type 1 compares numbers: 10 sorts after 9, unlike as text.
    QTest::newRow("numbers") << 1 << "10"
                             << "9" << 1;
    // Only the leading number counts: "2.50x" equals "2.5".
    QTest::newRow("numbers equal") << 1 << "2.50x"
                                   << "2.5" << 0;
    // A text without a number counts as 0, which is above -1.
    QTest::newRow("no number is 0") << 1 << "abc"
                                    << "-1" << 1;
    // A NaN gives -1 whichever side it is on.
    QTest::newRow("NaN first") << 1 << "nan"
                               << "1" << -1;
    QTest::newRow("NaN second") << 1 << "1"
                                << "nan" << -1;
    // Type 2 compares the numbers after a prefix: 5 against 12.
    QTest::newRow("prefixed numbers") << 2 << "AB5"
                                      << "XY12" << -1;
    // A text too short to hold a number compares equal.
    QTest::newRow("prefixed too short") << 2 << "A"
                                        << "B9" << 0;
    // Type 3 compares absolute values: 5 against 4.
    QTest::newRow("absolute values") << 3 << "-5"
                                     << "4" << 1;
    // A type without a rule compares everything equal.
    QTest::newRow("unknown type") << 7 << "a"
                                  << "b" << 0;
}

void SuperGridTest::compareTexts()
{
    QFETCH(int, type);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(CSuperGridCtrl::CompareTexts(type, a.toStdString(), b.toStdString()), expected);
}

void SuperGridTest::headerClicksSort_data()
{
    QTest::addColumn<QString>("clicks");
    QTest::addColumn<int>("sortType");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("arrowColumn");
    QTest::addColumn<bool>("ascending");
    // Column 1 holds 3, 10, 2; column 2 holds xx9, xx10, ab1.
    QTest::newRow("text ascending") << "1" << 0 << "B C A" << 1 << true;
    // A second click on the same column reverses the order.
    QTest::newRow("twice descending") << "1,1" << 0 << "A C B" << 1 << false;
    // A click on another column starts ascending again: ab1 < xx10 < xx9.
    QTest::newRow("other column ascending again") << "1,1,2" << 0 << "C B A" << 2 << true;
    // As numbers, 2 < 3 < 10, giving C A B.
    QTest::newRow("as numbers") << "1" << 1 << "C A B" << 1 << true;
    // The numbers after the prefixes, 1 < 9 < 10, give C A B.
    QTest::newRow("prefixed numbers") << "2" << 2 << "C A B" << 2 << true;
    QTest::newRow("item text descending") << "0,0" << 0 << "C B A" << 0 << false;
    // Column 3 made unsortable: a click there changes nothing and shows no arrow.
    QTest::newRow("not sortable") << "3" << -1 << "A B C" << -1 << true;
}

// A sort type of -1 is clamped to 0 for every column and only turns column 3's sorting off; each
// click lands 20 pixels into its column's section, halfway down the header.
void SuperGridTest::headerClicksSort()
{
    QFETCH(QString, clicks);
    QFETCH(int, sortType);
    QFETCH(QString, rows);
    QFETCH(int, arrowColumn);
    QFETCH(bool, ascending);
    Fixture f;
    for (int c = 0; c < 4; ++c)
        f.grid.SetSortType(c, std::max(sortType, 0));
    f.grid.SetSortable(3, sortType >= 0);
    QHeaderView* header = f.grid.header();
    for (const QString& click : clicks.split(',')) {
        const int c = click.toInt();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(c) + 20, header->height() / 2));
    }
    QCOMPARE(QString::fromStdString(f.Rows()), rows);
    QVERIFY(f.RowsMatchTree());
    QCOMPARE(f.grid.SortHeader()->SortColumn(), arrowColumn);
    if (arrowColumn >= 0)
        QCOMPARE(f.grid.SortHeader()->Ascending(), ascending);
}

void SuperGridTest::sortingCollapsesAndEditFollowsRow()
{
    Fixture f;
    CSuperGridCtrl& g = f.grid;
    int last = 0;
    g.ExpandSubtree(f.items["A"], last);
    // Sorting collapses the expanded root A: rows B C A.
    g.SortRoots(1, true);
    QCOMPARE(QString::fromStdString(f.Rows()), QString("B C A"));
    QVERIFY(g.IsItemCollapsed(f.items["A"]));
    // An edit after the sort lands on the item the row shows.
    CListEditCtrl* edit = g.EditCell(0, 2);
    QVERIFY(edit);
    edit->setText("edited");
    QTest::keyClick(edit, Qt::Key_Return);
    // The editor closes through the event loop, so the check polls until it is gone.
    QTRY_VERIFY(!g.OpenEditor());
    QCOMPARE(f.items["B"]->info->GetSubItem(1), std::string("edited"));
    // An empty grid sorts to nothing.
    g.ClearTree();
    g.SortRoots(0, true);
    QCOMPARE(g.GetItemCount(), 0);
    // A header click while an editor was opened by a click sorts nothing.
    Fixture h;
    // This click on a cell opens an editor; the header click that follows falls inside column 0.
    QTest::mouseClick(h.grid.viewport(), Qt::LeftButton, {}, h.CellCentre(1, 1));
    QVERIFY(h.grid.EditorOpened());
    QTest::mouseClick(h.grid.header()->viewport(), Qt::LeftButton, {}, QPoint(30, 5));
    QCOMPARE(QString::fromStdString(h.Rows()), QString("A B C"));
    QCOMPARE(h.grid.SortHeader()->SortColumn(), -1);
}

// Ranges list first and last editable column, optionally a second pair; the action is a click on
// row 1 or Enter with row 1 selected and the focus column set.
void SuperGridTest::editorOpening_data()
{
    QTest::addColumn<QString>("ranges");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("editorId");
    QTest::addColumn<bool>("opened");
    QTest::newRow("default: column 0 not editable") << ""
                                                    << "click" << 0 << 0 << false;
    // By default column 0 is not editable and the other columns open an edit box.
    QTest::newRow("default: column 3 edit box") << ""
                                                << "click" << 3 << kCellEditId << true;
    QTest::newRow("label edit box") << "0,0"
                                    << "click" << 0 << kLabelEditId << true;
    QTest::newRow("enter outside ranges consumed") << "1,1,3,3"
                                                   << "enter" << 2 << 0 << false;
    QTest::newRow("enter in second range") << "1,1,3,3"
                                           << "enter" << 3 << kCellEditId << true;
    // A drop-down cell outside the ranges still gets its list, but the grid does not report an
    // editor as opened.
    QTest::newRow("drop-down outside ranges") << "3,3"
                                              << "click" << 2 << kDropDownId << false;
}

// One number gives no range, two set the first range, four set both.
void SuperGridTest::editorOpening()
{
    QFETCH(QString, ranges);
    QFETCH(QString, action);
    QFETCH(int, column);
    QFETCH(int, editorId);
    QFETCH(bool, opened);
    Fixture f;
    f.grid.activateWindow();
    const QStringList r = ranges.split(',', Qt::SkipEmptyParts);
    if (r.size() >= 2)
        f.grid.SetEditableRange(r[0].toInt(), r[1].toInt());
    if (r.size() == 4)
        f.grid.SetSecondEditableRange(r[2].toInt(), r[3].toInt());
    // Column 2 of row 1 is a drop-down cell.
    f.items["B"]->info->SetControlType(1, CItemInfo::combobox);
    // Sub-item 1 is column 2, since column c shows sub-item c − 1.
    f.items["B"]->info->SetListData(1, {"xx10", "y"});
    if (action == "click") {
        QTest::mouseClick(f.grid.viewport(), Qt::LeftButton, {}, f.CellCentre(1, column));
    } else {
        f.grid.SelectRow(1);
        f.grid.SetFocusColumn(column);
        QTest::keyClick(&f.grid, Qt::Key_Return);
    }
    QWidget* editor = f.grid.OpenEditor();
    // The id stays 0 when no editor opened or it is of another kind.
    int id = 0;
    if (auto* e = dynamic_cast<CListEditCtrl*>(editor))
        id = e->id;
    else if (auto* c = dynamic_cast<CComboInListView*>(editor))
        id = c->id;
    QCOMPARE(id, editorId);
    QCOMPARE(f.grid.EditorOpened(), opened);
    if (auto* e = dynamic_cast<CListEditCtrl*>(editor)) {
        // The box opens on what the cell holds, all of it selected: what is typed replaces it.
        const QString held =
            QString::fromStdString(column == 0 ? "B" : f.items["B"]->info->GetSubItem(column - 1));
        QCOMPARE(e->text(), held);
        QCOMPARE(e->selectedText(), held);
        // gridpath::Run plays the steps on row 1: typing 77 and Enter must store 77 in the edited
        // column.
        QVERIFY(gridpath::Run(f.grid, 1, "type 77; key Return"));
        const CItemInfo& info = *f.items["B"]->info;
        QCOMPARE(QString::fromStdString(column == 0 ? info.GetItemText() : info.GetSubItem(column - 1)),
                 QString("77"));
    }
}

void SuperGridTest::editorResults()
{
    Fixture f;
    CSuperGridCtrl& g = f.grid;
    // Enter stores the typed text, which replaced what the cell held.
    CListEditCtrl* edit = g.EditCell(0, 1);
    // The box opens with its text selected, so typing 42 replaces the old text.
    QVERIFY(edit);
    QTest::keyClicks(edit, "42");
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!g.OpenEditor());
    QCOMPARE(f.items["A"]->info->GetSubItem(0), std::string("42"));
    // Esc stores nothing.
    edit = g.EditCell(0, 1);
    QVERIFY(edit);
    edit->setText("lost");
    QTest::keyClick(edit, Qt::Key_Escape);
    QTRY_VERIFY(!g.OpenEditor());
    QCOMPARE(f.items["A"]->info->GetSubItem(0), std::string("42"));
    // Typing beyond the box's width widens it up to the grid's right edge and no further.
    edit = g.EditCell(0, 3);
    QVERIFY(edit);
    // Column 3 is the rightmost, so widening runs into the viewport's right edge.
    const int start = edit->width();
    QTest::keyClicks(edit, "wwwwwwwwwwwww");
    QVERIFY(edit->width() > start);
    QTest::keyClicks(edit, QString(100, 'w'));
    QCOMPARE(edit->x() + edit->width(), g.viewport()->width());
    QTest::keyClick(edit, Qt::Key_Escape);
    QTRY_VERIFY(!g.OpenEditor());
}

void SuperGridTest::dropDownPicks_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("edits");
    // After a click on row C's column 2, which offers alpha, beta and gamma: its text "BE" opens the
    // list on beta.
    QTest::newRow("click on a row") << "pick gamma"
                                    << "gamma" << 1;
    // Clicking the choice the list opened on still counts as one edit.
    QTest::newRow("click on the open row") << "pick beta"
                                           << "beta" << 1;
    // Down from beta is gamma, and Up is alpha.
    QTest::newRow("Down and Enter") << "key Down; key Return"
                                    << "gamma" << 1;
    QTest::newRow("Up and Enter") << "key Up; key Return"
                                  << "alpha" << 1;
    // Typing selects the first choice beginning with the typed text.
    QTest::newRow("typed text and Enter") << "type ga; key Enter"
                                          << "gamma" << 1;
    QTest::newRow("Esc stores nothing") << "key Down; key Esc"
                                        << "BE" << 0;
    // The list closed by a click elsewhere reports the choice it opened on.
    QTest::newRow("click elsewhere") << "key Down; outside"
                                     << "beta" << 1;
}

// Row C's second sub-item is column 2; the cell holds "BE", which is no choice itself.
void SuperGridTest::dropDownPicks()
{
    QFETCH(QString, actions);
    QFETCH(QString, stored);
    QFETCH(int, edits);
    Fixture f;
    CSuperGridCtrl& g = f.grid;
    const std::vector<std::string> choices = {"alpha", "beta", "gamma"};
    f.items["C"]->info->SetSubItemText(1, "BE");
    f.items["C"]->info->SetControlType(1, CItemInfo::combobox);
    f.items["C"]->info->SetListData(1, choices);
    // The list opens on the first choice beginning with the cell's text, as wide as its widest choice.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, f.CellCentre(2, 2));
    auto* combo = dynamic_cast<CComboInListView*>(g.OpenEditor());
    QVERIFY(combo);
    QCOMPARE(combo->currentIndex(), 1);
    // The widest choice here is gamma; the list is 6 pixels wider than its text.
    QCOMPARE(g.DropDownWidth(combo, choices), QFontMetrics(combo->font()).horizontalAdvance("gamma") + 6);
    QString failed;
    QVERIFY2(gridpath::Run(g, 2, actions, &failed), qPrintable("step failed: " + failed));
    QCOMPARE(QString::fromStdString(f.items["C"]->info->GetSubItem(1)), stored);
    QCOMPARE(f.grid.edits, edits);
}

void SuperGridTest::mouseAndKeysExpand()
{
    Fixture f;
    CSuperGridCtrl& g = f.grid;
    // A click on A's expand box expands it; a second one collapses it.
    const TreeGeometry box = TreeGeometryOf(1, g.RowBounds(0), g.ImageWidth(), g.ImageHeight());
    // The box is centred on the tree line of the level-1 row 0, which is A.
    const QPoint centre(box.centreX, box.lineY);
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(QString::fromStdString(f.Rows()), QString("A a1 a2 B C"));
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, centre);
    QCOMPARE(QString::fromStdString(f.Rows()), QString("A B C"));
    // Keypad: * expands the whole subtree, - collapses, + expands one level.
    g.SelectRow(0);
    g.setFocus();
    // The keypad modifier is needed: the three keys act only as keypad keys.
    QTest::keyClick(&g, Qt::Key_Asterisk, Qt::KeypadModifier);
    QCOMPARE(QString::fromStdString(f.Rows()), QString("A a1 x a2 B C"));
    QTest::keyClick(&g, Qt::Key_Minus, Qt::KeypadModifier);
    QCOMPARE(QString::fromStdString(f.Rows()), QString("A B C"));
    QTest::keyClick(&g, Qt::Key_Plus, Qt::KeypadModifier);
    QCOMPARE(QString::fromStdString(f.Rows()), QString("A a1 a2 B C"));
    QVERIFY(f.RowsMatchTree());
    // A double click on a row with children toggles it.
    QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, f.CellCentre(0, 2));
    // A was expanded one level, so the double click collapses it.
    QCOMPARE(QString::fromStdString(f.Rows()), QString("A B C"));
}

// The focus column stays within 0 to 3: Left at 0 keeps 0, six Rights stop at 3.
void SuperGridTest::focusColumnStaysInside()
{
    Fixture f;
    CSuperGridCtrl& g = f.grid;
    g.SelectRow(0);
    g.setFocus();
    g.SetFocusColumn(0);
    QTest::keyClick(&g, Qt::Key_Left);
    QCOMPARE(g.FocusColumn(), 0);
    for (int i = 0; i < 6; ++i)
        QTest::keyClick(&g, Qt::Key_Right);
    QCOMPARE(g.FocusColumn(), 3);
    // A click moves it to the clicked column.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, f.CellCentre(2, 2));
    // The click also selects the clicked row.
    QCOMPARE(g.FocusColumn(), 2);
    QCOMPARE(g.GetSelectedRow(), 2);
}

// A 300-character text must reach the hook whole.
void SuperGridTest::deleteKeyHandsWholeText()
{
    Fixture f;
    const std::string longText(300, 'L');
    f.items["B"]->info->SetItemText(longText);
    f.grid.SelectRow(1);
    f.grid.setFocus();
    QTest::keyClick(&f.grid, Qt::Key_Delete);
    QCOMPARE(f.grid.deleted, longText);
}

void SuperGridTest::checkBoxesToggle()
{
    Fixture f;
    CSuperGridCtrl& g = f.grid;
    g.SetCheckBoxes(true);
    // A first column after the last makes no cell editable, so clicks toggle or select only.
    g.SetEditableRange(100, 1);
    // A click between the row's icon and its label is on the check box.
    const QRect icon = g.IconRect(1);
    // The point lies 4 pixels into the icon's rectangle, halfway down the row.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, QPoint(icon.left() + 4, icon.center().y()));
    QCOMPARE(f.items["B"]->info->check, 1);
    QVERIFY(g.GetRowCheck(1));
    // A click on a cell does not toggle the box; Space does.
    QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, f.CellCentre(1, 2));
    QCOMPARE(f.items["B"]->info->check, 1);
    g.setFocus();
    QTest::keyClick(&g, Qt::Key_Space);
    QCOMPARE(f.items["B"]->info->check, 0);
    QVERIFY(!g.GetRowCheck(1));
    // Rows shown by an expand take their check box from the record.
    f.items["a2"]->info->check = 1;
    // After expanding A, row 2 is a2, whose record is checked, and row 1 is a1, whose is not.
    g.ExpandItem(f.items["A"], 0);
    QVERIFY(g.GetRowCheck(2));
    QVERIFY(!g.GetRowCheck(1));
}

void SuperGridTest::dragShowsImageAndMovesNothing()
{
    Fixture f;
    CSuperGridCtrl& g = f.grid;
    g.SetEditableRange(100, 1); // no cell editable: a press starts no editor
    const QPoint start = f.CellCentre(1, 0);
    // The move is sent by hand so that the event carries the held left button.
    QTest::mousePress(g.viewport(), Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(0, 40)),
                     g.viewport()->mapToGlobal(QPointF(start)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g.viewport(), &move);
    QVERIFY(g.Dragging());
    QCOMPARE(g.DragRow(), 1);
    QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, start + QPoint(0, 40));
    QVERIFY(!g.Dragging());
    QCOMPARE(QString::fromStdString(f.Rows()), QString("A B C"));
}

void SuperGridTest::drawingGeometry()
{
    // Image 16 x 5 in a row 17 pixels high: line and box centre 14 pixels below the row top.
    const TreeGeometry g = TreeGeometryOf(1, QRect(0, 100, 300, 17), 16, 5);
    // Row top 100 plus 14 gives 114; centreX 8 is half the image width of 16.
    QCOMPARE(g.lineY, 114);
    QCOMPARE(g.boxTop + g.boxHeight / 2, 114);
    QCOMPARE(g.centreX, 8);
    // A text whose extent plus offset equals the width is drawn whole; one pixel less and it is cut.
    const QFontMetrics metrics(QApplication::font());
    // ShortenText keeps the text whole while its width plus the offset fits the given width.
    const QString text = "Station name";
    const int extent = metrics.horizontalAdvance(text);
    QCOMPARE(ShortenText(metrics, text, extent + 6, 6), text);
    const QString cut = ShortenText(metrics, text, extent + 5, 6);
    QVERIFY(cut.endsWith("..."));
    QVERIFY(metrics.horizontalAdvance(cut) + 6 < extent + 6);
    // An empty text stays empty, even with no width at all.
    QCOMPARE(ShortenText(metrics, "", 0, 6), QString());

    // Without images the grid draws no rows at all: its rows area stays blank until they are set up.
    auto inked = [](QWidget* w) {
        // A widget counts as inked when any pixel of its grab differs from the palette's Base
        // colour.
        const QImage image = w->grab().toImage();
        const QRgb blank = w->palette().color(QPalette::Base).rgb();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != blank)
                    return true;
        return false;
    };
    // This grid has no image lists until the second check.
    CSuperGridCtrl bare;
    bare.InsertColumn(0, "c", LVCFMT_LEFT, 150);
    auto info = std::make_unique<CItemInfo>();
    info->SetItemText("WWWWWWWW");
    bare.AppendRootItem(std::move(info));
    bare.resize(200, 100);
    bare.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bare));
    QVERIFY(!inked(bare.viewport()));
    bare.SetupImageLists(WhiteStrip());
    QVERIFY(inked(bare.viewport()));
}

// A title wider than its column is drawn cut to the column with an ellipsis at its end: the same picture
// as the shortened title.
void SuperGridTest::headerTitleEndsInEllipsis()
{
    // Each title gets a fresh grid of the same size, so the two grabs differ only where the titles
    // are drawn.
    auto headerPicture = [](const QString& title) {
        TestGrid grid;
        grid.SetupImageLists(WhiteStrip());
        grid.InsertColumn(0, title, LVCFMT_LEFT, 70);
        grid.InsertColumn(1, "next", LVCFMT_LEFT, 70);
        grid.resize(200, 100);
        grid.show();
        QApplication::processEvents();
        return grid.header()->grab().toImage();
    };
    const QString title = "Measured antenna height";
    TestGrid probe;
    // The header style's margin on both sides is taken from the 70-pixel column, leaving the width
    // the title is shortened to.
    const int margin = probe.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, probe.header());
    const QString shortened =
        probe.header()->fontMetrics().elidedText(title, Qt::ElideRight, 70 - 2 * margin);
    QVERIFY(shortened.size() < title.size());
    QCOMPARE(headerPicture(title), headerPicture(shortened));
}

// QTEST_MAIN creates the application and runs the slots; the moc include is needed because the
// Q_OBJECT class is defined in this file.
QTEST_MAIN(SuperGridTest)
#include "SuperGridTest.moc"
