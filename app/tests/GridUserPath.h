// A grid driven as a person does: mouse clicks on cells and on the rows of an open drop-down list, keys
// and typed text sent where the keyboard focus is. A script is a list of steps separated by ';':
//   click C     click on the cell of the row in column C
//   pick TEXT   click on the row TEXT of the open drop-down list
//   key KEYS    press a key by its name, with modifiers: Down, Return, Esc, Ctrl+A
//   type TEXT   type TEXT
//   outside     click outside the open drop-down list (the list gets the click, as from the window system)
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeySequence>
#include <QTest>

#include "supergrid/SuperGridCtrl.h"

namespace gridpath {

// Where a key goes: the open list, else the open editor, else the grid.
inline QWidget* KeyTarget(SuperGrid::CSuperGridCtrl& grid)
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget* editor = grid.OpenEditor())
        return editor;
    return &grid;
}

// Runs the script on one row; false (with the step in *failed) when a step could not be done.
inline bool Run(SuperGrid::CSuperGridCtrl& grid, int row, const QString& script, QString* failed = nullptr)
{
    for (const QString& raw : script.split(';', Qt::SkipEmptyParts)) {
        const QString step = raw.trimmed();
        if (step.isEmpty())
            continue;
        const QString verb = step.section(' ', 0, 0);
        const QString arg = step.section(' ', 1);
        bool done = true;
        if (verb == "click") {
            const QRect cell = grid.visualRect(grid.model()->index(row, arg.toInt()));
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        } else if (verb == "pick") {
            auto* combo = dynamic_cast<QComboBox*>(grid.OpenEditor());
            const int index = combo ? combo->findText(arg, Qt::MatchExactly) : -1;
            done = index >= 0 && QApplication::activePopupWidget();
            if (done) {
                QAbstractItemView* list = combo->view();
                const QRect rect = list->visualRect(list->model()->index(index, 0));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            }
        } else if (verb == "outside") {
            QWidget* popup = QApplication::activePopupWidget();
            done = popup != nullptr;
            if (done)
                QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-5, -5));
        } else if (verb == "key") {
            const QKeySequence keys = QKeySequence::fromString(arg);
            done = keys.count() == 1;
            if (done)
                QTest::keyClick(KeyTarget(grid), keys[0].key(), keys[0].keyboardModifiers());
        } else if (verb == "type") {
            QTest::keyClicks(KeyTarget(grid), arg);
        } else {
            done = false;
        }
        if (!done) {
            if (failed)
                *failed = step;
            return false;
        }
        QApplication::processEvents();
    }
    // The last editor has reported and closed.
    return QTest::qWaitFor([&] { return !grid.OpenEditor() && !QApplication::activePopupWidget(); });
}

} // namespace gridpath
