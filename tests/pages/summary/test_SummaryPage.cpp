/*
 * Tests the Summary page of the main window: which image commands are enabled, the columns and
 * widths of the image list, adding photographs with their progress window and questions, and
 * renaming, duplicating, deleting and opening images. It also tests the parameter, reorder and
 * rectification dialogs the page opens. No dialog waits for a person. fUi's fOnExecDialog receives
 * each modal dialog, acts on it and returns its result code. Message answers are scripted in the
 * order questions come, and every question's text is recorded in fMessages. Several tests read
 * rows back from the project database, or load a second container from it, to show that a change
 * was stored at once and not only at the next whole save.
 */
#include "AppFixture.h"
#include "frmTSEditParameters.h"
#include "frmTSProgressAddImages.h"
#include "frmTSReorderImages.h"
#include "frmTSUndistortImages.h"
#include "frmTabDataInput.h"
#include "widgets/frmInputQuery.h"
#include "widgets/vekTKEdit.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStandardPaths>

namespace {

// Plays the user's part in the one-line input query: types aText and presses OK (or Cancel).
std::function<int(QDialog &)> answerQuery(const QString &aText, bool aOK = true)
{
    // aText and aOK are captured by value because the lambda runs later, when the page executes
    // the dialog. The return values 1 and 0 are the accepted and rejected codes the page receives.
    return [aText, aOK](QDialog &aDialog) {
        auto &query = dynamic_cast<Tfrm_InputQuery &>(aDialog);
        // Clicking the dialog's own button runs its OK or Cancel handling rather than bypassing
        // it.
        query.edtValue->setText(aText);
        (aOK ? query.btnOK : query.btnCancel)->click();
        return aOK ? 1 : 0;
    };
}

using SummaryPage = AppTest;

TEST_F(SummaryPage, eachCommandIsEnabledByTheProjectTheImagesAndTheSelection)
{
    // One expected state of all seven image commands, named for the trace.
    struct State {
        const char *name;
        bool add, selectAll, parameters, duplicate, reorder, remove, undistort;
    };
    const auto check = [&](const State &aState) {
        // Action states are refreshed on request, so every check refreshes them before reading.
        summary().UpdateActions();
        SCOPED_TRACE(aState.name);
        EXPECT_EQ(summary().actnImagesAdd->isEnabled(), aState.add);
        EXPECT_EQ(summary().actnImagesSelectAll->isEnabled(), aState.selectAll);
        EXPECT_EQ(summary().actnImagesEditParameters->isEnabled(), aState.parameters);
        EXPECT_EQ(summary().actnImagesDuplicate->isEnabled(), aState.duplicate);
        EXPECT_EQ(summary().actnImagesReorder->isEnabled(), aState.reorder);
        EXPECT_EQ(summary().actnImagesDelete->isEnabled(), aState.remove);
        EXPECT_EQ(summary().actnImagesUndistort->isEnabled(), aState.undistort);
    };
    // With a project and no images, only Add, Reorder and Undistort are enabled.
    check({"open project, no images", true, false, false, false, true, false, true});
    add(QStringLiteral("A.jpg"));
    add(QStringLiteral("B.jpg"));
    check({"images, none selected", true, true, false, false, true, false, true});
    selectRows({1});
    check({"one row selected", true, true, true, true, true, true, true});
    summary().actnImagesSelectAll->trigger();
    // Once every row is selected, Select All has nothing left to do and turns itself off.
    check({"every row selected", true, false, true, true, true, true, true});
    fModel.ProjectContainer().CloseProject();
    check({"no project", false, false, false, false, false, false, false});
    // Closing the project also empties the list.
    EXPECT_EQ(summary().ListView1->model()->rowCount(), 0);
}

TEST_F(SummaryPage, theListShowsEachImagesPreparationInItsEightColumns)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    add(QStringLiteral("B.jpg"));
    a->setFrameDim(frame(0));
    a->Geometry()->setCoreDiamM(0.0635);
    a->Geometry()->setCoreOffsetM(0.0125);
    a->Geometry()->setCalibrationMode(TvImage::cmCalculateObserverPosition);
    a->CoreTrayDividers()->setChannelCount(4);
    writeFile(a->getUndistortedImageFileName(), "a rectified picture");
    // A rectified file and a scale together make the image count as undistorted in the last
    // column.
    a->Geometry()->setPixPerMetre(1000.0); // and the scale it gave

    QAbstractItemModel &list = *summary().ListView1->model();
    QStringList headers;
    for (int c = 0; c < list.columnCount(); ++c)
        headers << list.headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headers, (QStringList{"Image No.", "Image name", "Frame", "Channels", "Diam", "Offset", "Calibration",
                                    "Undistorted?"}));
    // The list follows the geometry and the dividers as they change, not only the image.
    const auto row = [&](int aRow) {
        QStringList texts;
        for (int c = 0; c < list.columnCount(); ++c)
            texts << list.index(aRow, c).data().toString();
        return texts;
    };
    // A diameter of 0.0635 m shows as 63.5 and an offset of 0.0125 m as 13 in whole millimetres.
    // The frame shows its name and three sizes, the channel count shows 4, and the mode that
    // calculates the observer position shows "Frame".
    EXPECT_EQ(row(0), (QStringList{"1", "A.jpg", "Tray [1000 mm, 500 mm, 100 mm]", "4", "63.5", "13", "Frame", "Yes"}));
    // B was never prepared: no frame, one channel, empty diameter and offset, and "No frame" as
    // its mode.
    EXPECT_EQ(row(1), (QStringList{"2", "B.jpg", "", "1", "", "", "No frame", "No"}));
    // Starting widths of the name and frame columns, checked before any text could widen them.
    EXPECT_EQ(summary().ListView1->horizontalHeader()->sectionSize(TvImageListModel::colName), 400);
    EXPECT_EQ(summary().ListView1->horizontalHeader()->sectionSize(TvImageListModel::colFrame), 250);
}

// On a wide window the columns take what their texts need: a frame with its three sizes is shown
// whole, the name keeps at least its width, and "Undistorted?" is no wider than its caption, however
// much room the window leaves; a column the user dragged keeps its width when the list changes.
TEST_F(SummaryPage, columnsAreAsWideAsTheirTextsAndKeepTheWidthTheUserGives)
{
    // The frame's name is long enough that its text exceeds the frame column's starting width,
    // which the assertion below confirms.
    TvFrameDim *longFrame = project().LogFormat().FrameDimContainer().AddFrame(
        QStringLiteral("HQ3 triple tube five channel core tray"), 1.5, 0.45, 0.05);
    TvImage *a = add(QStringLiteral("A.jpg"));
    add(QStringLiteral("B.jpg"));
    showWindow(0);
    // A window far wider than the columns need, so any column that stretched to fill it would show
    // up.
    fWindow.resize(1900, 900);
    QApplication::processEvents();

    QTableView &view = *summary().ListView1;
    const QAbstractItemView &items = view;
    QHeaderView &header = *view.horizontalHeader();
    const auto textWidth = [&](const QString &aText) { return view.fontMetrics().horizontalAdvance(aText); };
    EXPECT_EQ(header.sectionSize(TvImageListModel::colName), Tfrm_TabSummary::cNameColumnWidth);
    EXPECT_EQ(header.sectionSize(TvImageListModel::colFrame), Tfrm_TabSummary::cFrameColumnWidth);

    a->setFrameDim(longFrame);
    QApplication::processEvents();
    const QString frameText = view.model()->index(0, TvImageListModel::colFrame).data().toString();
    EXPECT_EQ(frameText, QStringLiteral("HQ3 triple tube five channel core tray [1500 mm, 450 mm, 50 mm]"));
    ASSERT_GT(textWidth(frameText), Tfrm_TabSummary::cFrameColumnWidth) << "the frame's text must not fit at first";
    // The frame column widened past the text's width and at least to the view's size hint for it.
    EXPECT_GT(header.sectionSize(TvImageListModel::colFrame), textWidth(frameText));
    EXPECT_GE(header.sectionSize(TvImageListModel::colFrame), items.sizeHintForColumn(TvImageListModel::colFrame));

    // The last column is as wide as its caption or its texts, whichever needs more, and the columns
    // together leave the rest of the wide list empty.
    const int lastWidth = header.sectionSize(TvImageListModel::colUndistorted);
    // The last column is not stretched. It is no wider than the larger of its caption hint and its
    // content hint.
    EXPECT_LE(lastWidth, std::max(header.sectionSizeHint(TvImageListModel::colUndistorted),
                                  items.sizeHintForColumn(TvImageListModel::colUndistorted)));
    EXPECT_GE(lastWidth, textWidth(QStringLiteral("Undistorted?")));
    // The total width of all sections stays below the viewport's width, so no column took up the
    // spare room.
    EXPECT_LT(header.length(), view.viewport()->width());

    // Dragged narrower by the user, the frame column stays so when the list changes; so does a name
    // column dragged wider.
    header.resizeSection(TvImageListModel::colFrame, 180);
    header.resizeSection(TvImageListModel::colName, 520);
    a->Geometry()->setCoreDiamM(0.0476);
    // A geometry change and a new row each update the list. Neither may resize a column the user
    // set.
    add(QStringLiteral("C.jpg"));
    QApplication::processEvents();
    EXPECT_EQ(header.sectionSize(TvImageListModel::colFrame), 180);
    EXPECT_EQ(header.sectionSize(TvImageListModel::colName), 520);
}

TEST_F(SummaryPage, updatingTheListKeepsTheSelectionWithoutAReset)
{
    add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImage *c = add(QStringLiteral("C.jpg"));
    selectRows({1});
    // Every update below must reach the view as row inserts, removals and changes. A model reset
    // would drop the selection of B.
    QSignalSpy resets(summary().ListView1->model(), &QAbstractItemModel::modelReset);

    // Trace: after the add, A B C D. After the rename, A B C2 D. After the sort, C2 D A B.
    // Removing Images()[1] takes out D, which leaves C2 A B, with B now in row 2 and still the
    // only selected image.
    add(QStringLiteral("D.jpg"));
    images().RenameImage(c, QStringLiteral("C2.jpg"));
    images().SortImagesUsingList({c, images().Images()[3], images().Images()[0], b});
    images().RemoveImage(images().Images()[1], true);

    EXPECT_EQ(listedNames(), (QStringList{"C2.jpg", "A.jpg", "B.jpg"}));
    EXPECT_EQ(summary().ListView().SelectedImages(), std::vector<TvImage *>{b});
    // The number column was renumbered in place, so B, in row 2, now shows 3.
    EXPECT_EQ(summary().ListView1->model()->index(2, 0).data().toString(), QStringLiteral("3"));
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(SummaryPage, addingCountsTheFilesAndReportsEveryPhotographNotAdded)
{
    // IMG_0001.JPG is added first, so picking it again below is a repeat.
    add(QStringLiteral("IMG_0001.JPG"));
    // A photograph left in the Raw folder that no image owns, and one that is no JPEG at all.
    writeFile(images().ProjectPath() + QStringLiteral("/Raw/Tray 9.jpg"), "an orphaned photograph");
    const QString broken = fDir.File(QStringLiteral("Camera/Broken.jpg"));
    writeFile(broken, "not a photograph");
    // Five picks. One repeat, one that collides with the orphan in Raw, one that is not a JPEG,
    // and two new photographs, Tray 8.jpg and Tray 10.JPEG.
    fUi->fFilesToOpen = {photo(QStringLiteral("IMG_0001.JPG")), photo(QStringLiteral("Tray 8.jpg")),
                         photo(QStringLiteral("Tray 9.jpg")), broken, photo(QStringLiteral("Tray 10.JPEG"))};

    // The question about the orphan comes while the progress window shows its count.
    struct CountingUi : ScriptedUi {
        QStringList fCountsWhenAsked;
        QMessageBox::StandardButton MessageBox(QWidget *aParent, QMessageBox::Icon aIcon, const QString &aTitle,
                                               const QString &aText, QMessageBox::StandardButtons aButtons,
                                               QMessageBox::StandardButton aDefault) override
        {
            // frm_TSProgressAddImages is read at the moment each message is asked, so the record
            // shows whether the window was open then.
            fCountsWhenAsked << (frm_TSProgressAddImages ? frm_TSProgressAddImages->lblImageNumber->text() : QString());
            return ScriptedUi::MessageBox(aParent, aIcon, aTitle, aText, aButtons, aDefault);
        }
    };
    auto counting = std::make_unique<CountingUi>();
    CountingUi &ui = *counting;
    // The file list is copied over because the fixture's UI is about to be swapped out.
    ui.fFilesToOpen = fUi->fFilesToOpen;
    // One answer: No to overwriting the orphan. The report that follows needs no answer.
    ui.fMessageAnswers = {QMessageBox::No};
    // vSetUiServices installs the new UI and returns the previous one, which is put back
    // afterwards.
    auto previous = vSetUiServices(std::move(counting));
    summary().actnImagesAdd->trigger();
    // The results are copied before the old UI is restored. Restoring returns the counting UI,
    // which then goes out of scope, so ui no longer refers to a live object.
    const QStringList messages = ui.fMessages;
    const QStringList counts = ui.fCountsWhenAsked;
    vSetUiServices(std::move(previous));

    EXPECT_EQ(listedNames(), (QStringList{"IMG_0001.JPG", "Tray 8.jpg", "Tray 10.JPEG"}));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Tray 9.jpg")));
    EXPECT_TRUE(messages[0].contains(QStringLiteral("Overwrite it?")));
    // The orphan's question came with "2 of 5" showing. The report came after the progress window
    // had closed, so nothing was showing.
    EXPECT_EQ(counts, (QStringList{"2 of 5", ""}));
    const QString report = messages[1];
    // The three photographs not added are the repeat, the declined orphan and the file that is not
    // a photograph.
    EXPECT_TRUE(report.startsWith(QStringLiteral("3 of 5 photographs were not added"))) << report.toStdString();
    for (const char *name : {"IMG_0001.JPG", "Tray 9.jpg", "Broken.jpg"})
        EXPECT_TRUE(report.contains(QString::fromLatin1(name))) << name;
    // Declining the question left the orphan's bytes untouched.
    EXPECT_EQ(readFile(images().ProjectPath() + QStringLiteral("/Raw/Tray 9.jpg")), "an orphaned photograph");
    EXPECT_EQ(frm_TSProgressAddImages, nullptr);

    // Reopened, the project holds what was added: adding saves it whole.
    const QString file = project().getFileName();
    fModel.ProjectContainer().CloseProject();
    fModel.ProjectContainer().OpenProject(file);
    EXPECT_EQ(listedNames(), (QStringList{"IMG_0001.JPG", "Tray 8.jpg", "Tray 10.JPEG"}));
}

TEST_F(SummaryPage, aPhotographPickedFromTheRawFolderItselfIsAddedWithoutAsking)
{
    // A copy of Tray 9.jpg placed in Raw, where no image owns it, before it is picked.
    const QString orphan = images().ProjectPath() + QStringLiteral("/Raw/Tray 9.jpg");
    QDir().mkpath(QFileInfo(orphan).absolutePath());
    QFile::copy(photo(QStringLiteral("Tray 9.jpg")), orphan);
    const QByteArray content = readFile(orphan);
    fUi->fFilesToOpen = {orphan};
    summary().actnImagesAdd->trigger();
    EXPECT_EQ(listedNames(), QStringList{QStringLiteral("Tray 9.jpg")});
    // Picking the orphan from its own place asks nothing, so no message is recorded.
    EXPECT_EQ(fUi->fMessages, QStringList());
    // The file in Raw is still the one that was picked, byte for byte.
    EXPECT_EQ(readFile(orphan), content);
}

// Add starts in the folder the last photographs came from, and at first in the user's pictures
// (or home): never where another chooser, such as Import Log Formats, last looked.
TEST_F(SummaryPage, addStartsInTheLastPhotographFolderAndAtFirstInThePictures)
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The first start folder is the user's pictures folder when it exists, otherwise home.
    const QString first = QFileInfo(pictures).isDir() ? pictures : QDir::homePath();
    // An empty pick behaves as a cancel, while the chooser's title and start folder are still
    // recorded.
    fUi->fFilesToOpen = {};
    summary().actnImagesAdd->trigger();
    EXPECT_EQ(fUi->fOpenTitle, QStringLiteral("Add Images"));
    EXPECT_EQ(fUi->fOpenStartFolder, first);
    EXPECT_FALSE(first.isEmpty());

    fUi->fFilesToOpen = {photo(QStringLiteral("Tray 1.jpg"))};
    summary().actnImagesAdd->trigger();
    ASSERT_EQ(listedNames(), QStringList{QStringLiteral("Tray 1.jpg")});
    fUi->fFilesToOpen = {};
    summary().actnImagesAdd->trigger();
    // After one add, the chooser starts in the folder the added photograph came from.
    EXPECT_EQ(fUi->fOpenStartFolder, fDir.File(QStringLiteral("Camera")));

    // A folder that has gone since is no place to start.
    QDir(fDir.File(QStringLiteral("Camera"))).removeRecursively();
    summary().actnImagesAdd->trigger();
    // Once that folder is removed, the chooser falls back to the first start folder.
    EXPECT_EQ(fUi->fOpenStartFolder, first);
}

TEST_F(SummaryPage, theProgressWindowCountsToTheLastFileAndBlocksOtherInput)
{
    Tfrm_TSProgressAddImages progress(&fWindow);
    // Before any increment the count reads "0 of 3".
    progress.setCount(3);
    EXPECT_EQ(progress.lblImageNumber->text(), QStringLiteral("0 of 3"));
    progress.setFileName(QStringLiteral("/camera/roll 2/Tray 8.jpg"));
    // Only the file's own name is shown, without its folder.
    EXPECT_EQ(progress.lblFileName->text(), QStringLiteral("Tray 8.jpg"));
    for (int i = 0; i < 3; ++i)
        progress.Increment();
    EXPECT_EQ(progress.lblImageNumber->text(), QStringLiteral("3 of 3"));
    EXPECT_EQ(progress.ProgressBar->value(), 3);
    EXPECT_EQ(progress.ProgressBar->maximum(), 3);
    // Application modal, so no other window takes input while images are added.
    EXPECT_EQ(progress.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(progress.windowTitle(), QStringLiteral("Adding Images:"));
}

TEST_F(SummaryPage, theChooserOffersJPEGFilesWhateverTheCaseOfTheirExtension)
{
    // Records the filter passed to the file chooser and returns no files, so nothing is added.
    struct FilterUi : ScriptedUi {
        QString fFilter;
        QStringList ChooseFilesToOpen(QWidget *, const QString &, const QString &, const QString &aFilter) override
        {
            fFilter = aFilter;
            return {};
        }
    };
    auto ui = std::make_unique<FilterUi>();
    FilterUi &recorded = *ui;
    auto previous = vSetUiServices(std::move(ui));
    summary().actnImagesAdd->trigger();
    vSetUiServices(std::move(previous));
    // The filter must hold each of the four masks, upper and lower case for both extensions.
    for (const char *mask : {"*.jpg", "*.JPG", "*.jpeg", "*.JPEG"})
        EXPECT_TRUE(recorded.fFilter.contains(QString::fromLatin1(mask))) << mask;
    EXPECT_EQ(images().Count(), 0);
}

TEST_F(SummaryPage, renameChecksTheNameRenamesTheFilesAndStoresTheRowAtOnce)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    add(QStringLiteral("B.jpg"));
    fUi->fOnExecDialog = answerQuery(QStringLiteral("Tray 1.jpg"));
    // The scripted query answers "Tray 1.jpg" for row 0.
    summary().RenameImageAtRow(0);
    EXPECT_EQ(a->Name(), QStringLiteral("Tray 1.jpg"));
    EXPECT_EQ(listedNames(), (QStringList{"Tray 1.jpg", "B.jpg"}));
    // The photograph in the Raw folder was renamed along with the image.
    EXPECT_TRUE(QFile::exists(images().ProjectPath() + QStringLiteral("/Raw/Tray 1.jpg")));
    // Stored without a whole save: a second reader of the file sees the new name.
    EXPECT_EQ(vReadRow(*project().Database(), TvImage::RowTable(), a->IDGUID()).fData, a->SaveToBytes());

    // Three names are refused: an empty name, one with a folder in it, and the name of the other
    // image. Each leaves A's name unchanged and shows exactly one message.
    for (const char *refused : {"", "Roll 2/Tray 1.jpg", "B.jpg"}) {
        fUi->fMessages.clear();
        fUi->fOnExecDialog = answerQuery(QString::fromLatin1(refused));
        summary().RenameImageAtRow(0);
        EXPECT_EQ(a->Name(), QStringLiteral("Tray 1.jpg")) << refused;
        EXPECT_EQ(fUi->fMessages.size(), 1) << refused;
    }
    // Cancel leaves the name as it was, even though the query holds a new one.
    fUi->fOnExecDialog = answerQuery(QStringLiteral("C.jpg"), false);
    summary().RenameImageAtRow(0);
    EXPECT_EQ(a->Name(), QStringLiteral("Tray 1.jpg"));

    // From the pop-up menu: "Rename" acts on the row that was right-clicked, not the selected one.
    selectRows({0});
    QTableView &view = *summary().ListView1;
    emit view.customContextMenuRequested(view.visualRect(view.model()->index(1, 1)).center());
    fUi->fOnExecDialog = answerQuery(QStringLiteral("Tray 2.jpg"));
    summary().actnRename->trigger();
    // The pop-up menu opened by the emitted signal is closed so it does not outlast the test.
    summary().PopupMenu->hide();
    EXPECT_EQ(listedNames(), (QStringList{"Tray 1.jpg", "Tray 2.jpg"}));
}

TEST_F(SummaryPage, duplicatingTakesAWholeNumberFromOneToAHundred)
{
    add(QStringLiteral("A.jpg"));
    selectRows({0});
    // Refused: 0 and 101 are out of range, 1.5 is not whole, "two" is not a number, and empty is
    // nothing. Each refusal adds no image and shows one message.
    for (const char *refused : {"0", "101", "1.5", "two", ""}) {
        fUi->fMessages.clear();
        fUi->fOnExecDialog = answerQuery(QString::fromLatin1(refused));
        summary().actnImagesDuplicate->trigger();
        EXPECT_EQ(images().Count(), 1) << refused;
        EXPECT_EQ(fUi->fMessages.size(), 1) << refused;
    }
    fUi->fOnExecDialog = answerQuery(QStringLiteral("2"));
    summary().actnImagesDuplicate->trigger();
    // Two copies named after the original with " 1" and " 2" before the extension.
    EXPECT_EQ(listedNames(), (QStringList{"A.jpg", "A 1.jpg", "A 2.jpg"}));
}

TEST_F(SummaryPage, deleteAsksTwiceKeepsTheFilesOnNoAndTakesImagesOutOfTheQueueFirst)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImage *c = add(QStringLiteral("C.jpg"));
    const QString bRaw = b->getRawImageFileName();

    selectRows({1});
    // A single No ends the command at the first question, and all three images stay.
    fUi->fMessageAnswers = {QMessageBox::No};
    summary().actnImagesDelete->trigger();
    EXPECT_EQ(images().Count(), 3);

    // A is in work, B and C wait: deleting B takes it out of the queue, C still waits.
    fModel.Undistorter().AddImageToQueue(a);
    fModel.Undistorter().AddImageToQueue(b);
    fModel.Undistorter().AddImageToQueue(c);
    fUi->fMessages.clear();
    // Yes to deleting the images, No to deleting their JPEG files.
    fUi->fMessageAnswers = {QMessageBox::Yes, QMessageBox::No};
    summary().actnImagesDelete->trigger();
    EXPECT_EQ(fUi->fMessages, (QStringList{"Delete selected images?", "Also delete the JPEG files from the project folder?"}));
    EXPECT_EQ(listedNames(), (QStringList{"A.jpg", "C.jpg"}));
    // B left the waiting queue and C remains. A, already in work, is not in the queue.
    EXPECT_EQ(fModel.Undistorter().Queue(), std::vector<TvImage *>{c});
    // Answering No to the second question kept B's raw file on disk.
    EXPECT_TRUE(QFile::exists(bRaw));
    EXPECT_FALSE(summary().ListView().SomeImagesSelected());

    // The work is cancelled so the second delete runs with an empty queue.
    fModel.Undistorter().CancelUndistortion();
    // After B's removal, row 1 holds C.
    selectRows({1});
    fUi->fMessageAnswers = {QMessageBox::Yes, QMessageBox::Yes};
    const QString cRaw = c->getRawImageFileName();
    summary().actnImagesDelete->trigger();
    // Yes to both questions also deletes C's raw file.
    EXPECT_FALSE(QFile::exists(cRaw));
}

TEST_F(SummaryPage, aDoubleClickOpensTheRawImagePageOrTheDataInputPageOnceRectified)
{
    add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    selectRows({1});
    // B is not rectified, so opening it goes to the raw image page, tab 1, with B in its view.
    summary().OpenSelectedImage();
    EXPECT_EQ(images().ActiveImage(), b);
    EXPECT_EQ(fWindow.PageControl()->currentIndex(), 1);
    EXPECT_EQ(rawPage().JPEGView().Image(), b);

    writeFile(b->getUndistortedImageFileName(), "rectified");
    // With a rectified file and its scale, opening the same image goes to the Data Input page
    // instead.
    b->Geometry()->setPixPerMetre(1000.0); // and the scale it gave
    fWindow.PageControl()->setCurrentIndex(0);
    summary().OpenSelectedImage();
    EXPECT_EQ(fWindow.PageControl()->tabText(fWindow.PageControl()->currentIndex()), QStringLiteral("Data Input"));

    // A double click on a row, or Enter on the current row, opens it.
    showWindow(0);
    QTableView &list = *summary().ListView1;
    const std::pair<const char *, std::function<void()>> gestures[] = {
        {"double click",
         [&] {
             // The first click of the two, then the second, which the system turns into a double click.
             const QPoint at = list.visualRect(list.model()->index(1, 1)).center();
             // The first click of the pair lands on row 1's name cell.
             QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
             vDoubleClick(list.viewport(), Qt::LeftButton, {}, at);
         }},
        {"Enter",
         [&] {
             list.setCurrentIndex(list.model()->index(1, 1));
             QTest::keyClick(&list, Qt::Key_Return);
         }},
    };
    for (const auto &[name, open] : gestures) {
        SCOPED_TRACE(name);
        // Each gesture starts from the same state: Summary page in front, A active, and row 1
        // selected.
        fWindow.PageControl()->setCurrentIndex(0);
        images().GoToImage(images().Images()[0]);
        selectRows({1});
        open();
        EXPECT_EQ(images().ActiveImage(), b);
        EXPECT_EQ(fWindow.PageControl()->tabText(fWindow.PageControl()->currentIndex()), QStringLiteral("Data Input"));
    }
}

// --- Parameter dialog ----------------------------------------------------------------------------

class ParameterDialog : public AppTest
{
protected:
    // Opens the dialog on the selected rows and lets aUser act on it.
    void edit(std::initializer_list<int> aRows, std::function<void(Tfrm_TSEditParameters &)> aUser)
    {
        // Selects the rows first because the command acts on the selection.
        selectRows(aRows);
        // aUser acts on the dialog while it runs. The return value 1 tells the page it was
        // accepted, whatever buttons aUser pressed.
        fUi->fOnExecDialog = [aUser](QDialog &aDialog) {
            aUser(dynamic_cast<Tfrm_TSEditParameters &>(aDialog));
            return 1;
        };
        summary().actnImagesEditParameters->trigger();
    }
};

TEST_F(ParameterDialog, showsOnlyWhatAllChosenImagesShare)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    for (TvImage *image : {a, b}) {
        image->setFrameDim(frame(1));
        image->Geometry()->setCoreOffsetM(0.01234);
        image->Geometry()->setCalibrationMode(TvImage::cmCalculateObserverPosition);
    }
    a->Geometry()->setCoreDiamM(0.0635);
    b->Geometry()->setCoreDiamM(0.0476);
    a->CoreTrayDividers()->setChannelCount(3);
    b->CoreTrayDividers()->setChannelCount(3);

    // Both images share frame 1, three channels, a 0.01234 m offset and the observer-position
    // mode, but not their diameters.
    edit({0, 1}, [](Tfrm_TSEditParameters &aDialog) {
        EXPECT_EQ(aDialog.windowTitle(), QStringLiteral("Edit parameters for the selected images"));
        EXPECT_EQ(aDialog.cbxFrame->currentText(), QStringLiteral("Long tray"));
        EXPECT_EQ(aDialog.cbxCoreRows->currentText(), QStringLiteral("3"));
        // The diameters differ, so the diameter field stays empty.
        EXPECT_EQ(aDialog.cbxCoreDiam->currentText(), QString());
        // The shared offset of 0.01234 m shows rounded to 12 mm.
        EXPECT_EQ(aDialog.edtCoreOffset->text(), QStringLiteral("12"));
        EXPECT_EQ(aDialog.cbxCalibration->currentText(), QStringLiteral("Frame"));
        // The first diameter entry is listed with its name and 63.5 mm.
        EXPECT_EQ(aDialog.cbxCoreDiam->itemText(0), QStringLiteral("HQ - 63.5"));
    });
    edit({0}, [](Tfrm_TSEditParameters &aDialog) { EXPECT_EQ(aDialog.cbxCoreDiam->currentText(), QStringLiteral("HQ - 63.5")); });
    // A diameter of no entry shows as its number.
    b->Geometry()->setCoreDiamM(0.0501);
    // 0.0501 m matches no entry, so it shows as 50.1.
    edit({1}, [](Tfrm_TSEditParameters &aDialog) { EXPECT_EQ(aDialog.cbxCoreDiam->currentText(), QStringLiteral("50.1")); });
}

TEST_F(ParameterDialog, okWritesOnlyTheFieldsTheUserChanged)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    for (TvImage *image : {a, b})
        image->Geometry()->setCoreOffsetM(0.01234);
    // 0.06351 m is deliberately no entry's value. Writing it back from the shown text would change
    // it.
    a->Geometry()->setCoreDiamM(0.06351);
    b->Geometry()->setCoreDiamM(0.0476);

    // OK without touching anything: the rounded offset and the empty diameter write nothing.
    edit({0, 1}, [](Tfrm_TSEditParameters &aDialog) { aDialog.btnOK->click(); });
    EXPECT_DOUBLE_EQ(a->Geometry()->CoreDiamM(), 0.06351);
    EXPECT_DOUBLE_EQ(b->Geometry()->CoreDiamM(), 0.0476);
    EXPECT_DOUBLE_EQ(a->Geometry()->CoreOffsetM(), 0.01234);
    EXPECT_EQ(a->FrameDim(), nullptr);
    // Frame and mode stay at their defaults: no frame, fixed observer position.
    EXPECT_EQ(a->Geometry()->CalibrationMode(), TvImage::cmUseFixedObserverPosition);

    // A frame and a calibration mode chosen, an entry chosen and then typed over.
    edit({0, 1}, [&](Tfrm_TSEditParameters &aDialog) {
        aDialog.cbxFrame->setCurrentIndex(0);
        aDialog.cbxCalibration->setCurrentIndex(0);
        aDialog.cbxCoreDiam->setCurrentIndex(1);
        // An entry is picked and then typed over. The typed 61 mm wins and is written as 0.061 m.
        aDialog.cbxCoreDiam->setEditText(QStringLiteral("61"));
        aDialog.btnOK->click();
    });
    for (TvImage *image : {a, b}) {
        EXPECT_EQ(image->FrameDim(), frame(0));
        EXPECT_EQ(image->Geometry()->CalibrationMode(), TvImage::cmCalculateObserverPosition);
        EXPECT_DOUBLE_EQ(image->Geometry()->CoreDiamM(), 0.061);
        // The offset was not touched, so it keeps 0.01234 m even though the dialog showed 12.
        EXPECT_DOUBLE_EQ(image->Geometry()->CoreOffsetM(), 0.01234);
    }
    edit({0}, [&](Tfrm_TSEditParameters &aDialog) {
        // Entry 1 is the 47.6 mm diameter, written as 0.0476 m. The offset is typed as -5 mm and
        // written as -0.005 m.
        aDialog.cbxCoreDiam->setCurrentIndex(1);
        aDialog.edtCoreOffset->setText(QStringLiteral("-5"));
        aDialog.btnOK->click();
    });
    EXPECT_DOUBLE_EQ(a->Geometry()->CoreDiamM(), 0.0476);
    EXPECT_DOUBLE_EQ(a->Geometry()->CoreOffsetM(), -0.005);
}

TEST_F(ParameterDialog, aDiameterMustBeAboveZeroAndNumbersMustParse)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    a->Geometry()->setCoreDiamM(0.0635);
    struct Case {
        const char *diam, *offset;
        bool valid;
    };
    // "0" and "-3" are not above zero, "abc" and "1,000" do not parse, and "x" is no offset. Empty
    // fields are valid and write nothing. Only "47.6" with "2.5" leaves a trace: 0.0476 m and
    // 0.0025 m.
    const Case cases[] = {{"0", "", false}, {"-3", "", false}, {"abc", "", false}, {"1,000", "", false},
                          {"", "x", false}, {"47.6", "2.5", true},  {"", "", true}};
    for (const Case &c : cases) {
        edit({0}, [&](Tfrm_TSEditParameters &aDialog) {
            aDialog.cbxCoreDiam->setEditText(QString::fromLatin1(c.diam));
            aDialog.edtCoreOffset->setText(QString::fromLatin1(c.offset));
            EXPECT_EQ(aDialog.btnOK->isEnabled(), c.valid) << c.diam << " / " << c.offset;
            // OK is clicked in every case. A disabled button ignores the click, so invalid cases
            // write nothing.
            aDialog.btnOK->click();
        });
    }
    EXPECT_DOUBLE_EQ(a->Geometry()->CoreDiamM(), 0.0476);
    EXPECT_DOUBLE_EQ(a->Geometry()->CoreOffsetM(), 0.0025);
}

// An offset that would put the camera inside the core is refused in the parameter dialog as on the
// Data Input page's strip, for the same reason told in the same words, with the largest offset
// allowed shown under the field for as long as it is red (a tool tip shown while typing went after a
// few seconds, leaving a red box that said nothing); one that keeps it outside is written as typed.
TEST_F(ParameterDialog, anOffsetThatPutsTheCameraInsideTheCoreIsRefusedAsOnTheDataInputStrip)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    a->Geometry()->setCoreOffsetM(0.01);
    ASSERT_EQ(images().ActiveImage(), a);
    // The main window is made active so that the key clicks reach the strip's field.
    QApplication::setActiveWindow(&fWindow);
    const auto typeOver = [](QLineEdit &aField, const char *aText) {
        // Click to focus, End and then Shift+Home to select the whole text, so the typed text
        // replaces it.
        QTest::mouseClick(&aField, Qt::LeftButton, {}, aField.rect().center());
        QTest::keyClick(&aField, Qt::Key_End);
        QTest::keyClick(&aField, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClicks(&aField, QString::fromLatin1(aText));
    };
    const QColor red(255, 0, 0);

    // The strip over the picture.
    fWindow.PageControl()->setCurrentIndex(2);
    // The offset field on the Data Input page's strip, page 2.
    TvTKEdit &strip = *fWindow.DataInputPage()->edtCoreOffset;
    // The strip writes each number typed as it comes ("5", "50", "500"), and refuses the last.
    typeOver(strip, "5000");
    EXPECT_EQ(strip.Color(), red);
    // The last number accepted while typing was 500 mm, stored as 0.5 m.
    EXPECT_DOUBLE_EQ(a->Geometry()->CoreOffsetM(), 0.5);
    const QString refusal = strip.toolTip();
    EXPECT_TRUE(refusal.contains(QStringLiteral("5000 mm"))) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(QStringLiteral("must be less than 2000 mm"))) << refusal.toStdString();
    Tfrm_TabDataInput &page = *fWindow.DataInputPage();
    // isVisibleTo checks the label against its window, so the label counts as shown even when its
    // window is not on screen. A hidden label yields an empty text.
    const auto shownUnder = [](const QLabel &aLabel, const QWidget &aWindow) {
        return aLabel.isVisibleTo(&aWindow) ? aLabel.text() : QString();
    };
    EXPECT_EQ(shownUnder(*page.lblCoreOffsetRefusal, page), refusal);
    QTest::keyClick(&strip, Qt::Key_Return);
    // Return drops the refused text and puts back the last written value, and the reason under the
    // field disappears.
    EXPECT_EQ(strip.text(), QStringLiteral("500"));
    EXPECT_EQ(shownUnder(*page.lblCoreOffsetRefusal, page), QString());

    // The Summary page's dialog: OK stays disabled and nothing is written.
    fWindow.PageControl()->setCurrentIndex(0);
    edit({0}, [&](Tfrm_TSEditParameters &aDialog) {
        // The page runs the dialog through fOnExecDialog, so it is shown and activated here for
        // the clicks and keys to reach it.
        aDialog.show();
        QApplication::setActiveWindow(&aDialog);
        typeOver(*aDialog.edtCoreOffset, "5000");
        EXPECT_EQ(aDialog.edtCoreOffset->Color(), red);
        EXPECT_EQ(aDialog.edtCoreOffset->toolTip(), refusal);
        EXPECT_EQ(shownUnder(*aDialog.lblCoreOffsetRefusal, aDialog), refusal);
        // Every line of it: the dialog grew to hold the lines the reason wraps to.
        QCoreApplication::processEvents();
        const QLabel &reason = *aDialog.lblCoreOffsetRefusal;
        // The label is at least as tall as its wrapped text needs, and its bottom edge stays above
        // OK.
        EXPECT_GE(reason.height(), reason.heightForWidth(reason.width()));
        EXPECT_LE(reason.mapTo(&aDialog, QPoint(0, reason.height())).y(), aDialog.btnOK->mapTo(&aDialog, QPoint(0, 0)).y());
        EXPECT_FALSE(aDialog.btnOK->isEnabled());
        // The disabled OK ignores the click and the dialog stays open. Cancel then closes it.
        QTest::mouseClick(aDialog.btnOK, Qt::LeftButton);
        EXPECT_TRUE(aDialog.isVisible());
        QTest::mouseClick(aDialog.btnCancel, Qt::LeftButton);
    });
    // The refused 5000 mm wrote nothing, so the offset is still 0.5 m.
    EXPECT_DOUBLE_EQ(a->Geometry()->CoreOffsetM(), 0.5);
    edit({0}, [&](Tfrm_TSEditParameters &aDialog) {
        aDialog.show();
        QApplication::setActiveWindow(&aDialog);
        typeOver(*aDialog.edtCoreOffset, "1500");
        EXPECT_NE(aDialog.edtCoreOffset->Color(), red);
        EXPECT_EQ(aDialog.edtCoreOffset->toolTip(), QString());
        EXPECT_EQ(shownUnder(*aDialog.lblCoreOffsetRefusal, aDialog), QString());
        QTest::mouseClick(aDialog.btnOK, Qt::LeftButton);
    });
    // 1500 mm is below the limit and is written as typed, 1.5 m.
    EXPECT_DOUBLE_EQ(a->Geometry()->CoreOffsetM(), 1.5);
}

// --- Reorder dialog ------------------------------------------------------------------------------

TEST(ReorderDialog, selectedRowsMoveTogetherInTheirOrder)
{
    struct Case {
        const char *name;
        std::vector<int> selected;
        // Code 2 drops the selection above row target. A target of -1 drops it below the last row.
        int action; // 0 up, 1 down, 2 dropped above row `target`
        int target;
        QString expected;
    };
    // The selected rows gather into one block, keeping their order. Moving down, the block lands
    // just below the first unselected row after the last selected one: rows 1 and 5 of 8 give 0,
    // 2, 3, 4, 6, 1, 5, 7. Moving up, it lands just above the row before the first selected one.
    const Case cases[] = {
        {"down: rows 1 and 5 of 8", {1, 5}, 1, 0, "02346157"},
        {"up: rows 1 and 5 of 8", {1, 5}, 0, 0, "15023467"},
        {"up at the top", {0, 3}, 0, 0, "03124567"},
        {"down at the bottom", {6, 7}, 1, 0, "01234567"},
        {"down by one", {2}, 1, 0, "01324567"},
        {"down to the end", {6}, 1, 0, "01234576"},
        {"dropped above row 4", {0, 7}, 2, 4, "12307456"},
        {"dropped below the last row", {1, 2}, 2, -1, "03456712"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Tfrm_TSReorderImages dialog;
        for (int i = 0; i < 8; ++i)
            dialog.lvImages->addItem(QString::number(i));
        for (int row : c.selected)
            dialog.lvImages->item(row)->setSelected(true);
        if (c.action == 0)
            dialog.actnMoveImagesUp->trigger();
        else if (c.action == 1)
            dialog.actnMoveImagesDown->trigger();
        else
            dialog.MoveSelectedAbove(c.target);
        QString order;
        QString selected;
        for (int i = 0; i < 8; ++i) {
            order += dialog.lvImages->item(i)->text();
            if (dialog.lvImages->item(i)->isSelected())
                selected += dialog.lvImages->item(i)->text();
        }
        EXPECT_EQ(order, c.expected);
        QString wasSelected;
        for (int row : c.selected)
            wasSelected += QString::number(row);
        // The selection follows the moved rows. Read top to bottom, it is still the rows that were
        // chosen.
        EXPECT_EQ(selected, wasSelected);
    }
}

TEST_F(SummaryPage, reorderingIsEnabledBySelectionAndStoredAtOnceOnOK)
{
    for (const char *name : {"A.jpg", "B.jpg", "C.jpg"})
        add(QString::fromLatin1(name));
    fUi->fOnExecDialog = [](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_TSReorderImages &>(aDialog);
        // Up is off until something is selected.
        EXPECT_FALSE(dialog.actnMoveImagesUp->isEnabled());
        dialog.lvImages->item(2)->setSelected(true);
        EXPECT_TRUE(dialog.actnMoveImagesDown->isEnabled());
        // C is selected in row 2 and two moves up bring it to the top.
        dialog.actnMoveImagesUp->trigger();
        dialog.actnMoveImagesUp->trigger();
        // OKClick is called directly, so the order is stored by the dialog's own OK step.
        dialog.OKClick();
        return 1;
    };
    summary().actnImagesReorder->trigger();
    EXPECT_EQ(listedNames(), (QStringList{"C.jpg", "A.jpg", "B.jpg"}));
    // A second reader of the file sees the new order without any whole save.
    TvFakeProject reader;
    // A second project object shares the same database and project ID, and a fresh container loads
    // from it. It sees only what is stored.
    reader.fDatabase = project().Database();
    reader.fID = project().ProjectIDGUID();
    TvImageContainer stored(&reader, nullptr);
    stored.LoadFromDB(project().Database());
    QStringList storedNames;
    for (const TvImage *image : stored.Images())
        storedNames << image->Name();
    EXPECT_EQ(storedNames, (QStringList{"C.jpg", "A.jpg", "B.jpg"}));
}

// --- Rectification choice ------------------------------------------------------------------------

class UndistortChoice : public AppTest
{
protected:
    // An image ready to be rectified: a frame chosen and its frame placed on the tray.
    TvImage *ready(const QString &aName)
    {
        TvImage *image = add(aName);
        image->setFrameDim(frame(0));
        // The frame runs from (40, 30) to (360, 190), which with frame 0 makes the image ready for
        // rectification.
        image->RFrame()->Place({40, 30});
        image->RFrame()->setPoints(4, {360, 190});
        return image;
    }
    static QString states(const QListWidget &aList)
    {
        QString result;
        for (int i = 0; i < aList.count(); ++i) {
            const QListWidgetItem *item = aList.item(i);
            // X for ticked, o for unticked, - for an entry that is disabled.
            result += item->flags().testFlag(Qt::ItemIsEnabled) ? (item->checkState() == Qt::Checked ? 'X' : 'o') : '-';
        }
        return result;
    }
    static void clickText(QListWidget &aList, int aRow)
    {
        // 40 pixels right of the row's centre, so the click lands on the entry's text rather than
        // on its check box.
        const QPoint at = aList.visualItemRect(aList.item(aRow)).center() + QPoint(40, 0);
        QTest::mouseClick(aList.viewport(), Qt::LeftButton, {}, at);
    }
};

TEST_F(UndistortChoice, entriesAreTickedWhenReadyAndClickingTheirTextTogglesThem)
{
    ready(QStringLiteral("A.jpg"));
    add(QStringLiteral("B.jpg")); // never placed
    TvImage *c = ready(QStringLiteral("C.jpg"));
    writeFile(c->getUndistortedImageFileName(), "rectified before");
    c->Geometry()->setPixPerMetre(1000.0); // and the scale it gave

    Tfrm_TSUndistortImages dialog(&summary());
    dialog.setImageContainer(&images());
    dialog.resize(300, 200);
    dialog.show();
    QListWidget &list = *dialog.chkBxSelectImagesForUndistortion;
    // A is ready and ticked. B was never placed and is disabled. C is already rectified and
    // unticked.
    EXPECT_EQ(states(list), QStringLiteral("X-o"));
    clickText(list, 0);
    clickText(list, 1);
    clickText(list, 2);
    // Clicking the text toggles A and C. The click on B's disabled entry changes nothing.
    EXPECT_EQ(states(list), QStringLiteral("o-X"));
    EXPECT_TRUE(dialog.btnOK->isEnabled());
    dialog.actnSelectNone->trigger();
    EXPECT_EQ(states(list), QStringLiteral("o-o"));
    // With nothing ticked there is nothing to rectify, so OK is off.
    EXPECT_FALSE(dialog.btnOK->isEnabled());
    dialog.actnSelectAll->trigger();
    // Select All ticks only the enabled entries.
    EXPECT_EQ(states(list), QStringLiteral("X-X"));
}

TEST_F(UndistortChoice, okAsksAboutRectifiedImagesRefusesCrossedFramesAndQueuesTheRest)
{
    TvImage *a = ready(QStringLiteral("A.jpg"));
    TvImage *b = ready(QStringLiteral("B.jpg"));
    TvImage *c = ready(QStringLiteral("C.jpg"));
    TvImage *d = ready(QStringLiteral("D.jpg"));
    writeFile(b->getUndistortedImageFileName(), "rectified before");
    b->Geometry()->setPixPerMetre(1000.0); // and the scale it gave
    // C's bottom corners swapped: a bow tie.
    const RvFPoint p4 = c->RFrame()->getPoints(4), p6 = c->RFrame()->getPoints(6);
    c->RFrame()->setPoints(4, p6);
    c->RFrame()->setPoints(6, p4);
    // The memory limit is set to 1 << 32 bytes before the images are queued.
    fModel.Undistorter().setMemoryLimitBytes(qint64(1) << 32);

    // No to "Undistort again?" drops B, the one image already rectified.
    fUi->fMessageAnswers = {QMessageBox::No};
    fUi->fOnExecDialog = [](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_TSUndistortImages &>(aDialog);
        dialog.actnSelectAll->trigger();
        dialog.btnOK->click();
        return 1;
    };
    // The queue starts the first image at once; the others wait behind it.
    summary().actnImagesUndistort->trigger();
    ASSERT_GE(fUi->fMessages.size(), 2);
    EXPECT_EQ(fUi->fMessages[0], QStringLiteral("Some images selected have already been undistorted\r\nUndistort again?"));
    // The second message names C and why it is refused.
    EXPECT_TRUE(fUi->fMessages[1].contains(QStringLiteral("C.jpg: its reference points are out of order")))
        << fUi->fMessages[1].toStdString();
    // A starts at once. B was declined and C refused, so only D waits in the queue.
    EXPECT_EQ(fModel.Undistorter().ImageCurrentlyBeingUndistorted(), a);
    EXPECT_EQ(fModel.Undistorter().Queue(), std::vector<TvImage *>{d});
}

} // namespace
