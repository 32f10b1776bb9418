#include "AppFixture.h"
#include "ExampleStore.h"
#include "HelpFiles.h"
#include "ManualDocument.h"
#include "frmProjectCreateNew.h"
#include "frmTabDataInput.h"
#include "vekDataInputGrids.h"
#include "vekMainCommands.h"
#include "vekTemplateGrids.h"
#include "core/vekCoreBlocks.h"
#include "core/vekSegments.h"
#include "items/vekIntervalItems.h"
#include "items/vekItemLogs.h"
#include "items/vekStructures.h"
#include "logformats/vekPathSurveys.h"
#include "widgets/vekGridKit.h"
#include "widgets/vekTKEdit.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QImage>

#include <cmath>
#include <set>

namespace {

const QString cProgramDir = QStringLiteral(KESTRANE_PROGRAM_DIR);

// A first run: the shared store holds no log format and no project is open. The program's folder
// is a copy of the built one's example store, so that importing it (which holds the file's lock)
// does not reach into the build while other tests run.
class FirstProject : public AppTest
{
protected:
    FirstProject()
    {
        fModel.ProjectContainer().CloseProject();
        TvLogFormatContainer &store = *fModel.getLogFormatContainer();
        while (store.LogFormats().Count() > 0)
            store.RemoveLogFormat(store.LogFormats()[0]);
        fModel.Save();
        vSetHelpFilesFolder(fDir.File(QStringLiteral("program")));
        QDir().mkpath(vExampleStoreFolder());
        QFile::copy(cProgramDir + QStringLiteral("/examples/") + cExampleStoreFileName, vExampleStoreFile());
    }
    ~FirstProject() override { vSetHelpFilesFolder(QString()); }

    TvLogFormatContainer &store() const { return *fModel.getLogFormatContainer(); }
    QAction &action(const char *aName)
    {
        fWindow.UpdateActions();
        return *fWindow.Action(QString::fromLatin1(aName));
    }
    void importExampleStore()
    {
        fUi->fFileToOpen = vExampleStoreFile();
        action("actnFileImportLogFormats").trigger();
    }
    TvDataMarker *marker(const QString &aName) const
    {
        for (TvDataMarker *m : project().LogFormat().DataMarkerContainer().DataMarkers())
            if (m->Name() == aName)
                return m;
        throw std::logic_error("no marker " + aName.toStdString());
    }
    // A Shift+click with the named marker chosen, in metres from the frame's top left corner.
    void place(const QString &aMarker, double aXM, double aYM)
    {
        Tfrm_TabDataInput &page = *fWindow.DataInputPage();
        const int idx = page.cbxDataMarkerSelect->findText(aMarker);
        ASSERT_GE(idx, 0) << aMarker.toStdString();
        page.cbxDataMarkerSelect->setCurrentIndex(idx);
        emit page.cbxDataMarkerSelect->activated(idx);
        vFrame(*page.vaGraphicsArea1);
        QTest::mouseClick(page.vaGraphicsArea1->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(aXM, aYM));
        QApplication::processEvents();
    }
    // The text the Data Input grid of a template shows in a column, row by row.
    QStringList shown(const QString &aTemplate, const QString &aColumn)
    {
        auto *tabs = dynamic_cast<TvDataInputTemplateTabs *>(fWindow.DataInputPage()->TemplateTabs());
        for (TvTemplateTabView *view : tabs->Syncer().TabViews()) {
            if (view->Template()->Name() != aTemplate)
                continue;
            TvGridManager &grid = view->GridManager();
            QStringList texts;
            for (int c = 0; c < grid.ColCount(); ++c)
                if (grid.Columns(c)->Name() == aColumn)
                    for (int r = 0; r < grid.RowCount(); ++r) {
                        QString text;
                        grid.Rows(r)->DoGetText(c, text);
                        texts << text;
                    }
            return texts;
        }
        return {QStringLiteral("no tab ") + aTemplate};
    }
};

TEST_F(FirstProject, newWithAnEmptyStoreSaysWhyOKIsDisabledAndWhereTheExampleIs)
{
    const QString projects = fDir.File(QStringLiteral("Projects"));
    QDir().mkpath(projects);
    bool shownEmpty = false;
    fUi->fOnExecDialog = [&](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_ProjectCreateNew &>(aDialog);
        dialog.setProjectFolder(projects);
        QTest::keyClicks(dialog.edtProjectName, QStringLiteral("Hole 1"));
        if (store().LogFormats().Count() == 0) {
            shownEmpty = true;
            EXPECT_FALSE(dialog.btnOK->isEnabled()) << "a name and a folder, but no log format";
            EXPECT_FALSE(dialog.lblNoLogFormat->isHidden());
            const QString text = dialog.lblNoLogFormat->text();
            EXPECT_TRUE(text.contains(QStringLiteral("File > Import Log Formats"))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("\"Example.LogFormats\""))) << text.toStdString();
            EXPECT_TRUE(text.contains(QDir::toNativeSeparators(vExampleStoreFolder()))) << text.toStdString();
            return int(QDialog::Rejected);
        }
        EXPECT_TRUE(dialog.lblNoLogFormat->isHidden()) << "nothing to explain once there is a log format";
        // The example's log format, the only one, is chosen already.
        EXPECT_EQ(dialog.cbxLogFormats->currentText(), cExampleLogFormatName);
        EXPECT_TRUE(dialog.btnOK->isEnabled());
        dialog.btnOK->click();
        return int(QDialog::Accepted);
    };
    action("actnFileNew").trigger();
    EXPECT_TRUE(shownEmpty);
    EXPECT_EQ(fModel.ProjectContainer().Project(), nullptr);

    importExampleStore();
    ASSERT_EQ(store().LogFormats().Count(), 1);
    action("actnFileNew").trigger();
    ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
    EXPECT_EQ(project().LogFormat().Name(), cExampleLogFormatName);
}

TEST_F(FirstProject, importStartsInTheExampleFolderOnlyWhileTheStoreIsEmpty)
{
    importExampleStore();
    EXPECT_EQ(fUi->fOpenTitle, QStringLiteral("Import Log Formats")) << "captioned after its command";
    EXPECT_EQ(fUi->fOpenStartFolder, vExampleStoreFolder());
    ASSERT_EQ(store().LogFormats().Count(), 1);

    // The same store again merges by identity: a newer build's example does not add a second copy.
    importExampleStore();
    EXPECT_EQ(fUi->fOpenStartFolder, QString()) << "the user's own folder once log formats are in";
    EXPECT_EQ(store().LogFormats().Count(), 1);
}

TEST_F(FirstProject, theExampleStoreHoldsWhatAHoleIsLoggedWith)
{
    importExampleStore();
    ASSERT_EQ(store().LogFormats().Count(), 1);
    const TvLogFormat &format = *store().LogFormats()[0];

    std::set<int> kinds;
    for (const TvDataMarker *m : format.DataMarkerContainer().DataMarkers())
        kinds.insert(m->DataType());
    EXPECT_EQ(kinds, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8})) << "a marker of every kind";

    const std::pair<const char *, double> sizes[] = {{"BQ", 36.5}, {"NQ", 47.6}, {"HQ", 63.5}, {"PQ", 85.0}};
    for (const auto &[name, mm] : sizes) {
        SCOPED_TRACE(name);
        const TvCoreDiam *found = nullptr;
        for (const TvCoreDiam *d : format.CoreDiamContainer().CoreDiams())
            if (d->Name() == QString::fromLatin1(name))
                found = d;
        ASSERT_NE(found, nullptr);
        EXPECT_NEAR(found->DiamM() * 1000.0, mm, 1e-9);
    }
    EXPECT_GE(format.FrameDimContainer().Count(), 4);
    // A frame is a size: choosing one in Parameters sets no channels and no core size, and its name
    // promises neither.
    for (const TvFrameDim *frame : format.FrameDimContainer().Frames()) {
        const QString name = frame->Name();
        EXPECT_FALSE(name.contains(QStringLiteral("channel")) || name.contains(QRegularExpression(QStringLiteral("[BNHP]Q"))))
            << name.toStdString();
        EXPECT_EQ(name, QStringLiteral("%1 m x %2 mm tray").arg(frame->LengthM(), 0, 'f', 1).arg(qRound(frame->WidthM() * 1000.0)));
    }

    // Every template has the automatic columns of depth, and each named code list is behind a column.
    std::set<QString> listed;
    for (const TvTemplate *t : format.TemplateContainer().Templates()) {
        SCOPED_TRACE(t->Name().toStdString());
        ASSERT_NE(t->DataMarker(), nullptr);
        bool automatic = false, manual = false;
        for (const TvTemplateColumn *c : t->Columns()) {
            (c->IsAutomatic() ? automatic : manual) = true;
            if (c->LookupTable())
                listed.insert(c->LookupTable()->Name());
        }
        EXPECT_TRUE(automatic && manual);
    }
    for (const char *table : {"Lithology", "Weathering (ISRM)", "Strength (ISRM)", "Structure type", "Roughness (ISRM)",
                              "Infill"})
        EXPECT_TRUE(listed.count(QString::fromLatin1(table))) << table;
    EXPECT_EQ(format.MapGridContainer().ReferenceGrid()->Name(), QStringLiteral("Mine Grid"));
    // Eastings and northings are reported in the mine grid, not in the standard grid a collar may be
    // typed in: the columns holding them, whose names head the exported tables, say so.
    QStringList positions;
    for (const TvTemplate *t : format.TemplateContainer().Templates())
        for (const TvTemplateColumn *c : t->Columns())
            if (c->AutomaticType() >= TvTemplateColumn::atRefGridXPositionStd
                && c->AutomaticType() <= TvTemplateColumn::atRefGridZPositionStacked)
                positions << c->Name();
    EXPECT_EQ(positions, (QStringList{"Easting Std (Mine Grid)", "Northing Std (Mine Grid)", "Elevation Std"}));
}

TEST_F(FirstProject, aTrayIsLoggedWithTheExampleMarkers)
{
    showWindow(0);
    QApplication::setActiveWindow(&fWindow);
    importExampleStore();
    const QString projects = fDir.File(QStringLiteral("Projects"));
    QDir().mkpath(projects);
    fUi->fOnExecDialog = [&](QDialog &aDialog) {
        auto &dialog = dynamic_cast<Tfrm_ProjectCreateNew &>(aDialog);
        dialog.setProjectFolder(projects);
        QTest::keyClicks(dialog.edtProjectName, QStringLiteral("DDH001"));
        dialog.cbxLogFormats->setCurrentIndex(0);
        dialog.btnOK->click();
        return int(QDialog::Accepted);
    };
    action("actnFileNew").trigger();
    ASSERT_NE(fModel.ProjectContainer().Project(), nullptr);
    fUi->fOnExecDialog = nullptr;

    fUi->fFilesToOpen = {photo(QStringLiteral("Tray 1.jpg"))};
    summary().UpdateActions();
    summary().actnImagesAdd->trigger();
    ASSERT_EQ(images().Count(), 1);
    placeFrame(0);
    rectifyAll();
    ASSERT_TRUE(images().Images()[0]->UndistortedImageExists());
    const double widthM = images().Images()[0]->FrameDim()->WidthM();
    // The core size, as Parameters sets it: a structure is measured on the core's cylinder.
    for (const TvCoreDiam *diam : project().LogFormat().CoreDiamContainer().CoreDiams())
        if (diam->Name() == QStringLiteral("HQ"))
            images().Images()[0]->Geometry()->setCoreDiamM(diam->DiamM());
    ASSERT_TRUE(images().Images()[0]->Geometry()->CoreDiamSet());

    fWindow.PageControl()->setCurrentIndex(2);
    QApplication::processEvents();
    QApplication::setActiveWindow(&fWindow);
    const double y = widthM / 2;
    place(QStringLiteral("Core Block"), 0.02, y);
    ASSERT_EQ(project().CoreBlockLog().Count(), 1);
    QLineEdit *depthBox = nullptr;
    for (QLineEdit *box : fWindow.DataInputPage()->vaGraphicsArea1->viewport()->findChildren<QLineEdit *>())
        if (box->isVisible())
            depthBox = box;
    ASSERT_NE(depthBox, nullptr);
    depthBox->selectAll();
    QTest::keyClicks(depthBox, QStringLiteral("100"));
    QTest::keyClick(depthBox, Qt::Key_Return);
    {
        Tfrm_TabDataInput &page = *fWindow.DataInputPage();
        const int idx = page.cbxDataMarkerSelect->findText(QStringLiteral("Core"));
        page.cbxDataMarkerSelect->setCurrentIndex(idx);
        emit page.cbxDataMarkerSelect->activated(idx);
        QWidget *view = page.vaGraphicsArea1->viewport();
        vFrame(*page.vaGraphicsArea1);
        QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, at(0.1, y));
        QTest::mouseMove(view, at(0.5, y));
        QTest::mouseMove(view, at(0.8, y));
        QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, at(0.8, y));
        QApplication::processEvents();
    }
    ASSERT_EQ(project().SegmentLog().Count(), 1);
    place(QStringLiteral("Structure"), 0.3, y);
    place(QStringLiteral("Sample"), 0.2, y);
    place(QStringLiteral("Lithology"), 0.4, y);
    place(QStringLiteral("Spacer"), 0.9, y);
    TvKRItemLogs &items = project().ItemLogs();
    EXPECT_EQ(items.StructureLog().Count(), 1);
    EXPECT_EQ(items.PointItemLog().Count(), 1);
    EXPECT_EQ(items.ContIntervalLog().Count(), 1);
    EXPECT_EQ(project().SpacerLog().Count(), 1);

    // The automatic columns of the example's templates show the depths worked out from the block
    // at 100 m and the piece of core starting 0.1 m into the tray.
    action("actnNavCalculate").trigger();
    const auto depth = [](const QStringList &aTexts) { return aTexts.size() == 1 ? aTexts[0].toDouble() : -1.0; };
    EXPECT_NEAR(depth(shown(QStringLiteral("Samples"), QStringLiteral("Std Depth"))), 100.1, 0.011);
    EXPECT_NEAR(depth(shown(QStringLiteral("Structures"), QStringLiteral("Std Depth"))), 100.2, 0.011);
    // A boundary ends the interval above it, which starts at the top of the hole.
    EXPECT_NEAR(depth(shown(QStringLiteral("Lithology"), QStringLiteral("Std Depth To"))), 100.3, 0.011);
    EXPECT_NEAR(depth(shown(QStringLiteral("Core"), QStringLiteral("Length"))), 0.7, 0.011);
    EXPECT_EQ(shown(QStringLiteral("Structures"), QStringLiteral("Type")), QStringList{QString()})
        << "a manual column, left for the geologist";
}

TEST_F(FirstProject, helpOpensTheManualAndTheLicenceBuiltBesideTheProgram)
{
    vSetHelpFilesFolder(cProgramDir);
    const std::pair<const char *, QString> documents[] = {
        {"actnHelpOpenManual", cHelpManualFileName},
        {"actnHelpLicence", cHelpLicenceFileName},
    };
    for (const auto &[command, name] : documents) {
        SCOPED_TRACE(command);
        fUi->fOpened.clear();
        action(command).trigger();
        EXPECT_TRUE(fUi->fMessages.isEmpty()) << fUi->fMessages.join(u'\n').toStdString();
        ASSERT_EQ(fUi->fOpened.size(), 1);
        EXPECT_EQ(fUi->fOpened[0], QUrl::fromLocalFile(QDir(cProgramDir).filePath(name)));
    }

    QFile licence(QDir(cProgramDir).filePath(cHelpLicenceFileName));
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    const QByteArray rtf = licence.readAll();
    EXPECT_TRUE(rtf.startsWith("{\\rtf1")) << rtf.left(40).toStdString();
    EXPECT_TRUE(rtf.trimmed().endsWith('}'));
    QFile text(QStringLiteral(KESTRANE_LICENSE_FILE));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // Every paragraph of the text file is in the document, its lines joined.
    const QString plain = QString::fromUtf8(text.readAll());
    for (const QString &paragraph : plain.split(QRegularExpression(QStringLiteral("\\n\\s*\\n")))) {
        const QByteArray joined = paragraph.simplified().toUtf8();
        if (!joined.isEmpty()) {
            EXPECT_TRUE(rtf.contains(joined)) << joined.toStdString();
        }
    }
    EXPECT_TRUE(rtf.contains("Quenhollow Kestrane's developers"));
}

// The manual as the build lays it out: every chapter a geologist needs, with its pictures, its
// contents numbered and linked, and chapters that run on.
TEST(HelpManual, hasItsChaptersContentsAndEveryPictureInTheBuiltPdf)
{
    const auto document = vManualDocument(QStringLiteral(KESTRANE_MANUAL_SOURCE));
    const QStringList chapters = vManualChapters(*document);
    for (const char *chapter :
         {"The first log format", "Projects and their folders", "Adding photographs", "The reference frame on Raw Image",
          "Rectifying", "Logging on Data Input", "Depths, recovery and RQD", "Depth Log", "Borehole Path", "Logs",
          "Exports, backups and other project commands", "Questions that delete", "Troubleshooting",
          "Where the files are", "Glossary"})
        EXPECT_TRUE(chapters.contains(QString::fromLatin1(chapter))) << chapter << "\n" << chapters.join(u'\n').toStdString();
    const QStringList pictures = vManualPictures(*document);
    EXPECT_GE(pictures.size(), 6);

    // The contents list every chapter and section with the page it starts on.
    const std::vector<RvManualEntry> headings = vManualHeadings(*document);
    EXPECT_EQ(vManualContents(*document), headings);
    ASSERT_FALSE(headings.empty());
    std::set<int> chapterPages;
    int chaptersListed = 0;
    for (const RvManualEntry &heading : headings) {
        EXPECT_GE(heading.fPage, 1) << heading.fText.toStdString();
        EXPECT_LE(heading.fPage, vManualPageCount(*document)) << heading.fText.toStdString();
        if (heading.fLevel == 1) {
            ++chaptersListed;
            chapterPages.insert(heading.fPage);
        }
    }
    EXPECT_LT(chapterPages.size(), size_t(chaptersListed)) << "chapters run on: some page holds two chapters' starts";

    QFile pdf(QDir(cProgramDir).filePath(cHelpManualFileName));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // Each picture is embedded once, however often it is shown.
    EXPECT_EQ(bytes.count("/Subtype /Image"), qsizetype(QSet<QString>(pictures.begin(), pictures.end()).size()));
    // Each line of the contents jumps to its heading within the file, none out to a browser.
    EXPECT_EQ(bytes.count("/Dest ["), qsizetype(headings.size()));
    EXPECT_FALSE(bytes.contains("/URI (#"));
    // The screenshots' small texts stay sharp: no picture is stored as JPEG.
    EXPECT_FALSE(bytes.contains("/DCTDecode"));
}

// A picture too tall for the rest of its page moves to the next one; the text after it in its
// section comes up to fill the page instead of leaving it half blank, but never past a heading.
TEST(HelpManual, textAfterAPictureThatDoesNotFitFillsThePageBeforeIt)
{
    TestDir dir;
    QDir().mkpath(dir.File(QStringLiteral("pictures")));
    for (const auto &[name, height] : {std::pair{"short.png", 400}, std::pair{"tall.png", 700}}) {
        QImage picture(300, height, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        ASSERT_TRUE(picture.save(dir.File(QStringLiteral("pictures/") + QString::fromLatin1(name)), "PNG"));
    }
    struct Case
    {
        const char *fAfterPicture;
        QStringList fOrder; // the blocks after the short picture's caption, "[picture]" for the tall one
        QStringList fOnFirstPage;
    };
    const Case cases[] = {
        {"Follows one.\n\nFollows two.\n\n- listed one\n- listed two\n\n# Next\n\nLast.\n",
         {"Follows one.", "Follows two.", "listed one", "listed two", "[picture]", "The tall one", "Next", "Last."},
         {"Follows one.", "Follows two.", "listed one", "listed two"}},
        {"# Next\n\nLast.\n", {"[picture]", "The tall one", "Next", "Last."}, {}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.fAfterPicture);
        QFile source(dir.File(QStringLiteral("manual.md")));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
        source.write(QByteArray("# Chapter\n\nText.\n\n![The short one](pictures/short.png)\n\n"
                                "![The tall one](pictures/tall.png)\n\n")
                     + test.fAfterPicture);
        source.close();
        const auto document = vManualDocument(source.fileName());
        // The page of a block's first line: a line pushed to the next page leaves its block's top behind.
        const auto pageOf = [&](const QTextBlock &aBlock) {
            const QTextLine line = aBlock.layout()->lineAt(0);
            return int((aBlock.layout()->position().y() + line.y()) / document->pageSize().height());
        };
        QStringList order, onFirstPage;
        bool fromTall = false;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QString text = block.text().trimmed();
            const bool picture = text == QString(QChar::ObjectReplacementCharacter);
            if (block.previous().text() == QStringLiteral("The short one"))
                fromTall = true;
            if (!fromTall)
                continue;
            order << (picture ? QStringLiteral("[picture]") : text);
            if (!picture && pageOf(block) == 0)
                onFirstPage << text;
            if (picture) {
                EXPECT_EQ(pageOf(block.next()), pageOf(block)) << "the caption stays with it";
            }
        }
        EXPECT_EQ(order, test.fOrder);
        EXPECT_EQ(onFirstPage, test.fOnFirstPage);
    }
}

// The pictures are screenshots and drawings whose texts are the program's own 9-10 pt: they read at
// that size only when the file keeps every pixel (PNG), the picture was taken at one pixel a screen
// pixel (96 per inch), and the layout puts one picture pixel on one 1/96 inch, never narrower. Each
// has its caption, and the folder holds no picture the manual does not show.
TEST(HelpManual, picturesAreLosslessAndLaidOutPixelForPixelWithACaption)
{
    const auto document = vManualDocument(QStringLiteral(KESTRANE_MANUAL_SOURCE));
    const QStringList pictures = vManualPictures(*document);
    const std::vector<double> widths = vManualPictureWidths(*document);
    ASSERT_EQ(widths.size(), size_t(pictures.size()));
    const QDir folder = QFileInfo(QStringLiteral(KESTRANE_MANUAL_SOURCE)).absoluteDir();
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].toStdString());
        QFile file(folder.filePath(pictures[i]));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8)) << "a PNG, not a JPEG under another name";
        const QImage picture(file.fileName());
        ASSERT_FALSE(picture.isNull());
        EXPECT_NEAR(picture.dotsPerMeterX(), 3780, 2) << "taken at 96 per inch";
        EXPECT_LE(picture.width(), cManualTextWidth) << "cropped to the page's text";
        EXPECT_EQ(widths[size_t(i)], double(picture.width())) << "laid out one pixel to 1/96 inch";
    }
    const QStringList captions = vManualCaptions(*document);
    EXPECT_EQ(captions.size(), pictures.size());
    for (const QString &caption : captions)
        EXPECT_FALSE(caption.trimmed().isEmpty());
    for (const QString &name : QDir(folder.filePath(QStringLiteral("pictures"))).entryList(QDir::Files))
        EXPECT_TRUE(pictures.contains(QStringLiteral("pictures/") + name)) << name.toStdString() << " is shown nowhere";
}

// A picture that cannot be read, or one so wide that the page would shrink its texts, stops the build.
TEST(HelpManual, aPictureThatCannotBeShownWholeStopsTheBuild)
{
    TestDir dir;
    QDir().mkpath(dir.File(QStringLiteral("pictures")));
    QImage wide(int(cManualTextWidth) + 20, 40, QImage::Format_RGB32);
    wide.fill(Qt::white);
    ASSERT_TRUE(wide.save(dir.File(QStringLiteral("pictures/wide.png")), "PNG"));
    for (const char *name : {"pictures/missing.png", "pictures/wide.png"}) {
        SCOPED_TRACE(name);
        QFile source(dir.File(QStringLiteral("manual.md")));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly | QIODevice::Truncate));
        source.write(QByteArray("# Chapter\n\nText.\n\n![The page](") + name + ")\n");
        source.close();
        try {
            vWriteManualPdf(source.fileName(), dir.File(QStringLiteral("manual.pdf")));
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromLatin1(name))) << e.what();
        }
        EXPECT_FALSE(QFile::exists(dir.File(QStringLiteral("manual.pdf"))));
    }
}

// The picture generator logs a whole project as a geologist would, in the account it runs in; run by
// hand outside the home folder scripts/manual-pictures gives it, it refuses before it writes a thing.
TEST(ManualPictures, theGeneratorRefusesAHomeThatIsNotItsOwn)
{
    TestDir home, trays, pictures;
    for (const QString &sandbox : {QString(), trays.Path()}) {
        SCOPED_TRACE(sandbox.toStdString());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home.Path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.File(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.File(QStringLiteral(".config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        environment.remove(QStringLiteral("KESTRANE_PICTURES_SANDBOX"));
        if (!sandbox.isEmpty())
            environment.insert(QStringLiteral("KESTRANE_PICTURES_SANDBOX"), sandbox);
        QProcess generator;
        generator.setProcessEnvironment(environment);
        generator.start(QStringLiteral(KESTRANE_MANUAL_PICTURES_GENERATOR), {trays.Path(), pictures.Path()});
        ASSERT_TRUE(generator.waitForFinished(120000));
        EXPECT_EQ(generator.exitCode(), 2);
        EXPECT_TRUE(QString::fromUtf8(generator.readAllStandardError()).contains(QStringLiteral("--in-this-home")));
        EXPECT_TRUE(QDir(home.Path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            << QDir(home.Path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u' ').toStdString();
        EXPECT_TRUE(QDir(pictures.Path()).isEmpty());
    }
}

// Two builds of the example store are the same store: identities come from names, not chance.
TEST(ExampleStore, isTheSameStoreEachTimeItIsMade)
{
    TvLogFormat first, second;
    vFillExampleLogFormat(first);
    vFillExampleLogFormat(second);
    EXPECT_EQ(first.SaveToBytes(), second.SaveToBytes());
}

} // namespace
