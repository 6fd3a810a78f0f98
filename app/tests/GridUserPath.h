// A grid driven as a person does: mouse clicks on cells and on the rows of an open drop-down list, handed
// to the windows as the window system hands them, keys and typed text sent where the keyboard focus is. A
// script is a list of steps separated by ';':
//   click C     click on the cell of the row in column C
//   pick TEXT   click on the row TEXT of the open drop-down list
//   key KEYS    press a key by its name, with modifiers: Down, Return, Esc, Ctrl+A
//   type TEXT   type TEXT
//   outside     click on the row's first cell while a drop-down list is open
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QTest>

#include "supergrid/SuperGridCtrl.h"

namespace gridpath {

// Types text into a widget: keys for ASCII characters, and for the others (such as Chinese, or ü composed)
// what an input method hands over when the user commits a character.
inline void TypeText(QWidget* target, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(target, c.toLatin1());
            continue;
        }
        QInputMethodEvent committed;
        committed.setCommitString(QString(c));
        QApplication::sendEvent(target, &committed);
    }
}

// Where a key goes: the open list, else the open editor, else the grid.
inline QWidget* KeyTarget(SuperGrid::CSuperGridCtrl& grid)
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget* editor = grid.OpenEditor())
        return editor;
    return &grid;
}

// A click handed to the widget's window as the window system hands it: an open list sees it first.
inline void ClickThroughWindow(QWidget* widget, const QPoint& point)
{
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, point));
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
            ClickThroughWindow(grid.viewport(), cell.center());
        } else if (verb == "pick") {
            auto* combo = dynamic_cast<QComboBox*>(grid.OpenEditor());
            const int index = combo ? combo->findText(arg, Qt::MatchExactly) : -1;
            done = index >= 0 && QApplication::activePopupWidget();
            if (done) {
                QAbstractItemView* list = combo->view();
                const QRect rect = list->visualRect(list->model()->index(index, 0));
                ClickThroughWindow(list->viewport(), rect.center());
            }
        } else if (verb == "outside") {
            done = QApplication::activePopupWidget() != nullptr;
            if (done)
                ClickThroughWindow(grid.viewport(), grid.visualRect(grid.model()->index(row, 0)).center());
        } else if (verb == "key") {
            const QKeySequence keys = QKeySequence::fromString(arg);
            done = keys.count() == 1;
            if (done)
                QTest::keyClick(KeyTarget(grid), keys[0].key(), keys[0].keyboardModifiers());
        } else if (verb == "type") {
            TypeText(KeyTarget(grid), arg);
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
