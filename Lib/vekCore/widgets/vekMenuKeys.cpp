#include "widgets/vekMenuKeys.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>

#include <utility>

namespace {

bool gByKeyboard = false;

// Sees every key press and context-menu event of the program. A keyboard's context-menu event is
// delivered again by the filter itself, so that whoever opens a menu while it is handled knows it
// came from the keyboard.
class TvMenuKeys : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        auto *widget = qobject_cast<QWidget *>(aWatched);
        if (!widget)
            return false;
        if (aEvent->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(aEvent);
            if (key->key() != Qt::Key_F10 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ShiftModifier)
                return false;
            if (widget->isEnabled())
                deliver(*widget, key->modifiers());
            return true;
        }
        if (aEvent->type() == QEvent::ContextMenu && !gByKeyboard) {
            auto *menu = static_cast<QContextMenuEvent *>(aEvent);
            if (menu->reason() != QContextMenuEvent::Keyboard)
                return false;
            deliver(*widget, menu->modifiers());
            menu->accept();
            return true;
        }
        return false;
    }

private:
    // Sends a keyboard's context-menu event to aWidget, pointing where its text cursor or current
    // row is, as the Menu key's event points.
    static void deliver(QWidget &aWidget, Qt::KeyboardModifiers aModifiers)
    {
        if (auto *view = qobject_cast<QAbstractItemView *>(&aWidget); view && view->currentIndex().isValid())
            view->scrollTo(view->currentIndex());
        const QPoint pos = aWidget.inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent event(QContextMenuEvent::Keyboard, pos, aWidget.mapToGlobal(pos), aModifiers);
        QScopedValueRollback byKeyboard(gByKeyboard, true);
        QCoreApplication::sendEvent(&aWidget, &event);
    }
};

} // namespace

void vInstallMenuKeys()
{
    static bool installed = false;
    if (!qApp || std::exchange(installed, true))
        return;
    qApp->installEventFilter(new TvMenuKeys(qApp));
}

bool vContextMenuByKeyboard() { return gByKeyboard; }

void vPopupMenu(QMenu &aMenu, const QPoint &aGlobalPos)
{
    aMenu.popup(aGlobalPos);
    if (!gByKeyboard)
        return;
    for (QAction *action : aMenu.actions())
        if (!action->isSeparator() && action->isVisible() && action->isEnabled()) {
            aMenu.setActiveAction(action);
            break;
        }
}
