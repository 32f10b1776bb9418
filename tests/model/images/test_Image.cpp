/*
 * Tests the single-image model: how an image names its raw and rectified files under a project
 * folder, renames and copies them, carries them to another project folder, decodes its
 * photographs, and writes and reads its record. The fixture puts an image in a temporary folder
 * with both files present and a scale set, which the tests treat as a rectified image. A
 * TransmitCounter on the image shows how many changes a call announced, alongside the file
 * effects. The record tests build the expected bytes by hand with RecordBytes and compare them
 * with what SaveToBytes writes and LoadFromBytes accepts.
 */
#include "vekCore/LogFormatFixtures.h"
#include "ModelFakes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>

namespace {

// Class GUID that heads each image record; imageRecord passes it to RecordBytes so the expected
// bytes start with the same header that SaveToBytes writes.
const QUuid kImageClass(QStringLiteral("{504B0E9C-C6FC-4ECE-BA10-4592C8FD4863}"));

// An image in a project folder, with both of its files.
class ImageFiles : public ::testing::Test
{
protected:
    // Both files are written before the scale is set. UndistortedImageExists needs the rectified
    // file and the scale together, as the first test shows, so every test starts from an image
    // that counts as rectified.
    ImageFiles()
    {
        fImage.setName(QStringLiteral("Tray 1.jpg"));
        writeFile(fImage.getRawImageFileName(), "raw photograph");
        writeFile(fImage.getUndistortedImageFileName(), "rectified picture");
        // The scale that the rectification writes with the picture.
        fImage.Geometry()->setPixPerMetre(1000.0);
    }
    // These helpers build paths from the project path and a fixed folder name, independently of
    // the image's own name functions, so the tests check those functions against a known layout.
    QString raw(const QString &aName) const { return fDir.Path() + QStringLiteral("/Raw/") + aName; }
    QString undistorted(const QString &aName) const { return fDir.Path() + QStringLiteral("/Undistorted/") + aName; }

    TestDir fDir;
    // fDir is declared before fImage, so the folder exists and its path is ready when the image is
    // constructed from it.
    TvImage fImage{fDir.Path()};
};

TEST_F(ImageFiles, filesAreNamedAfterTheImageInTheRawAndUndistortedFolders)
{
    EXPECT_EQ(fImage.getRawImageFileName(), raw(QStringLiteral("Tray 1.jpg")));
    // The overload that takes a folder puts the Undistorted folder under that folder instead of
    // under the image's project path.
    EXPECT_EQ(fImage.getUndistortedImageFileName(QStringLiteral("/other")), QStringLiteral("/other/Undistorted/Tray 1.jpg"));
    EXPECT_TRUE(fImage.UndistortedImageExists());
    // A picture under the name without the scale its rectification gives, as a rectification cut
    // short between the two leaves it, is no rectified image.
    TvImage cutShort(fDir.Path());
    cutShort.setName(QStringLiteral("Tray 1.jpg"));
    EXPECT_FALSE(cutShort.UndistortedImageExists());
    // Only the file-name part of a path becomes the name, whichever separator the path uses.
    fImage.setName(QStringLiteral("C:\\Photos\\Tray 9.jpg"));
    EXPECT_EQ(fImage.Name(), QStringLiteral("Tray 9.jpg"));
    fImage.setName(QStringLiteral("/home/me/Tray 8.jpg"));
    EXPECT_EQ(fImage.Name(), QStringLiteral("Tray 8.jpg"));
    // The scale is still set here, but no files exist under the new name, so the check depends on
    // the file under the current name and not on the scale alone.
    EXPECT_FALSE(fImage.UndistortedImageExists());
}

TEST_F(ImageFiles, renamingMovesBothFilesAndTransmitsOnce)
{
    TransmitCounter counter(&fImage);
    // Both files move and the counter reads 1, so a rename announces itself once, not once per
    // file.
    fImage.ChangeName(QStringLiteral("Tray 2.jpg"));
    EXPECT_EQ(fImage.Name(), QStringLiteral("Tray 2.jpg"));
    EXPECT_EQ(counter.fCount, 1);
    EXPECT_EQ(readFile(raw(QStringLiteral("Tray 2.jpg"))), "raw photograph");
    EXPECT_EQ(readFile(undistorted(QStringLiteral("Tray 2.jpg"))), "rectified picture");
    EXPECT_FALSE(QFile::exists(raw(QStringLiteral("Tray 1.jpg"))));
    EXPECT_FALSE(QFile::exists(undistorted(QStringLiteral("Tray 1.jpg"))));

    // The same name again does nothing at all.
    fImage.ChangeName(QStringLiteral("Tray 2.jpg"));
    EXPECT_EQ(counter.fCount, 1);
}

TEST_F(ImageFiles, aRenameThatCannotBeDoneLeavesNameAndFilesAsTheyWere)
{
    writeFile(raw(QStringLiteral("Taken raw.jpg")), "another photograph");
    writeFile(undistorted(QStringLiteral("Taken rectified.jpg")), "another picture");
    // A folder in the way makes the second rename fail after the first has been done.
    QDir().mkpath(undistorted(QStringLiteral("Blocked.jpg")));

    // Each case is a name that ChangeName must refuse; for the two clashes with existing files the
    // exact message is checked as well.
    struct Case
    {
        QString fNewName;
        QString fMessage; // empty: only the exception class is checked
    } cases[] = {
        {QString(), {}},
        {QStringLiteral("Trays/Tray 2.jpg"), {}},
        {QStringLiteral("Trays\\Tray 2.jpg"), {}},
        {QStringLiteral("."), {}},
        {QStringLiteral(".."), {}},
        {QStringLiteral("Taken raw.jpg"), QStringLiteral("Raw image file already exists!")},
        {QStringLiteral("Taken rectified.jpg"), QStringLiteral("Undistorted image file already exists!")},
        {QStringLiteral("Blocked.jpg"), {}},
    };
    TransmitCounter counter(&fImage);
    // Every refused name has to throw EvFile and leave the name and both files as they were; the
    // count after the loop shows that no refused rename transmitted.
    for (const Case &c : cases) {
        try {
            fImage.ChangeName(c.fNewName);
            // Reached only when ChangeName returned without throwing, which counts as a failure
            // for that case.
            ADD_FAILURE() << "renamed to " << c.fNewName.toStdString();
        } catch (const EvFile &error) {
            if (!c.fMessage.isEmpty()) {
                EXPECT_EQ(error.Message(), c.fMessage);
            }
        }
        EXPECT_EQ(fImage.Name(), QStringLiteral("Tray 1.jpg"));
        EXPECT_EQ(readFile(raw(QStringLiteral("Tray 1.jpg"))), "raw photograph") << c.fNewName.toStdString();
        EXPECT_EQ(readFile(undistorted(QStringLiteral("Tray 1.jpg"))), "rectified picture");
    }
    // For "Blocked.jpg" the raw rename succeeded before the undistorted one hit the folder; no raw
    // file under the new name means the first rename was undone.
    EXPECT_FALSE(QFile::exists(raw(QStringLiteral("Blocked.jpg"))));
    // The file whose name clashed is left with its own content, not overwritten.
    EXPECT_EQ(readFile(raw(QStringLiteral("Taken raw.jpg"))), "another photograph");
    EXPECT_EQ(counter.fCount, 0);
}

TEST_F(ImageFiles, copiesReplaceTheTargetRaiseOnFailureAndLeaveAFileCopiedOntoItself)
{
    writeFile(fDir.File(QStringLiteral("new.jpg")), "new photograph");
    fImage.CopyRawFileToRawFolder(fDir.File(QStringLiteral("new.jpg")));
    EXPECT_EQ(readFile(fImage.getRawImageFileName()), "new photograph");

    // The source is the target itself, given once by the identical path and once through "..":
    // both must be recognised as the same file so the content survives.
    fImage.CopyRawFileToRawFolder(fImage.getRawImageFileName());
    EXPECT_EQ(readFile(fImage.getRawImageFileName()), "new photograph");
    fImage.CopyRawFileToRawFolder(fDir.Path() + QStringLiteral("/Raw/../Raw/Tray 1.jpg"));
    EXPECT_EQ(readFile(fImage.getRawImageFileName()), "new photograph");

    // A missing source throws EvFile; the existing rectified file keeps its content and the single
    // file in the folder shows nothing half-written was left beside it.
    EXPECT_THROW(fImage.CopyUndistortedFileToUndistortedFolder(fDir.File(QStringLiteral("missing.jpg"))), EvFile);
    EXPECT_EQ(readFile(fImage.getUndistortedImageFileName()), "rectified picture");
    EXPECT_EQ(QDir(fDir.Path() + QStringLiteral("/Undistorted")).entryList(QDir::Files).size(), 1);

    // A new image gets its folder made.
    TvImage other(fDir.File(QStringLiteral("Elsewhere")));
    other.setName(QStringLiteral("Tray 3.jpg"));
    other.CopyUndistortedFileToUndistortedFolder(fDir.File(QStringLiteral("new.jpg")));
    EXPECT_TRUE(QFileInfo::exists(other.getUndistortedImageFileName()));
}

TEST_F(ImageFiles, movingToAnotherProjectFolderCopiesTheFilesThatExist)
{
    // Only the raw file exists when the project path changes, so the move copies that one and
    // creates no rectified file at the target.
    QFile::remove(fImage.getUndistortedImageFileName());
    const QString target = fDir.File(QStringLiteral("Saved As"));
    fImage.setProjectPath(target);
    EXPECT_EQ(fImage.ProjectPath(), target);
    EXPECT_EQ(readFile(target + QStringLiteral("/Raw/Tray 1.jpg")), "raw photograph");
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/Undistorted/Tray 1.jpg")));
    EXPECT_TRUE(QFile::exists(raw(QStringLiteral("Tray 1.jpg")))); // nothing is deleted
}

TEST_F(ImageFiles, photographsDecodeAsStoredAndFailuresReportFalse)
{
    QImage picture;
    // The fixture's raw file is plain text, so decoding fails, returns false and leaves the image
    // null.
    EXPECT_FALSE(fImage.GetRawImageAsJPEG(picture)); // not a JPEG
    EXPECT_TRUE(picture.isNull());
    // vWriteJPEG replaces the text with a real 64 by 32 JPEG so decoding can succeed.
    vWriteJPEG(fImage.getRawImageFileName(), 64, 32);
    ASSERT_TRUE(fImage.GetRawImageAsJPEG(picture));
    EXPECT_EQ(picture.size(), QSize(64, 32));
    QFile::remove(fImage.getUndistortedImageFileName());
    EXPECT_FALSE(fImage.GetUndistortedImageAsJPEG(picture));
    // A camera's orientation tag is not applied: reference points are pixels of the file as stored.
    QByteArray jpeg = readFile(fImage.getRawImageFileName());
    const QByteArray exifRotated90 = hexBytes("FFE1 0022 457869660000 49492A00 08000000 0100 1201 0300 01000000 0600 0000 00000000");
    // The segment is inserted just after the file's first two bytes; the auto-transforming reader
    // below checks that Qt does take it as a turn.
    jpeg.insert(2, exifRotated90);
    writeFile(fImage.getRawImageFileName(), jpeg);
    QImageReader turning(fImage.getRawImageFileName());
    // With auto-transform on, Qt swaps the sides to 32 by 64. That proves the tag works, so the
    // unchanged 64 by 32 from GetRawImageAsJPEG shows it is ignored.
    turning.setAutoTransform(true);
    ASSERT_EQ(turning.read().size(), QSize(32, 64)); // the tag is there and would turn the picture
    ASSERT_TRUE(fImage.GetRawImageAsJPEG(picture));
    EXPECT_EQ(picture.size(), QSize(64, 32));
    // The header's size is the stored one too, and nothing is made up for what is no JPEG.
    EXPECT_EQ(vJPEGSize(fImage.getRawImageFileName()), QSize(64, 32));
    // The undistorted file is made plain text again so vJPEGSize meets a file that exists but is
    // no JPEG, and then one that does not exist.
    writeFile(fImage.getUndistortedImageFileName(), "rectified picture");
    EXPECT_FALSE(vJPEGSize(fImage.getUndistortedImageFileName()).isValid());
    EXPECT_FALSE(vJPEGSize(fDir.Path() + QStringLiteral("/missing.jpg")).isValid());

    // The reader admits the pixels of a 48-megapixel photograph.
    EXPECT_GE(QImageReader::allocationLimit(), 8000 * 6000 * 4 / (1024 * 1024));
}

// The image record: frame-dimension GUID, name, the three frames, a reserved field (33 bytes in
// version 3, 1 in version 2, none in version 1), the geometry and the tray dividers.
QByteArray imageRecord(const TvImage &aImage, quint32 aVersion, const QByteArray &aReserved)
{
    // The version and the reserved bytes are given by the caller, so one helper yields the current
    // record and the older layouts, with filler that need not be zeros.
    return RecordBytes(kImageClass, aVersion, aImage.IDGUID())
        .guid(aImage.FrameDimIDGUID())
        .str(aImage.Name())
        .raw(aImage.RFrame()->SaveToBytes())
        .raw(aImage.EFrame()->SaveToBytes())
        .raw(aImage.UFrame()->SaveToBytes())
        .raw(aReserved)
        .raw(aImage.Geometry()->SaveToBytes())
        .raw(aImage.CoreTrayDividers()->SaveToBytes())
        .Data();
}

TEST(ImageRecords, theRecordNestsTheFramesGeometryAndDividersAroundAReservedField)
{
    auto frameDim = TvFrameDim::Make(QStringLiteral("Tray"), 1.0, 0.5, 0.1);
    frameDim->changeIDGUID(guidN(11));
    TvImage image(QStringLiteral("/nowhere"));
    image.changeIDGUID(guidN(10));
    image.setName(QStringLiteral("Tray 4.jpg"));
    image.RFrame()->Place({3, 4});
    // The rectified frame is placed from four corners, 1000 by 500 pixels, so the record holds a
    // placed UFrame next to the placed RFrame.
    image.UFrame()->Place({RvFPoint{100, 50}, RvFPoint{1100, 50}, RvFPoint{1100, 550}, RvFPoint{100, 550}});
    image.setFrameDim(frameDim.get());
    image.Geometry()->setCoreDiamM(0.06);
    image.CoreTrayDividers()->setChannelCount(3);

    // A fresh save is version 3 with 33 zero bytes in the reserved field.
    EXPECT_EQ(image.SaveToBytes(), imageRecord(image, 3, QByteArray(33, 0)));

    // Each version, with reserved bytes that are not zero, must read back to the same image.
    // Re-saving gives the version-3 bytes, so reserved content is skipped on reading and not kept.
    for (const auto &[version, reserved] : {std::pair<quint32, QByteArray>{1, {}}, {2, QByteArray(1, 'x')},
                                            {3, QByteArray(33, 'y')}}) {
        TvImage read(QStringLiteral("/nowhere"));
        read.LoadFromBytes(imageRecord(image, version, reserved));
        EXPECT_EQ(read.IDGUID(), guidN(10));
        EXPECT_EQ(read.Name(), QStringLiteral("Tray 4.jpg"));
        EXPECT_EQ(read.FrameDimIDGUID(), guidN(11));
        EXPECT_EQ(read.FrameDim(), nullptr); // linked again by the container
        EXPECT_TRUE(read.RFrame()->Placed());
        EXPECT_EQ(read.Geometry()->CoreDiamM(), 0.06);
        EXPECT_EQ(read.CoreTrayDividers()->getChannelCount(), 3);
        EXPECT_EQ(read.SaveToBytes(), image.SaveToBytes()) << "version " << version;
    }
}

TEST(ImageRecords, aRectifiedImageWithUnplacedDividersGetsThemLaidOutOnLoading)
{
    TestDir dir;
    TvImage image(dir.Path());
    image.setName(QStringLiteral("Tray 5.jpg"));
    image.UFrame()->Place({RvFPoint{0, 0}, RvFPoint{1000, 0}, RvFPoint{1000, 400}, RvFPoint{0, 400}});
    image.Geometry()->setPixPerMetre(1000.0);
    // The record is saved before any rectified file exists; the same bytes are loaded twice, once
    // without the file and once with it.
    const QByteArray record = image.SaveToBytes();

    TvImage notRectified(dir.Path());
    // With no rectified file on disk, loading leaves the dividers unplaced even though the record
    // has a placed UFrame and a scale.
    notRectified.LoadFromBytes(record);
    EXPECT_FALSE(notRectified.CoreTrayDividers()->Placed());

    writeFile(image.getUndistortedImageFileName(), "rectified picture");
    TvImage rectified(dir.Path());
    rectified.LoadFromBytes(record);
    // With the file present the dividers are laid out on loading; their bottom-right Y of 400 is
    // the bottom edge of the 1000 by 400 UFrame.
    EXPECT_TRUE(rectified.CoreTrayDividers()->Placed());
    EXPECT_EQ(rectified.CoreTrayDividers()->BottomRightCornerPoint().Y, 400);
}

} // namespace
