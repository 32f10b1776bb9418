#pragma once

#include "TestSupport.h"
#include "project/vekKRDataStructures.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"
#include "maths/vekUndistortionMaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

// Stand-ins for the project and its core model, which images and elements reach only through
// their interfaces.
class TvFakeProject : public TvProjectServices
{
public:
    TvDatabase *fDatabase = nullptr;
    QUuid fID{QStringLiteral("{0C0FFEE0-1111-2222-3333-444455556666}")};
    QString fUser = QStringLiteral("geologist");
    // A clock that moves on by fTick at every reading, so that stamps taken one after the other
    // never tie unless a test sets fTick to 0.
    mutable double fNow = 46000.5;
    double fTick = 1.0 / 86400.0;
    // The images whose elements the project was asked to remove, in order.
    std::vector<TvImage *> fElementsRemovedFrom;
    std::function<void(TvImage &)> fOnRemoveElements;
    int fWholeProjectSaves = 0;
    std::function<void()> fOnSaveWholeProject;
    const TvPathSurvey *fActivePathSurvey = nullptr;

    TvDatabase *Database() const override { return fDatabase; }
    QUuid ProjectIDGUID() const override { return fID; }
    QString UserName() const override { return fUser; }
    double getCurrentDateTime() const override
    {
        const double now = fNow;
        fNow += fTick;
        return now;
    }
    void RemoveElementsOnImage(TvImage &aImage) override
    {
        fElementsRemovedFrom.push_back(&aImage);
        if (fOnRemoveElements)
            fOnRemoveElements(aImage);
    }
    void SaveWholeProject() override
    {
        ++fWholeProjectSaves;
        if (fOnSaveWholeProject)
            fOnSaveWholeProject();
    }
    const TvPathSurvey *ActivePathSurvey() const override { return fActivePathSurvey; }
};

class TvFakeCore : public TvCoreServices
{
public:
    explicit TvFakeCore(TvProjectServices &aProject) : fProject(aProject) {}

    TvProjectServices &Project() const override { return fProject; }
    void registerImageElement(TvImageElement *aElement) override { add(fElements, aElement); }
    void unregisterImageElement(TvImageElement *aElement) override { remove(fElements, aElement); }
    void registerCoreItem(TvCoreItem *aItem) override { add(fItems, aItem); }
    void unregisterCoreItem(TvCoreItem *aItem) override { remove(fItems, aItem); }
    void registerCoreInterval(TvCoreInterval *aInterval) override { add(fIntervals, aInterval); }
    void unregisterCoreInterval(TvCoreInterval *aInterval) override { remove(fIntervals, aInterval); }
    const std::vector<TvCoreItem *> &CoreItems() const override { return fItems; }

    std::vector<TvImageElement *> fElements;
    std::vector<TvCoreItem *> fItems;
    std::vector<TvCoreInterval *> fIntervals;

private:
    template <typename T>
    static void add(std::vector<T *> &aList, T *aItem)
    {
        if (std::find(aList.begin(), aList.end(), aItem) == aList.end())
            aList.push_back(aItem);
    }
    template <typename T>
    static void remove(std::vector<T *> &aList, T *aItem)
    {
        aList.erase(std::remove(aList.begin(), aList.end(), aItem), aList.end());
    }

    TvProjectServices &fProject;
};

// The project tables that images and elements write to, with the row convention's columns.
class TvModelTestDB : public TvDatabase
{
public:
    int GetVersion() const override { return 1; }

protected:
    void doMakeTables() override
    {
        Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Images "
                               "(ImageID PRIMARY KEY NOT NULL, Data, Version, RowOrder, ProjectID, deleted)"));
        for (const char *kind : {"FreeItem", "Segment", "CoreBlock", "Spacer", "Structure", "PointItem",
                                 "ContInterval", "DiscInterval"}) {
            const QString name = QString::fromLatin1(kind);
            Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1s (%1ID PRIMARY KEY NOT NULL, Data, Version, "
                                   "RowOrder, ProjectID, ImageID, deleted)")
                        .arg(name));
        }
    }
    void upgradeDB() override { writeDBVersion(1); }
};

// One row of a table as stored, for checks of the row convention.
struct RvStoredRow
{
    QByteArray fData;
    qint64 fVersion = 0;
    QVariant fRowOrder;
    QByteArray fProjectID;
    QVariant fImageID; // null, or the 16 bytes
    QVariant fDeleted;
};

inline RvStoredRow vReadRow(TvDatabase &aDB, const TvRowTable &aTable, const QUuid &aID)
{
    const bool hasImageID = aTable.Table() != QLatin1String("Images");
    TvStatement stmt = aDB.Prepare(QStringLiteral("SELECT Data, Version, RowOrder, ProjectID, %1, deleted FROM %2 WHERE %3 = @ID")
                                       .arg(hasImageID ? QStringLiteral("ImageID") : QStringLiteral("NULL"),
                                            aTable.Table(), aTable.KeyColumn()));
    aDB.BindGUID(stmt, "@ID", aID);
    RvStoredRow row;
    if (!stmt.Step())
        return row;
    auto variant = [&](int aCol, bool aBlob) -> QVariant {
        if (stmt.ColumnIsNull(aCol))
            return {};
        return aBlob ? QVariant(stmt.ColumnBlob(aCol)) : QVariant(stmt.ColumnInt(aCol));
    };
    row.fData = stmt.ColumnBlob(0);
    row.fVersion = stmt.ColumnInt(1);
    row.fRowOrder = variant(2, false);
    row.fProjectID = stmt.ColumnBlob(3);
    row.fImageID = variant(4, true);
    row.fDeleted = variant(5, false);
    return row;
}

// Counts the transmissions of one radio.
struct TransmitCounter : TvRadio
{
    explicit TransmitCounter(TvRadio *aRadio) { ListenTo(aRadio); }
    ~TransmitCounter() override { StopListeningToAll(); }
    int fCount = 0;

protected:
    void doReceive(TvRadio *) override { ++fCount; }
};

// Listens to radios only to learn which of them are freed: a radio that goes disconnects from all
// that listen to it. Tells whether everything it watched has gone, and what it watches still.
struct FreedWatch : TvRadio
{
    ~FreedWatch() override { StopListeningToAll(); }
    void Watch(TvRadio *aRadio) { ListenTo(aRadio); }
    bool Freed(const TvRadio *aRadio) const { return std::find(fFreed.begin(), fFreed.end(), aRadio) != fFreed.end(); }
    // aList without the radios freed so far, in its order.
    template <typename T>
    std::vector<T *> Surviving(std::vector<T *> aList) const
    {
        std::erase_if(aList, [this](T *aRadio) { return Freed(aRadio); });
        return aList;
    }
    std::vector<const TvRadio *> fFreed;

protected:
    void doDisconnect(TvRadio *aSender) override { fFreed.push_back(aSender); }
};

// A small JPEG file of a given size, with a mark in its top-left corner.
inline void vWriteJPEG(const QString &aFileName, int aWidth = 40, int aHeight = 20)
{
    QImage image(aWidth, aHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(0, 0, 0));
    image.save(aFileName, "JPEG");
}

// The photographs "A.jpg" and "B.jpg" written into aDir and added to the container, in that order.
inline std::vector<TvImage *> vAddTwoPhotographs(TvImageContainer &aContainer, const TestDir &aDir)
{
    std::vector<TvImage *> images;
    for (const char *name : {"A.jpg", "B.jpg"}) {
        const QString file = aDir.File(QString::fromLatin1(name));
        vWriteJPEG(file);
        images.push_back(aContainer.AddImage(file));
    }
    return images;
}

// What a rectification leaves of a tray of aFrame (0.36 x 0.16 m) on a 400 x 200 picture at 1000
// pixels a metre: the rectified file (aScratchFile, filled with aFill, copied into place), the
// frames with the tray's corners at (20, 20) and (380, 180), a 60 mm core and the tray dividers.
inline void vPretendRectified(TvImage &aImage, TvFrameDim *aFrame, const QString &aScratchFile,
                              const QColor &aFill = QColor(90, 90, 90))
{
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(aFill);
    picture.save(aScratchFile, "JPEG");
    aImage.CopyUndistortedFileToUndistortedFolder(aScratchFile);
    aImage.setFrameDim(aFrame);
    aImage.EFrame()->Place({RvFPoint{10, 10}, RvFPoint{390, 190}});
    aImage.UFrame()->Place({RvFPoint{20, 20}, RvFPoint{380, 20}, RvFPoint{380, 180}, RvFPoint{20, 180}});
    aImage.Geometry()->setPixPerMetre(1000.0);
    aImage.Geometry()->setCoreDiamM(0.06);
    aImage.CoreTrayDividers()->place();
    aImage.Transmit();
}

// Reference points of a tray lying square on the photograph from (aLeft, aTop) to (aRight,
// aBottom): corners clockwise from the top left, each midpoint halfway along its side.
inline RvRawFrame vRectangleRawFrame(double aLeft, double aTop, double aRight, double aBottom)
{
    const RvFPoint c[4] = {{aLeft, aTop}, {aRight, aTop}, {aRight, aBottom}, {aLeft, aBottom}};
    RvRawFrame frame{};
    for (int i = 0; i < 4; ++i) {
        frame[size_t(2 * i)] = c[i];
        frame[size_t(2 * i + 1)] = c[i].Add(c[(i + 1) % 4]).Scale(0.5);
    }
    return frame;
}

// An environment variable set for the life of one test (the user's folders inside a test folder).
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *aName, const QString &aValue) : fName(aName)
    {
        if (qEnvironmentVariableIsSet(aName))
            fOld = qgetenv(aName);
        qputenv(aName, aValue.toLocal8Bit());
    }
    ~ScopedEnvironment()
    {
        if (fOld)
            qputenv(fName, *fOld);
        else
            qunsetenv(fName);
    }

private:
    const char *fName;
    std::optional<QByteArray> fOld;
};

// The user's home, roaming data and settings folders inside one test folder, so that no test reads
// or writes the real ones. A fixture takes it as its first base: the folders outlive everything the
// fixture holds.
struct TestUserFolders
{
    TestDir fDir;
    ScopedEnvironment fHome{"HOME", fDir.File(QStringLiteral("home"))};
    ScopedEnvironment fData{"XDG_DATA_HOME", fDir.File(QStringLiteral("roaming"))};
    ScopedEnvironment fConfig{"XDG_CONFIG_HOME", fDir.File(QStringLiteral("no-config"))};
};
