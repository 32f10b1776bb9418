#pragma once

class QMenu;
class QPoint;

// Context menus from the keyboard. Shift+F10 and the Menu key open the menu of what has the focus
// (the current row of a list or a grid, the selected item on a picture) at that row or item, with
// its first entry highlighted, so that Enter runs it and the arrow keys move through the others.

// Makes Shift+F10 do what the Menu key does: a context-menu event from the keyboard on the widget
// with the focus. A list or grid first scrolls its current row into view, and the event points at
// that row. Installed once for the whole program, on the first call.
void vInstallMenuKeys();

// Whether the context-menu event being handled now came from the keyboard (Shift+F10, the Menu key).
bool vContextMenuByKeyboard();

// Opens aMenu at aGlobalPos; a menu opened from the keyboard starts with its first entry that can
// be chosen highlighted.
void vPopupMenu(QMenu &aMenu, const QPoint &aGlobalPos);
