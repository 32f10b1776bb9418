#pragma once

#include <QKeySequence>

#include <initializer_list>

class QAction;
class QToolBar;

// A command of a tool bar and the key that runs it; an empty key where the desktop has no
// convention for the command (it is then reached by Tab alone).
struct RvCommandKey
{
    QAction *fAction = nullptr;
    QKeySequence fKey;
};

// Every tool bar of a page or window meets the keyboard the same way:
// - its buttons join the Tab order, in their order on the bar (list the bar in vSetTabOrder where it
//   stands among the page's controls), and Space or Enter presses the one with the focus; a click
//   on one leaves the focus where it was;
// - each command given a key runs by it wherever the focus is in the window, but only while the bar
//   is shown: a page in the back takes no keys, so two pages may give one key to their own commands;
// - a key without Ctrl or Alt (Delete, Insert) is left to a grid cell being edited, whose text it
//   edits, and runs the command only once the cell is closed;
// - the command's tooltip names its key ("Next (Alt+Right)"), as a menu entry shows it.
void vMakeCommandBar(QToolBar *aBar, std::initializer_list<RvCommandKey> aKeys = {});
