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
