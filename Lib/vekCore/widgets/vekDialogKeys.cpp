#include "widgets/vekDialogKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>

#include <vector>

namespace {

// A text field that takes no typing: what Browse chose, or what the other fields make.
bool vOnlyShows(const QWidget *aControl)
{
    const auto *field = qobject_cast<const QLineEdit *>(aControl);
    return field && field->isReadOnly();
}

bool vTakesFocus(const QWidget *aControl)
{
    return aControl && aControl->isEnabled() && !aControl->isHidden() &&
           (aControl->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !vOnlyShows(aControl);
}

// Puts the focus into the dialog's first control each time the dialog is shown. A control that is
// disabled or hidden when the dialog appears is passed by for the next one.
class TvFirstFocus : public QObject
{
public:
    TvFirstFocus(QDialog *aDialog, std::initializer_list<QWidget *> aControls) : QObject(aDialog)
    {
        for (QWidget *control : aControls)
            fControls.emplace_back(control);
        aDialog->installEventFilter(this);
    }

    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        if (aEvent->type() == QEvent::Show && aWatched == parent())
            for (const QPointer<QWidget> &control : fControls)
                if (vTakesFocus(control)) {
                    control->setFocus(Qt::TabFocusReason);
                    if (auto *field = qobject_cast<QLineEdit *>(control.data()))
                        field->selectAll();
                    break;
                }
        return false;
    }

private:
    std::vector<QPointer<QWidget>> fControls;
};

// Enter on a tool button with the focus presses it, as on a push button; the dialog's default
// button is not pressed instead.
class TvToolButtonKeys : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *aWatched, QEvent *aEvent) override
    {
        if (aEvent->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(aEvent);
        auto *button = qobject_cast<QAbstractButton *>(aWatched);
        if (!button || (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (button->isEnabled())
            button->click();
        return true;
    }
};

} // namespace

void vSetTabOrder(std::initializer_list<QWidget *> aControls)
{
    // A tool bar takes no focus itself: chained as one control, its buttons kept their place at the
    // end of the order and Tab reached them only after Cancel. They are chained one by one instead.
    std::vector<QWidget *> chain;
    for (QWidget *control : aControls) {
        if (!control)
            continue;
        if (auto *bar = qobject_cast<QToolBar *>(control)) {
            for (QAction *action : bar->actions())
                if (QWidget *button = bar->widgetForAction(action); button && !action->isSeparator())
                    chain.push_back(button);
            continue;
        }
        chain.push_back(control);
    }
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void vSetDialogKeys(QDialog *aDialog, QPushButton *aConfirm, std::initializer_list<QWidget *> aTabOrder)
{
    // Qt makes the first auto-default button in the Tab order the default when no button is: in a
    // dialog whose Browse comes before OK, Enter in a field opened the chooser. Every button stays
    // auto-default, so that the one with the focus is the one Enter presses; the confirming button
    // is the default whenever no other button has the focus.
    for (QPushButton *button : aDialog->findChildren<QPushButton *>()) {
        if (button->window() != aDialog)
            continue;
        button->setAutoDefault(true);
        if (button != aConfirm)
            button->setDefault(false);
    }
    if (aConfirm)
        aConfirm->setDefault(true);
    vSetTabOrder(aTabOrder);
    new TvFirstFocus(aDialog, aTabOrder);
}

void vMakeToolBarReachable(QToolBar *aToolBar)
{
    auto *keys = new TvToolButtonKeys(aToolBar);
    for (QAction *action : aToolBar->actions()) {
        QWidget *button = aToolBar->widgetForAction(action);
        if (!button || action->isSeparator())
            continue;
        button->setFocusPolicy(Qt::StrongFocus);
        button->installEventFilter(keys);
    }
}
