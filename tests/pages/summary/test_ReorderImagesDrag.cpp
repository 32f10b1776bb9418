#include "frmTSReorderImages.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The reorder list takes drops only from its own drag: rows dropped on it from anywhere else (another
// list, a file manager) are refused and the order stays. A drag started inside the list cannot be
// carried to its drop on the headless platform, so the move a drop makes is checked through the
// step the drop calls (the table of the reorder dialog's tests).
TEST(ReorderDialogDrag, aDropFromOutsideTheListIsRefused)
{
    Tfrm_TSReorderImages dialog;
    for (int i = 0; i < 4; ++i)
        dialog.lvImages->addItem(QString::number(i));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.lvImages->item(3)->setSelected(true);
    QListWidget elsewhere;
    elsewhere.addItem(QStringLiteral("x"));
    std::unique_ptr<QMimeData> mime(elsewhere.model()->mimeData({elsewhere.model()->index(0, 0)}));
    QDropEvent drop(QPointF(dialog.lvImages->visualItemRect(dialog.lvImages->item(0)).center()), Qt::MoveAction,
                    mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(dialog.lvImages->viewport(), &drop);
    EXPECT_FALSE(drop.isAccepted());
    QString order;
    for (int i = 0; i < dialog.lvImages->count(); ++i)
        order += dialog.lvImages->item(i)->text();
    EXPECT_EQ(order, QStringLiteral("0123"));
}

// The keyboard moves the chosen images as the mouse does: Ctrl+Up and Ctrl+Down from the list, and
// Move Up and Move Down are Tab stops that Enter or Space presses (Enter there never presses OK).
TEST(ReorderDialogKeys, ctrlUpAndCtrlDownAndTheMoveButtonsMoveTheChosenImages)
{
    Tfrm_TSReorderImages dialog;
    for (int i = 0; i < 4; ++i)
        dialog.lvImages->addItem(QString::number(i));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(QApplication::focusWidget(), dialog.lvImages) << "the focus starts in the list";
    dialog.lvImages->setCurrentRow(2);
    EXPECT_TRUE(dialog.actnMoveImagesUp->toolTip().contains(QStringLiteral("Ctrl+Up")));
    EXPECT_TRUE(dialog.actnMoveImagesDown->toolTip().contains(QStringLiteral("Ctrl+Down")));

    const auto order = [&] {
        QString text;
        for (int i = 0; i < dialog.lvImages->count(); ++i)
            text += dialog.lvImages->item(i)->text();
        return text;
    };
    const auto press = [](Qt::Key aKey, Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), aKey, aModifiers);
    };
    const struct
    {
        std::function<void()> keys;
        const char *order;
        const char *focus; // the focused control's text, or "list"
    } steps[] = {
        {[&] { press(Qt::Key_Up, Qt::ControlModifier); }, "0213", "list"},
        {[&] { press(Qt::Key_Up, Qt::ControlModifier); }, "2013", "list"},
        {[&] { press(Qt::Key_Up, Qt::ControlModifier); }, "2013", "list"}, // at the top it stays
        {[&] { press(Qt::Key_Down, Qt::ControlModifier); }, "0213", "list"},
        {[&] { press(Qt::Key_Backtab, Qt::ShiftModifier); }, "0213", "Move Down"},
        {[&] { press(Qt::Key_Return); }, "0123", "Move Down"},
        {[&] { press(Qt::Key_Backtab, Qt::ShiftModifier); }, "0123", "Move Up"},
        {[&] { press(Qt::Key_Space); }, "0213", "Move Up"},
        {[&] { press(Qt::Key_Tab); press(Qt::Key_Tab); }, "0213", "list"},
    };
    for (const auto &step : steps) {
        step.keys();
        EXPECT_EQ(order(), QString::fromUtf8(step.order));
        QWidget *focus = QApplication::focusWidget();
        const auto *button = qobject_cast<QAbstractButton *>(focus);
        EXPECT_EQ(focus == dialog.lvImages ? QStringLiteral("list") : button ? button->text() : QStringLiteral("?"),
                  QString::fromUtf8(step.focus));
        ASSERT_TRUE(dialog.isVisible()) << "no key pressed OK or Cancel";
    }
    EXPECT_EQ(dialog.lvImages->selectedItems().size(), 1);
    EXPECT_EQ(dialog.lvImages->selectedItems().value(0)->text(), QStringLiteral("2")) << "the moved image stays chosen";
}
