#include "widgets/vekCommandKeys.h"

#include "widgets/vekDialogKeys.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QSet>
#include <QToolBar>

namespace {

// The plain keys (no Ctrl, no Alt) of the tool bars' commands: while a grid cell's editor has the
// focus they are the editor's, as Delete in a cell deletes a letter, not the row.
class TvEditorKeepsPlainKeys : public QObject
{
public:
    using QObject::QObject;

    static TvEditorKeepsPlainKeys &Instance()
    {
        static TvEditorKeepsPlainKeys *instance = [] {
            auto *filter = new TvEditorKeepsPlainKeys(qApp);
            qApp->installEventFilter(filter);
            return filter;
        }();
        return *instance;
    }

    void Add(QKeyCombination aKey) { fKeys.insert(aKey.toCombined()); }

    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        if (aEvent->type() != QEvent::ShortcutOverride || fKeys.isEmpty())
            return false;
        auto *key = static_cast<QKeyEvent *>(aEvent);
        const QKeyCombination typed(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
        if (fKeys.contains(typed.toCombined()) && inCellEditor(qobject_cast<QWidget *>(aWatched)))
            key->accept(); // the key goes to the editor as a key press, not to the command
        return false;
    }

private:
    // Whether aWidget lies in an editor an item view opened over one of its cells: a child of the
    // view's viewport (the viewport itself is the closed grid).
    static bool inCellEditor(const QWidget *aWidget)
    {
        for (const QWidget *w = aWidget; w && !w->isWindow(); w = w->parentWidget()) {
            const QWidget *parent = w->parentWidget();
            const auto *view = parent ? qobject_cast<const QAbstractItemView *>(parent->parentWidget()) : nullptr;
            if (view && view->viewport() == parent)
                return true;
        }
        return false;
    }

    QSet<int> fKeys;
};

bool vIsPlainKey(QKeyCombination aKey)
{
    const Qt::KeyboardModifiers modifiers = aKey.keyboardModifiers();
    const bool functionKey = aKey.key() >= Qt::Key_F1 && aKey.key() <= Qt::Key_F35;
    return !functionKey && !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

void vMakeCommandBar(QToolBar *aBar, std::initializer_list<RvCommandKey> aKeys)
{
    vMakeToolBarReachable(aBar);
    // Tab reaches the buttons, but a click leaves the focus where it was: in the list, the grid or
    // the box the command works on (a value typed in a box is taken by the command, not lost).
    for (QAction *action : aBar->actions())
        if (QWidget *button = aBar->widgetForAction(action); button && !action->isSeparator())
            button->setFocusPolicy(Qt::TabFocus);
    for (const RvCommandKey &command : aKeys) {
        if (!command.fAction || command.fKey.isEmpty())
            continue;
        QAction &action = *command.fAction;
        action.setShortcut(command.fKey);
        // Qt matches a window's shortcut only while a widget of the action is shown: the bar's page
        // must be in front.
        action.setShortcutContext(Qt::WindowShortcut);
        if (vIsPlainKey(command.fKey[0]))
            TvEditorKeepsPlainKeys::Instance().Add(command.fKey[0]);
        QString tip = action.toolTip();
        if (tip.endsWith(QLatin1Char('.')))
            tip.chop(1);
        action.setToolTip(QStringLiteral("%1 (%2)").arg(tip, command.fKey.toString(QKeySequence::NativeText)));
    }
}
