#include "AppFixture.h"
#include "XInput.h"

#include "frmBoreholePathDialogs.h"
#include "frmOptionsProgramFolders.h"
#include "frmTabBoreholePath.h"
#include "logformats/vekPathSurveys.h"
#include "vekMainCommands.h"
#include "widgets/frmInputQuery.h"
#include "widgets/vekTKEdit.h"

#include <QPushButton>
#include <QTableWidget>

namespace {

// The main window on the desktop and dialogs opened from it, answered with keys that go through
// the X server as a user types them: the window manager gives the dialog the keyboard, and the
// keys reach whatever has the focus there.
class DesktopDialogs : public AppTest
{
protected:
    DesktopDialogs()
    {
        fWindow.resize(1000, 700);
        xShowAndActivate(&fWindow);
    }

    // Plays the next dialog with aKeys once the window manager has given it the keyboard; the dialog
    // must close on them.
    void playWithKeys(const std::function<void(QDialog &)> &aKeys)
    {
        fUi->fOnExecDialog = [this, aKeys](QDialog &aDialog) {
            fOnExecDialogDepth++;
            if (fOnExecDialogDepth > 1) {
                fNested << aDialog.windowTitle();
                fOnExecDialogDepth--;
                return int(QDialog::Rejected);
            }
            xShowAndActivate(&aDialog);
            aKeys(aDialog);
            EXPECT_TRUE(xWaitFor([&] { return !aDialog.isVisible(); })) << "the keys closed the dialog";
            aDialog.hide();
            fOnExecDialogDepth--;
            return aDialog.result();
        };
    }

    int fOnExecDialogDepth = 0;
    // Dialogs that the played one opened (a colour chooser): none should open.
    QStringList fNested;
};

} // namespace

// Summary, right-click > Rename: the old name is selected, so typing replaces it, and each way a
// user confirms from the keyboard renames.
TEST_F(DesktopDialogs, renameTakesTheTypedNameOnEnterKeypadEnterAndTabToOK)
{
    add(QStringLiteral("A.jpg"));
    const QStringList confirm[] = {{QStringLiteral("Return")}, {QStringLiteral("KP_Enter")},
                                   {QStringLiteral("Tab"), QStringLiteral("Return")}};
    int n = 0;
    for (const QStringList &keys : confirm) {
        SCOPED_TRACE(keys.join(u'+').toStdString());
        const QString name = QStringLiteral("Tray %1.jpg").arg(++n);
        playWithKeys([&](QDialog &) {
            xType(name);
            xKeys(keys);
        });
        summary().RenameImageAtRow(0);
        EXPECT_EQ(images().Images()[0]->Name(), name);
    }
    // Escape leaves the name as it was.
    playWithKeys([&](QDialog &) {
        xType(QStringLiteral("Never.jpg"));
        xKeys({QStringLiteral("Escape")});
    });
    summary().RenameImageAtRow(0);
    EXPECT_EQ(images().Images()[0]->Name(), QStringLiteral("Tray 3.jpg"));
}

// Options > Program Folders: Tab goes through the rows as they read, each box and then its Browse,
// and Enter in a box presses OK, not Browse.
TEST_F(DesktopDialogs, programFoldersTabFollowsTheRowsAndEnterInABoxPressesOK)
{
    QStringList visited;
    playWithKeys([&](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_OptionsProgramFolders &>(aDialog);
        const QList<QWidget *> order{dialog.edtProjectsDir, dialog.btnBrowseProjects, dialog.edtBackupDir,
                                     dialog.btnBrowseBackup, dialog.btnOK,            dialog.btnCancel,
                                     dialog.edtProjectsDir};
        EXPECT_TRUE(xWaitFor([&] { return QApplication::focusWidget() == order[0]; })) << "the focus starts in the first box";
        for (int i = 1; i < order.size(); ++i) {
            xKeys({QStringLiteral("Tab")});
            EXPECT_TRUE(xWaitFor([&] { return QApplication::focusWidget() == order[i]; })) << "Tab number " << i;
        }
        xKeys({QStringLiteral("Tab"), QStringLiteral("Tab")});
        EXPECT_TRUE(xWaitFor([&] { return QApplication::focusWidget() == dialog.edtBackupDir; }));
        xKeys({QStringLiteral("Return")});
        visited << (dialog.Modified() ? QStringLiteral("OK") : QStringLiteral("not OK"));
    });
    fWindow.Commands().OptionsProgramFolders();
    EXPECT_EQ(visited, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(fNested.isEmpty()) << "no folder chooser opened";
}

// Edit survey properties: Enter in Survey Name confirms the new name; the colour chooser opens
// only from its Change button.
TEST_F(DesktopDialogs, enterInTheSurveyNameConfirmsAndOpensNoColourChooser)
{
    TvPathSurvey *survey = project().PathSurveyContainer().MakeNewPathSurvey(QStringLiteral("Gyro"), -60, 45);
    QTableWidget &list = *fWindow.BoreholePathPage()->ListView;
    list.selectionModel()->select(list.model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    playWithKeys([&](QDialog &) {
        xType(QStringLiteral("Gyro 2"));
        xKeys({QStringLiteral("Return")});
    });
    fWindow.BoreholePathPage()->EditSurveyProperties();
    EXPECT_EQ(survey->Name(), QStringLiteral("Gyro 2"));
    EXPECT_TRUE(fNested.isEmpty()) << fNested.join(u',').toStdString();
}
