/*
 * Tests the image container: adding photographs by copying them into the project's Raw folder and
 * writing a database row, removing, duplicating under free names, sorting, moving the active
 * image, the container record, loading from the database, merging another project's images,
 * keeping names inside the project folder, and moving the project folder. The fixture opens a test
 * database, links it to a fake project, adds a frame dimension and sets the container's project
 * path before any test adds an image. add() writes a photograph into a separate Camera folder and
 * hands its path to AddImage. Merges use a second container with its own folder, and the tests
 * check which files, rows, names and report lines change.
 */
#include "vekCore/LogFormatFixtures.h"
#include "ModelFakes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

// Class GUID of a container record, used when tests build container records by hand with
// RecordBytes.
const QUuid kContainerClass(QStringLiteral("{E3B6B33B-2621-4B8F-922D-4BD6348ED208}"));

// Names in container order, so one comparison checks both which images are present and where they
// stand.
QStringList names(const TvImageContainer &aContainer)
{
    QStringList result;
    for (const TvImage *image : aContainer.Images())
        result << image->Name();
    return result;
}

// Each image's getNumber in container order; numbers start at 1, so {1, 2, 3} after a change shows
// the images were renumbered without gaps.
std::vector<int> numbers(const TvImageContainer &aContainer)
{
    std::vector<int> result;
    for (const TvImage *image : aContainer.Images())
        result.push_back(image->getNumber());
    return result;
}

// The image's record as a file would hold it with aStoredName as the image's name.
QByteArray recordNamed(const TvImage &aImage, const QString &aStoredName)
{
    // QByteArray::replace swaps every occurrence of the encoded current name for the encoded
    // stored name, letting a test load a record with a name that setName would not keep.
    return aImage.SaveToBytes().replace(RecordBytes().str(aImage.Name()).Data(), RecordBytes().str(aStoredName).Data());
}

// Only files, sorted by name, so a test can compare the exact set of files in a folder, with
// nothing extra left behind.
QStringList filesIn(const QString &aFolder) { return QDir(aFolder).entryList(QDir::Files, QDir::Name); }

// A project folder with its database, and photographs to add from a folder of their own.
class ImageContainer : public ::testing::Test
{
protected:
    // The database is opened and linked to the project first, because adding an image writes its
    // row; the project path is set last so added photographs have a Raw folder to go to.
    ImageContainer()
    {
        fDB.Open(fDir.File(QStringLiteral("Test.Quenhollow")));
        fProject.fDatabase = &fDB;
        fFrame = fFrameDims.AddFrame(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
        fContainer.setProjectPath(projectPath());
    }

    QString projectPath() const { return fDir.File(QStringLiteral("Project")); }
    QString rawFile(const QString &aName) const { return projectPath() + QStringLiteral("/Raw/") + aName; }
    // A photograph in the folder the user picks photographs from.
    QString photo(const QString &aName, const QByteArray &aContent = "photograph")
    {
        const QString file = fDir.File(QStringLiteral("Camera/") + aName);
        // The content ends with the photograph's name, so photo("Tray 1.jpg") writes "photograph
        // Tray 1.jpg", and reading a file later shows which photograph landed under which name.
        writeFile(file, aContent + " " + aName.toUtf8());
        return file;
    }
    TvImage *add(const QString &aName) { return fContainer.AddImage(photo(aName)); }

    TestDir fDir;
    TvModelTestDB fDB;
    TvFakeProject fProject;
    // fFrameDims is declared before fContainer, which takes its address; the order of these
    // members is the order of construction.
    TvFrameDimContainer fFrameDims{nullptr};
    TvFrameDim *fFrame = nullptr;
    TvImageContainer fContainer{&fProject, &fFrameDims};
};

TEST_F(ImageContainer, addingAPhotographCopiesItWritesTheRowAndMakesTheFirstImageActive)
{
    TransmitCounter counter(&fContainer);
    TvImage *first = add(QStringLiteral("Tray 1.jpg"));
    ASSERT_NE(first, nullptr);
    // One add, one transmission, and the first image added becomes active by itself.
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_EQ(fContainer.ActiveImage(), first);
    EXPECT_FALSE(first->IDGUID().isNull());
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 1.jpg"))), "photograph Tray 1.jpg");

    // The row holds the image's record, version 3, row order 0 for the first image, this project's
    // ID and no deleted mark.
    const RvStoredRow row = vReadRow(fDB, TvImage::RowTable(), first->IDGUID());
    EXPECT_EQ(row.fData, first->SaveToBytes());
    EXPECT_EQ(row.fVersion, 3);
    EXPECT_EQ(row.fRowOrder, QVariant(qint64(0)));
    EXPECT_EQ(row.fProjectID, GUIDToBytes(fProject.fID));
    EXPECT_TRUE(row.fDeleted.isNull());

    TvImage *second = add(QStringLiteral("Tray 2.jpg"));
    // Numbers start at 1 while row order starts at 0, so the second image has number 2 and row
    // order 1.
    EXPECT_EQ(second->getNumber(), 2);
    EXPECT_EQ(vReadRow(fDB, TvImage::RowTable(), second->IDGUID()).fRowOrder, QVariant(qint64(1)));
    EXPECT_EQ(fContainer.ActiveImage(), first);

    // A photograph of a name already present is not added and not copied; names compare exactly.
    EXPECT_EQ(fContainer.AddImage(photo(QStringLiteral("Tray 1.jpg"), "other")), nullptr);
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 1.jpg"))), "photograph Tray 1.jpg");
    // "tray 1.jpg" differs from "Tray 1.jpg" only in case and is accepted as a new image.
    EXPECT_NE(add(QStringLiteral("tray 1.jpg")), nullptr);
    EXPECT_EQ(names(fContainer), (QStringList{"Tray 1.jpg", "Tray 2.jpg", "tray 1.jpg"}));
}

TEST_F(ImageContainer, anImageWhosePhotographCannotBeCopiedIsNotAdded)
{
    // The missing photograph throws EvFile; the container stays empty with no active image, and no
    // live row is found, so nothing remains of the failed add.
    EXPECT_THROW(fContainer.AddImage(fDir.File(QStringLiteral("Camera/missing.jpg"))), EvFile);
    EXPECT_EQ(fContainer.Count(), 0);
    EXPECT_EQ(fContainer.ActiveImage(), nullptr);
    int liveRows = 0;
    TvImage::RowTable().LoadRows(fDB, [&](const QUuid &, TvMemoryStream &) { ++liveRows; });
    EXPECT_EQ(liveRows, 0);
}

TEST_F(ImageContainer, removingAnImageRemovesItsElementsMarksItsRowAndRenumbersTheRest)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImage *c = add(QStringLiteral("C.jpg"));
    const QUuid aID = a->IDGUID();
    // B is made active so that removing A, which is not active, can show the active image stays
    // where it is.
    fContainer.GoToImage(b);

    TransmitCounter counter(&fContainer);
    // RemoveImage returns 0 on success; the project is told to drop A's elements, its row is
    // marked deleted instead of removed, the rest are renumbered, and with false A's photograph
    // stays.
    EXPECT_EQ(fContainer.RemoveImage(a, false), 0);
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_EQ(fProject.fElementsRemovedFrom, std::vector<TvImage *>{a});
    EXPECT_EQ(vReadRow(fDB, TvImage::RowTable(), aID).fDeleted, QVariant(qint64(1)));
    EXPECT_EQ(numbers(fContainer), (std::vector<int>{1, 2}));
    EXPECT_EQ(fContainer.ActiveImage(), b);
    EXPECT_TRUE(QFile::exists(rawFile(QStringLiteral("A.jpg"))));

    // The active image goes: the first becomes active; the files go when asked.
    writeFile(projectPath() + QStringLiteral("/Undistorted/B.jpg"), "rectified");
    EXPECT_EQ(fContainer.RemoveImage(b, true), 0);
    EXPECT_EQ(fContainer.ActiveImage(), c);
    EXPECT_FALSE(QFile::exists(rawFile(QStringLiteral("B.jpg"))));
    EXPECT_FALSE(QFile::exists(projectPath() + QStringLiteral("/Undistorted/B.jpg")));

    // Removing the last image leaves no active image; an image that is not in the container gives
    // -1.
    EXPECT_EQ(fContainer.RemoveImage(c, false), 0);
    EXPECT_EQ(fContainer.ActiveImage(), nullptr);
    TvImage stranger(projectPath());
    EXPECT_EQ(fContainer.RemoveImage(&stranger, true), -1);
}

TEST_F(ImageContainer, removingOneOfTwoImagesOfOneNameKeepsThePhotographTheOtherShows)
{
    // A damaged project file holds two images called A.jpg; they show one photograph.
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage twin(projectPath());
    twin.MakeNewIDGUID();
    twin.setName(QStringLiteral("A.jpg"));
    twin.Geometry()->setPixPerMetre(1000.0);
    writeFile(projectPath() + QStringLiteral("/Undistorted/A.jpg"), "rectified");
    // A hand-built version-2 record holding A's record and its twin's under the same name,
    // followed by a null active GUID.
    fContainer.LoadFromBytes(RecordBytes(kContainerClass, 2, guidN(20))
                                 .i32(2)
                                 .raw(a->SaveToBytes())
                                 .raw(twin.SaveToBytes())
                                 .guid(QUuid())
                                 .Data());
    ASSERT_EQ(names(fContainer), (QStringList{"A.jpg", "A.jpg"}));

    // The first A.jpg is removed with its files, yet the photograph and the rectified picture
    // stay, because the remaining image still shows them under that name.
    fContainer.RemoveImage(fContainer.Images()[0], true);
    EXPECT_EQ(readFile(rawFile(QStringLiteral("A.jpg"))), "photograph A.jpg");
    EXPECT_TRUE(fContainer.Images()[0]->UndistortedImageExists());
    // The last image of the name takes its files with it.
    fContainer.RemoveImage(fContainer.Images()[0], true);
    EXPECT_FALSE(QFile::exists(rawFile(QStringLiteral("A.jpg"))));
    EXPECT_FALSE(QFile::exists(projectPath() + QStringLiteral("/Undistorted/A.jpg")));
}

TEST_F(ImageContainer, duplicatesTakeTheNextFreeNamesAndFollowTheirImage)
{
    TvImage *tray7 = add(QStringLiteral("Tray 7.jpg"));
    add(QStringLiteral("Tray 8.jpg"));
    // A stray file takes the suffix 1, so the two duplicates become "Tray 7 2.jpg" and "Tray 7
    // 3.jpg" and are placed right after the original.
    writeFile(rawFile(QStringLiteral("Tray 7 1.jpg")), "a file left in the folder");

    fContainer.DuplicateImages({tray7}, 2);
    EXPECT_EQ(names(fContainer), (QStringList{"Tray 7.jpg", "Tray 7 2.jpg", "Tray 7 3.jpg", "Tray 8.jpg"}));
    EXPECT_EQ(numbers(fContainer), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 7 3.jpg"))), "photograph Tray 7.jpg");
    // The copy is added from the Raw folder itself: its photograph must survive that.
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 7 2.jpg"))), "photograph Tray 7.jpg");
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 7.jpg"))), "photograph Tray 7.jpg");
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 7 1.jpg"))), "a file left in the folder");

    // A photograph that has gone cannot be duplicated: that is said, and the images stay numbered.
    TvImage *tray8 = fContainer.Images()[3];
    QFile::remove(tray8->getRawImageFileName());
    // Tray 7's duplicate is made before Tray 8's missing photograph throws. The new "Tray 7 4.jpg"
    // goes straight after Tray 7, ahead of the older duplicates, and numbering stays 1 to 5.
    EXPECT_THROW(fContainer.DuplicateImages({tray7, tray8}, 1), EvFile);
    EXPECT_EQ(names(fContainer), (QStringList{"Tray 7.jpg", "Tray 7 4.jpg", "Tray 7 2.jpg", "Tray 7 3.jpg", "Tray 8.jpg"}));
    EXPECT_EQ(numbers(fContainer), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(ImageContainer, aDuplicateNeverTakesTheNameOfAnotherImage)
{
    TvImage *tray = add(QStringLiteral("Tray.jpg"));
    add(QStringLiteral("Tray 1.jpg"));
    QFile::remove(rawFile(QStringLiteral("Tray 1.jpg"))); // the image stays, its file is gone
    // Tray 1.jpg has no file but is still an image's name, so the search skips it and the
    // duplicate of Tray.jpg becomes "Tray 2.jpg".
    fContainer.DuplicateImages({tray}, 1);
    EXPECT_EQ(names(fContainer), (QStringList{"Tray.jpg", "Tray 2.jpg", "Tray 1.jpg"}));
}

TEST_F(ImageContainer, sortingFollowsTheGivenListAndPutsImagesMissingFromItFirst)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImage *c = add(QStringLiteral("C.jpg"));
    add(QStringLiteral("D.jpg"));
    // D is missing from the list and moves to the front; the listed images follow in list order,
    // then all are renumbered.
    fContainer.SortImagesUsingList({c, a, b});
    EXPECT_EQ(names(fContainer), (QStringList{"D.jpg", "C.jpg", "A.jpg", "B.jpg"}));
    EXPECT_EQ(numbers(fContainer), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ImageContainer, navigationMovesTheActiveImageAndAlwaysTransmits)
{
    TransmitCounter counter(&fContainer);
    // With no images both moves leave no active image, yet each transmits, giving 2.
    fContainer.GoToNextImage();
    EXPECT_EQ(fContainer.ActiveImage(), nullptr);
    fContainer.GoToPreviousImage();
    EXPECT_EQ(counter.fCount, 2);
    EXPECT_FALSE(fContainer.CanGoToNextImage());

    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImage *c = add(QStringLiteral("C.jpg"));
    // Clearing the active image makes "next" possible and "previous" impossible, so the first step
    // lands on A.
    fContainer.GoToImage(nullptr);
    EXPECT_TRUE(fContainer.CanGoToNextImage());
    EXPECT_FALSE(fContainer.CanGoToPreviousImage());

    struct Step
    {
        void (TvImageContainer::*fGo)();
        TvImage *fExpected;
    } steps[] = {
        {&TvImageContainer::GoToNextImage, a},     {&TvImageContainer::GoToNextImage, b},
        {&TvImageContainer::GoToNextImage, c},     {&TvImageContainer::GoToNextImage, c},
        {&TvImageContainer::GoToPreviousImage, b}, {&TvImageContainer::GoToFirstImage, a},
        {&TvImageContainer::GoToPreviousImage, a}, {&TvImageContainer::GoToLastImage, c},
    };
    // Resetting the count lets the eight steps be checked alone: moving next at C or previous at A
    // changes nothing, yet each step still transmits once.
    counter.fCount = 0;
    for (const Step &step : steps) {
        (fContainer.*step.fGo)();
        EXPECT_EQ(fContainer.ActiveImage(), step.fExpected);
    }
    EXPECT_EQ(counter.fCount, 8);
    EXPECT_FALSE(fContainer.CanGoToNextImage());
    EXPECT_TRUE(fContainer.CanGoToPreviousImage());

    fContainer.setActiveImageIdx(1);
    EXPECT_EQ(fContainer.getActiveImageIdx(), 1);
    // Index 3 is past the end and -1 is before the start; both are ignored and B, at index 1,
    // stays active.
    fContainer.setActiveImageIdx(3);
    fContainer.setActiveImageIdx(-1);
    EXPECT_EQ(fContainer.ActiveImage(), b);
}

TEST_F(ImageContainer, theRecordHoldsTheImagesAndTheActiveOneAndLinksFrameDimensionsOnReading)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    b->UFrame()->Place({RvFPoint{0, 0}, RvFPoint{800, 0}, RvFPoint{800, 400}, RvFPoint{0, 400}});
    // Only B gets a frame dimension; after reading, the container links it again from fFrameDims
    // by the stored GUID while A stays without one.
    b->setFrameDim(fFrame);
    fContainer.GoToImage(b);
    fContainer.changeIDGUID(guidN(20));
    const QByteArray record = fContainer.SaveToBytes();
    // A version-2 container record: the image count, each image's record in order, then the active
    // image's GUID.
    EXPECT_EQ(record, RecordBytes(kContainerClass, 2, guidN(20))
                          .i32(2).raw(a->SaveToBytes()).raw(b->SaveToBytes()).guid(b->IDGUID()).Data());

    TvImageContainer read(&fProject, &fFrameDims);
    read.LoadFromBytes(record);
    ASSERT_EQ(names(read), (QStringList{"A.jpg", "B.jpg"}));
    EXPECT_EQ(read.ActiveImage(), read.Images()[1]);
    EXPECT_EQ(numbers(read), (std::vector<int>{1, 2}));
    EXPECT_EQ(read.Images()[1]->FrameDim(), fFrame);
    EXPECT_EQ(read.Images()[1]->Geometry()->XPixPerMetre(), 800.0);
    EXPECT_EQ(read.Images()[0]->FrameDim(), nullptr);

    // Version 1 stores no active image, and an active GUID that names no image counts as none:
    // either way the first image is active.
    const QByteArray images = RecordBytes().i32(2).raw(a->SaveToBytes()).raw(b->SaveToBytes()).Data();
    read.LoadFromBytes(RecordBytes(kContainerClass, 1, guidN(20)).raw(images).Data());
    EXPECT_EQ(read.getActiveImageIdx(), 0);
    // Moving to the last image first makes the reset to index 0 by the next load visible.
    read.GoToLastImage();
    read.LoadFromBytes(RecordBytes(kContainerClass, 2, guidN(20)).raw(images).guid(guidN(99)).Data());
    EXPECT_EQ(read.getActiveImageIdx(), 0);

    // A broken image record leaves no half-read image behind.
    const QByteArray broken = RecordBytes(kContainerClass, 2, guidN(20)).i32(2).raw(a->SaveToBytes())
                                  .raw(b->SaveToBytes().left(80)).Data();
    EXPECT_THROW(read.LoadFromBytes(broken), EvPersistent);
    EXPECT_EQ(names(read), (QStringList{"A.jpg"}));
}

TEST_F(ImageContainer, theDatabaseHoldsTheLiveImagesOfTheProjectInTheirOrder)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImage *c = add(QStringLiteral("C.jpg"));
    fContainer.SortImagesUsingList({c, b, a});
    // The sorted order C, B, A is written; removing C then marks its row deleted, so only B and A
    // stay live.
    fContainer.SaveToDB(&fDB);
    fContainer.RemoveImage(c, false);

    // Another project's image in the same table stays out.
    TvFakeProject other;
    other.fID = guidN(77);
    other.fDatabase = &fDB;
    // The other container has its own project ID, and its Z.jpg row goes into the same table.
    TvImageContainer otherContainer(&other, nullptr);
    otherContainer.setProjectPath(fDir.File(QStringLiteral("Other")));
    otherContainer.AddImage(photo(QStringLiteral("Z.jpg")));

    TvImageContainer read(&fProject, &fFrameDims);
    // Only this project's live rows are loaded, in stored order, and the first loaded image
    // becomes active.
    read.LoadFromDB(&fDB);
    EXPECT_EQ(names(read), (QStringList{"B.jpg", "A.jpg"}));
    EXPECT_EQ(read.Images()[0]->IDGUID(), b->IDGUID());
    EXPECT_EQ(read.ActiveImage(), read.Images()[0]);
}

// Reordering, duplicating and renaming are stored at once: the depth chain follows the stored
// image order, and a crash before the next whole save must not bring back the old order or a row
// that names files that have been renamed.
TEST_F(ImageContainer, reorderDuplicateAndRenameWriteTheirRowsAtOnce)
{
    TvImage *a = add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    TvImage *c = add(QStringLiteral("C.jpg"));
    // Each call reads a fresh container from the database, so the checks see only what was already
    // written, not what is in memory.
    const auto storedNames = [&] {
        TvImageContainer read(&fProject, &fFrameDims);
        read.LoadFromDB(&fDB);
        return names(read);
    };

    fContainer.SortImagesUsingList({c, a, b});
    EXPECT_EQ(storedNames(), (QStringList{"C.jpg", "A.jpg", "B.jpg"}));

    // C's duplicates go right after C; B moves to the fifth place and its row order becomes 4, so
    // rows other than the new ones are rewritten as well.
    fContainer.DuplicateImages({c}, 2);
    EXPECT_EQ(storedNames(), (QStringList{"C.jpg", "C 1.jpg", "C 2.jpg", "A.jpg", "B.jpg"}));
    EXPECT_EQ(vReadRow(fDB, TvImage::RowTable(), b->IDGUID()).fRowOrder, QVariant(qint64(4)));

    TransmitCounter counter(&fContainer);
    // The rename moves A's photograph, writes its row and transmits once.
    fContainer.RenameImage(a, QStringLiteral("Tray 12.jpg"));
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_EQ(storedNames(), (QStringList{"C.jpg", "C 1.jpg", "C 2.jpg", "Tray 12.jpg", "B.jpg"}));
    EXPECT_TRUE(QFile::exists(rawFile(QStringLiteral("Tray 12.jpg"))));
    EXPECT_FALSE(QFile::exists(rawFile(QStringLiteral("A.jpg"))));

    // A refused name changes nothing, stored or on disk.
    for (const QString &refused : {QStringLiteral(""), QStringLiteral("x/y.jpg"), QStringLiteral("B.jpg")})
        EXPECT_THROW(fContainer.RenameImage(a, refused), EvFile) << refused.toStdString();
    EXPECT_EQ(a->Name(), QStringLiteral("Tray 12.jpg"));
    EXPECT_EQ(storedNames(), (QStringList{"C.jpg", "C 1.jpg", "C 2.jpg", "Tray 12.jpg", "B.jpg"}));
}

TEST_F(ImageContainer, mergingTakesImagesByGUIDAndNeverOverwritesAPhotographOfAnotherImage)
{
    TvImage *kept = add(QStringLiteral("Tray 1.jpg"));
    TvImage *shared = add(QStringLiteral("Tray 2.jpg"));

    // The other project has a copy of Tray 2 (same GUID, same photograph, now rectified), a different
    // image that is also called Tray 1.jpg, and a new Tray 3.
    TvFakeProject otherProject;
    TvImageContainer other(&otherProject, nullptr);
    const QString otherPath = fDir.File(QStringLiteral("Other"));
    other.setProjectPath(otherPath);
    TvImage *otherShared = other.AddImage(photo(QStringLiteral("Tray 2.jpg")));
    otherShared->changeIDGUID(shared->IDGUID());
    otherShared->Geometry()->setCoreDiamM(0.047);
    writeFile(otherPath + QStringLiteral("/Undistorted/Tray 2.jpg"), "merged rectified");
    TvImage *clash = other.AddImage(photo(QStringLiteral("Tray 1.jpg"), "merged"));
    TvImage *added = other.AddImage(photo(QStringLiteral("Tray 3.jpg"), "merged"));

    TransmitCounter counter(&fContainer);
    // AddImages returns report lines and transmits once for the whole merge.
    const QStringList report = fContainer.AddImages(other);
    EXPECT_EQ(counter.fCount, 1);
    // Images are matched by GUID: the shared image keeps its object and place and takes the
    // other's geometry. The other Tray 1.jpg has a different GUID and comes in as "Tray 1 1.jpg",
    // after the existing images.
    EXPECT_EQ(names(fContainer), (QStringList{"Tray 1.jpg", "Tray 2.jpg", "Tray 1 1.jpg", "Tray 3.jpg"}));
    EXPECT_EQ(numbers(fContainer), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(fContainer.Images()[1], shared);
    EXPECT_EQ(shared->Geometry()->CoreDiamM(), 0.047);
    EXPECT_EQ(fContainer.Images()[2]->IDGUID(), clash->IDGUID());
    EXPECT_EQ(fContainer.Images()[3]->IDGUID(), added->IDGUID());
    EXPECT_EQ(fContainer.Images()[2]->Container(), &fContainer);

    // Our photographs stay. The rectified picture of Tray 2, which this project lacked, is taken.
    // The one report line names the image that had to be renamed.
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 1.jpg"))), "photograph Tray 1.jpg");
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 1 1.jpg"))), "merged Tray 1.jpg");
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 2.jpg"))), "photograph Tray 2.jpg");
    EXPECT_EQ(readFile(projectPath() + QStringLiteral("/Undistorted/Tray 2.jpg")), "merged rectified");
    ASSERT_EQ(report.size(), 1);
    EXPECT_TRUE(report[0].contains(QStringLiteral("Tray 1 1.jpg")));
    EXPECT_EQ(kept->Name(), QStringLiteral("Tray 1.jpg"));

    // Every merged image has its row at once.
    EXPECT_EQ(vReadRow(fDB, TvImage::RowTable(), clash->IDGUID()).fData, fContainer.Images()[2]->SaveToBytes());
}

TEST_F(ImageContainer, mergingTheSameProjectAgainRefreshesItsImagesInPlace)
{
    add(QStringLiteral("Tray 1.jpg"));
    TvFakeProject otherProject;
    TvImageContainer other(&otherProject, nullptr);
    const QString otherPath = fDir.File(QStringLiteral("Other"));
    other.setProjectPath(otherPath);
    TvImage *clash = other.AddImage(photo(QStringLiteral("Tray 1.jpg"), "merged"));
    other.AddImage(photo(QStringLiteral("Tray 3.jpg"), "merged"));

    // The first merge brings in "Tray 1 1.jpg" and Tray 3, as in the previous test.
    fContainer.AddImages(other);
    const QStringList namesAfterFirst{"Tray 1.jpg", "Tray 1 1.jpg", "Tray 3.jpg"};
    ASSERT_EQ(names(fContainer), namesAfterFirst);

    // The other project goes on: its Tray 1 is rectified and has a new core diameter.
    writeFile(clash->getUndistortedImageFileName(), "rectified there");
    clash->Geometry()->setCoreDiamM(0.063);
    // The second merge finds the same GUIDs already here, so it updates those images in place
    // instead of adding or renaming again.
    const QStringList report = fContainer.AddImages(other);
    EXPECT_EQ(names(fContainer), namesAfterFirst);
    EXPECT_EQ(filesIn(projectPath() + QStringLiteral("/Raw")),
              (QStringList{"Tray 1 1.jpg", "Tray 1.jpg", "Tray 3.jpg"}))
        << "no further copy of a photograph";
    TvImage *merged = fContainer.Images()[1];
    EXPECT_EQ(merged->IDGUID(), clash->IDGUID());
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 1 1.jpg"))), "merged Tray 1.jpg");
    // The rectified picture from the other project is stored under the local name "Tray 1 1.jpg",
    // and the new diameter reaches the stored row.
    EXPECT_EQ(readFile(projectPath() + QStringLiteral("/Undistorted/Tray 1 1.jpg")), "rectified there");
    EXPECT_EQ(merged->Geometry()->CoreDiamM(), 0.063);
    EXPECT_EQ(vReadRow(fDB, TvImage::RowTable(), clash->IDGUID()).fData, merged->SaveToBytes());
    ASSERT_EQ(report.size(), 1);
    EXPECT_TRUE(report[0].contains(QStringLiteral("is called \"Tray 1 1.jpg\""))) << report[0].toStdString();
}

// A copy of this project logged elsewhere may carry another picture under an image's name, raw or
// rectified. The image here keeps its photographs and the frames set on them, and one text names
// every such image; the same bytes, or a rectified picture this project lacks, are taken as before.
TEST_F(ImageContainer, aMergeNeverReplacesAPhotographOfThisProject)
{
    // Every case shares one GUID between the two projects. Retaken: the raw bytes differ, so ours
    // are kept and reported and our record stays. Copy: all bytes match, so their record, with
    // 0.063, replaces ours without a report. Rectified Here: they have no rectified picture, so
    // our record stays and nothing is reported.
    const struct Case
    {
        const char *fName;
        const char *fOurRectified;   // null: not rectified here
        const char *fTheirRaw;       // "photograph": a copy of ours
        const char *fTheirRectified; // null: not rectified there
        bool fKept;                  // named in the report as kept
        bool fRecordStays;
    } cases[] = {
        {"Retaken.jpg", "ours rectified", "retaken", "ours rectified", true, true},
        {"Rectified Again.jpg", "ours rectified", "photograph", "theirs rectified", true, true},
        {"Copy.jpg", "same rectified", "photograph", "same rectified", false, false},
        {"Rectified There.jpg", nullptr, "photograph", "theirs rectified", false, false},
        // Our rectified picture goes with our frames: a record that has none must not replace them.
        {"Rectified Here.jpg", "ours rectified", "photograph", nullptr, false, true},
    };
    TvFakeProject otherProject;
    TvImageContainer other(&otherProject, nullptr);
    const QString otherPath = fDir.File(QStringLiteral("Other"));
    other.setProjectPath(otherPath);
    const auto undistorted = [](const QString &aProjectPath, const char *aName) {
        return aProjectPath + QStringLiteral("/Undistorted/") + QString::fromUtf8(aName);
    };
    std::vector<TvImage *> ours;
    std::vector<QByteArray> recordsBefore;
    for (const Case &c : cases) {
        TvImage *here = add(QString::fromUtf8(c.fName));
        here->Geometry()->setCoreDiamM(0.047);
        // The row is written now so that recordsBefore holds this project's stored record before
        // the merge.
        here->SaveToDB(&fDB);
        if (c.fOurRectified)
            writeFile(undistorted(projectPath(), c.fName), c.fOurRectified);
        TvImage *there = other.AddImage(photo(QString::fromUtf8(c.fName), c.fTheirRaw));
        // Taking our image's GUID makes the merge treat their image as the same image.
        there->changeIDGUID(here->IDGUID());
        there->Geometry()->setCoreDiamM(0.063);
        if (c.fTheirRectified)
            writeFile(undistorted(otherPath, c.fName), c.fTheirRectified);
        ours.push_back(here);
        recordsBefore.push_back(vReadRow(fDB, TvImage::RowTable(), here->IDGUID()).fData);
    }

    const QStringList report = fContainer.AddImages(other);
    ASSERT_EQ(report.size(), 1) << report.join(u'\n').toStdString();
    EXPECT_TRUE(report[0].contains(QStringLiteral("\"Retaken.jpg\", \"Rectified Again.jpg\"")))
        << report[0].toStdString();
    // The report also gives the other project's folder in native separators, where the photographs
    // that were not merged remain.
    EXPECT_TRUE(report[0].contains(QDir::toNativeSeparators(otherPath))) << "where the merged photographs are";
    EXPECT_EQ(filesIn(projectPath() + QStringLiteral("/Raw")),
              (QStringList{"Copy.jpg", "Rectified Again.jpg", "Rectified Here.jpg", "Rectified There.jpg",
                           "Retaken.jpg"}))
        << "no photograph comes in under another name";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.fName);
        EXPECT_EQ(report[0].contains(QString::fromUtf8(c.fName)), c.fKept);
        EXPECT_EQ(readFile(rawFile(QString::fromUtf8(c.fName))), "photograph " + QByteArray(c.fName));
        // Our rectified picture stays when the image is kept or when they have none; otherwise
        // theirs arrives. Rectified There has none here, so it receives "theirs rectified".
        EXPECT_EQ(readFile(undistorted(projectPath(), c.fName)),
                  QByteArray(c.fKept || !c.fTheirRectified ? c.fOurRectified : c.fTheirRectified));
        EXPECT_EQ(ours[i]->Geometry()->CoreDiamM(), c.fRecordStays ? 0.047 : 0.063)
            << "the frames go with the photograph";
        const QByteArray stored = vReadRow(fDB, TvImage::RowTable(), ours[i]->IDGUID()).fData;
        EXPECT_EQ(stored, ours[i]->SaveToBytes());
        // The stored row is unchanged exactly when our record was to stay, and it always matches
        // the image in memory.
        EXPECT_EQ(stored == recordsBefore[i], c.fRecordStays);
    }
}

TEST_F(ImageContainer, aMergeThatFindsNoFreeNameChangesNothing)
{
    TvImage *tray = add(QStringLiteral("Tray.jpg"));
    // With "Tray 1.jpg" to "Tray 100.jpg" all taken, the second Tray.jpg finds no name the merge
    // will take.
    for (int n = 1; n <= 100; ++n)
        writeFile(rawFile(QStringLiteral("Tray %1.jpg").arg(n)), "taken");

    // The other project has a changed copy of Tray, a new image, and another image called Tray.jpg
    // that can go nowhere.
    TvFakeProject otherProject;
    TvImageContainer other(&otherProject, nullptr);
    other.setProjectPath(fDir.File(QStringLiteral("Other")));
    TvImage *shared = other.AddImage(photo(QStringLiteral("Tray.jpg"), "merged"));
    shared->changeIDGUID(tray->IDGUID());
    shared->Geometry()->setCoreDiamM(0.063);
    TvImage *fresh = other.AddImage(photo(QStringLiteral("New.jpg"), "merged"));
    TvImage *homeless = other.AddImage(photo(QStringLiteral("Other Tray.jpg"), "merged"));
    homeless->setName(QStringLiteral("Tray.jpg"));

    const QByteArray trayBefore = tray->SaveToBytes();
    TransmitCounter counter(&fContainer);
    // The merge throws EvFile before changing anything: the shared image keeps its record, New.jpg
    // is neither copied nor written, and nothing transmits.
    EXPECT_THROW(fContainer.AddImages(other), EvFile);
    EXPECT_EQ(names(fContainer), QStringList{"Tray.jpg"});
    EXPECT_EQ(tray->SaveToBytes(), trayBefore);
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray.jpg"))), "photograph Tray.jpg");
    EXPECT_FALSE(QFile::exists(rawFile(QStringLiteral("New.jpg"))));
    // An empty record shows that no row was written for the fresh image.
    EXPECT_EQ(vReadRow(fDB, TvImage::RowTable(), fresh->IDGUID()).fData, QByteArray());
    EXPECT_EQ(counter.fCount, 0);
}

TEST_F(ImageContainer, aMergedImageNeverTakesOverAPhotographKeptInTheFolder)
{
    // An image removed with its files kept leaves its photograph and its rectified picture behind.
    TvImage *removed = add(QStringLiteral("Tray 5.jpg"));
    writeFile(projectPath() + QStringLiteral("/Undistorted/Tray 5.jpg"), "rectified Tray 5");
    // Removing without files leaves both Tray 5 files in the folder with no image of that name.
    fContainer.RemoveImage(removed, false);

    // Another image of that name, not yet rectified, comes in with the other project.
    TvFakeProject otherProject;
    TvImageContainer other(&otherProject, nullptr);
    other.setProjectPath(fDir.File(QStringLiteral("Other")));
    other.AddImage(photo(QStringLiteral("Tray 5.jpg"), "merged"));

    // The leftover photograph blocks the name, so the incoming image becomes "Tray 5 1.jpg" and
    // does not pick up the leftover rectified picture.
    const QStringList report = fContainer.AddImages(other);
    ASSERT_EQ(names(fContainer), QStringList{"Tray 5 1.jpg"});
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 5.jpg"))), "photograph Tray 5.jpg");
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 5 1.jpg"))), "merged Tray 5.jpg");
    EXPECT_FALSE(fContainer.Images()[0]->UndistortedImageExists());
    EXPECT_EQ(report.size(), 1);

    // A project kept in this same folder shares its photographs: its image keeps its name and file.
    TvImageContainer neighbour(&otherProject, nullptr);
    // The neighbour uses this same project folder, so its photograph already sits in Raw under its
    // name; merging keeps that name, makes no copy and reports nothing.
    neighbour.setProjectPath(projectPath());
    neighbour.AddImage(photo(QStringLiteral("Tray 6.jpg"), "shared"));
    EXPECT_TRUE(fContainer.AddImages(neighbour).isEmpty());
    EXPECT_EQ(names(fContainer), (QStringList{"Tray 5 1.jpg", "Tray 6.jpg"}));
    EXPECT_FALSE(QFile::exists(rawFile(QStringLiteral("Tray 6 1.jpg"))));
    EXPECT_EQ(readFile(rawFile(QStringLiteral("Tray 6.jpg"))), "shared Tray 6.jpg");
}

// Each stored name keeps only what follows its last slash or backslash; "..", "Raw/." and ""
// become empty, while dots inside a name such as "Tray..1.jpg" stay.
TEST(ImageNames, aStoredNameKeepsOnlyItsFileNamePart)
{
    const struct
    {
        const char *fStored;
        const char *fRead;
    } cases[] = {
        {"Tray 1.jpg", "Tray 1.jpg"},
        {"Tray..1.jpg", "Tray..1.jpg"},
        {"..jpg", "..jpg"},
        {"../Outside.jpg", "Outside.jpg"},
        {"..\\..\\Outside.jpg", "Outside.jpg"},
        {"/etc/passwd", "passwd"},
        {"..", ""},
        {"Raw/.", ""},
        {"", ""},
    };
    TvImage image(QStringLiteral("/project"));
    // The placeholder is the name that recordNamed swaps out for each stored name in turn.
    image.setName(QStringLiteral("Placeholder.jpg"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fStored);
        TvImage read(QStringLiteral("/project"));
        read.LoadFromBytes(recordNamed(image, QString::fromUtf8(c.fStored)));
        EXPECT_EQ(read.Name(), QString::fromUtf8(c.fRead));
        // What the user gives is held to the same rule.
        read.setName(QString::fromUtf8(c.fStored));
        EXPECT_EQ(read.Name(), QString::fromUtf8(c.fRead));
    }
}

TEST_F(ImageContainer, storedImageNamesNeverLeadOutOfTheProjectFolder)
{
    // Files beside the photograph folders that a name climbing out of "Raw" would reach.
    const QString victim = projectPath() + QStringLiteral("/Outside.jpg");
    writeFile(victim, "a file of the project folder");
    const QString otherPath = fDir.File(QStringLiteral("Other"));
    writeFile(otherPath + QStringLiteral("/Outside.jpg"), "a file of the other project's folder");
    TvImage *image = add(QStringLiteral("A.jpg"));

    // Removing, with its files, an image that a project file names "../Outside.jpg".
    TvImageContainer read(&fProject, &fFrameDims);
    read.setProjectPath(projectPath());
    read.LoadFromBytes(RecordBytes(kContainerClass, 2, guidN(20))
                           .i32(1)
                           .raw(recordNamed(*image, QStringLiteral("../Outside.jpg")))
                           .guid(QUuid())
                           .Data());
    ASSERT_EQ(names(read), QStringList{"Outside.jpg"});
    read.RemoveImage(read.Images()[0], true);
    EXPECT_EQ(readFile(victim), "a file of the project folder");

    // Merging a project that names one of its images so.
    TvFakeProject otherProject;
    TvImageContainer other(&otherProject, nullptr);
    other.setProjectPath(otherPath);
    // The other container's record is rewritten to name its image "../Outside.jpg" before the
    // merge.
    TvImage *hostile = other.AddImage(photo(QStringLiteral("B.jpg")));
    other.LoadFromBytes(RecordBytes(kContainerClass, 2, guidN(21))
                            .i32(1)
                            .raw(recordNamed(*hostile, QStringLiteral("../Outside.jpg")))
                            .guid(QUuid())
                            .Data());
    // The merged image comes in as "Outside.jpg" inside Raw, and the file beside the folder keeps
    // its content.
    fContainer.AddImages(other);
    EXPECT_EQ(names(fContainer), (QStringList{"A.jpg", "Outside.jpg"}));
    EXPECT_EQ(readFile(victim), "a file of the project folder");
}

TEST_F(ImageContainer, movingTheProjectFolderCopiesEveryImagesFilesOrNoneWhenOneCannotBeCopied)
{
    add(QStringLiteral("A.jpg"));
    TvImage *b = add(QStringLiteral("B.jpg"));
    writeFile(b->getUndistortedImageFileName(), "rectified B");
    const QString target = fDir.File(QStringLiteral("Saved As"));
    // A photograph already at the target shows whether a failed move overwrites it.
    writeFile(target + QStringLiteral("/Raw/A.jpg"), "a photograph that was there before");
    // B's rectified picture cannot be copied: a plain file is where its folder belongs.
    writeFile(target + QStringLiteral("/Undistorted"), "not a folder");
    // The move throws EvFile and undoes itself: the container and every image keep the old path,
    // A's file at the target is untouched and B's copy is gone.
    EXPECT_THROW(fContainer.setProjectPath(target), EvFile);
    EXPECT_EQ(fContainer.ProjectPath(), projectPath());
    for (const TvImage *image : fContainer.Images())
        EXPECT_EQ(image->ProjectPath(), projectPath());
    EXPECT_EQ(readFile(target + QStringLiteral("/Raw/A.jpg")), "a photograph that was there before");
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/Raw/B.jpg")));
    EXPECT_EQ(QDir(target + QStringLiteral("/Raw")).entryList(QDir::Files).size(), 1) << "no copy is left behind";

    QFile::remove(target + QStringLiteral("/Undistorted"));
    TransmitCounter counter(&fContainer);
    // With the blocking file gone the move succeeds: every image's files are copied, A's earlier
    // file at the target is replaced, and one transmission announces it.
    fContainer.setProjectPath(target);
    EXPECT_EQ(readFile(target + QStringLiteral("/Undistorted/B.jpg")), "rectified B");
    EXPECT_EQ(readFile(target + QStringLiteral("/Raw/A.jpg")), "photograph A.jpg");
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_EQ(fContainer.ProjectPath(), target);
    EXPECT_EQ(readFile(target + QStringLiteral("/Raw/B.jpg")), "photograph B.jpg");
    EXPECT_EQ(fContainer.Images()[0]->ProjectPath(), target);
    // Images added later land in the new folder.
    add(QStringLiteral("C.jpg"));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("/Raw/C.jpg")));
}

} // namespace
