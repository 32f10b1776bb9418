#pragma once

#include "core/vekCoreBlocks.h"
#include "core/vekCoreModel.h"
#include "images/vekImageContainer.h"
#include "project/vekKRDatabase.h"
#include "logformats/vekPathSurveys.h"
#include "project/vekProjectLogs.h"
#include "core/vekSegments.h"

#include <array>
#include <functional>

class QWidget;
class TvFileLock;
class TvLogFormatContainer;

// What a project takes from the model that holds it: the shared log-format store that older project
// files are matched against, the window that owns progress windows, the user that stamps name and
// the clock they read. Without a model the stamps name the system's user and read the system clock.
struct RvProjectModelLinks
{
    const TvLogFormatContainer *fStoreLogFormats = nullptr;
    QWidget *fMainWindow = nullptr;
    // The model's current user; it outlives every project of the model.
    const QString *fUserName = nullptr;
    std::function<double()> fClock = {};
};

// The logging data of one borehole. On disk it is the database <folder>/<name>.Quenhollow beside the
// folders of photographs; in memory it owns the database connection, its own copy of the log
// format, the core model, the images, the eight element logs and the path surveys, and keeps the
// collar position. While the database is open every element's own write-through lands in it; Save
// rewrites the whole project inside one savepoint.
// The project that a program edits holds the lock file "<name>.QuenhollowLock$" beside its file for
// as long as it is open there (LockFile), so that a second program, on this computer or another,
// cannot open it too and undo the first one's work with its next save. Projects that are only read
// (one merged in, a backup's source) take no lock; nothing in the project file tells of the lock.
class TvKRProject : public TvDBPersistent, public TvProjectServices, private TvCoreLogs, private TvSegmentItemLogs
{
public:
    static constexpr quint32 CURRENT_VERSION = 7;
    static const QString cProjectFileExt; // ".Quenhollow"
    // The size of the project's row data in the Projects table.
    static constexpr int cProjectRowBytes = 80;

    explicit TvKRProject(RvProjectModelLinks aLinks = {});
    ~TvKRProject() override;

    // --- what images and elements ask of the project
    TvDatabase *Database() const override;
    QUuid ProjectIDGUID() const override { return IDGUID(); }
    QString UserName() const override;
    double getCurrentDateTime() const override;
    void RemoveElementsOnImage(TvImage &aImage) override;
    const TvPathSurvey *ActivePathSurvey() const override
    {
        return fPathSurveyContainer ? fPathSurveyContainer->ActivePathSurvey() : nullptr;
    }

    const RvProjectModelLinks &ModelLinks() const { return fLinks; }
    TvKRDatabase &KRDatabase() const { return *fDatabase; }
    const QString &FilePath() const { return fFilePath; }
    const QString &Name() const { return fName; }
    const QString &ArchiveName() const { return fArchiveName; }
    TvLogFormat &LogFormat() const { return *fLogFormat; }
    TvCore &Core() const { return *fCore; }
    TvImageContainer &ImageContainer() const { return *fImageContainer; }
    TvSegmentLog &SegmentLog() const { return fSegmentLog->Log(); }
    TvCoreBlockLog &CoreBlockLog() const { return fCoreBlockLog->Log(); }
    TvSpacerLog &SpacerLog() const { return fSpacerLog->Log(); }
    TvProjectLog &Log(TvLogKind aKind) const;
    TvKRItemLogs &ItemLogs() const { return *fItemLogs; }
    TvDBPathSurveyContainer &PathSurveyContainer() const { return *fPathSurveyContainer; }
    const RvVector &CollarCoordinates() const { return fCollarCoordinates; }
    TvMapGrid *CollarMapGrid() const { return fCollarMapGrid; }
    const QUuid &CollarMapGridID() const { return fCollarMapGridID; }

    QString getFileName() const;

    // The lock file that guards the project file aFileName, beside it.
    static QString LockFileNameFor(const QString &aFileName);
    // Takes the lock of the project file aFileName (of the file it leads to, when it is a symbolic
    // link) for as long as the returned lock lives. Raises
    // EvFileInUse naming the file when another program has it open, or when its lock file cannot be
    // made there; a lock file that nobody holds (its program was killed) is taken over.
    static std::unique_ptr<TvFileLock> LockProjectFile(const QString &aFileName);
    // Holds the lock of the project's own file from now on: aHeld when it is that lock (handed on
    // from the project that had the file open before, so that no other program slips in between),
    // the one held already when it is, else a new one. Raises as LockProjectFile, holding what it
    // held before.
    void LockFile(std::unique_ptr<TvFileLock> aHeld = {});
    // Hands over the lock held; the project holds none afterwards.
    std::unique_ptr<TvFileLock> TakeFileLock();
    bool HoldsFileLock() const { return fFileLock != nullptr; }
    // The lock file held; empty while none is.
    QString LockFileName() const;
    // Closes the database; the folder and name follow the file name, and the folder is made. A
    // symbolic link names the file it leads to: the project is that file, with its folders of
    // photographs, its lock and its name (the folders on the way stay as the user spelt them).
    void setFileName(const QString &aFileName);
    void setFilePath(const QString &aFilePath);

    // How OpenFile treats a file name under which no file exists.
    enum class TvOpenMode { omOpenExisting, omCreate };
    // Converts an older single-stream project file found under the name, then opens the database on
    // it. Raises EvFileRefused "Error opening file." naming the file when omOpenExisting finds no file,
    // EvFileRefused when it finds no project there (CheckProjectFile) or a damaged one, and passes on
    // every other failure to open the database (a schema newer than this program's) with the
    // database closed.
    void OpenFile(const QString &aFileName, TvOpenMode aMode = TvOpenMode::omOpenExisting);
    // Raises EvFileRefused, and leaves the file as it is, unless the existing file aFileName holds a
    // project: an older single-stream project file, or a project database (its tables; a file whose
    // first save was cut short has no project row yet, and opens empty). Another program's database,
    // a text file or an empty file is "not a project"; a database that SQLite finds malformed as it
    // reads the schema (a file cut short) is "damaged"; a file that may not be read "cannot be read".
    // Only the schema is read, whatever the size, and nothing is made or rolled back beside the file
    // (a log of another program's database, its journal): a project's own journal is rolled back
    // by its real opening. aChosenFor ends the advice to a file that is no project: what the file
    // was chosen for.
    static void CheckProjectFile(const QString &aFileName, const QString &aChosenFor = QStringLiteral("to open"));
    void CloseFile();
    // Reads the project from its file; damage SQLite meets on the way raises EvFileRefused "damaged".
    // What was read is what the project holds: from here on only commits of other programs into the
    // file refuse its writes.
    void Load();
    // Rewrites the whole project. Raises EvFileGone "Database file not open." naming the file while
    // it is closed (a backup or a Save As that could not open it again): a save must never seem to
    // succeed while it wrote nothing. Like every write into the file, it raises
    // EvFileChangedElsewhere and writes nothing when another program committed into the file
    // since this project was loaded (vTakeFileAsSeen).
    void Save();
    // Saves the project as it is closed: like Save, but what the file holds already is not written
    // again, so that a project closed with nothing changed leaves its file as it was, to the byte.
    // A file deleted, moved or replaced while open still raises EvFileGone, for the project is then
    // in no file.
    void SaveChanges();
    void SaveWholeProject() override { Save(); }
    // Writes the whole project into a new database under aFileName and continues there, with the
    // photographs copied along. The new file and the copies are written beside their targets and
    // renamed into place once all are made, so a failure leaves the project where it was with every
    // image, and every file under the new names as it was. Saving onto the project's own file is a
    // plain Save. Photographs of other files already under the new folder's Raw and Undistorted
    // names are replaced only with aReplacePhotographs; otherwise EvFile names them and nothing is
    // written. A file under the new name that another program has open is never written over: the
    // new name's lock is taken before anything is written (EvFileInUse), and a project that held
    // the lock of its file holds the new one's afterwards, letting go of the old.
    void SaveAs(const QString &aFileName, bool aReplacePhotographs = false);
    // The files that a Save As to aFileName would replace in its Raw and Undistorted folders: files
    // of the same names as this project's photographs that are neither those photographs nor copies
    // of them (as a Save As cut short leaves). Call RemoveStaleTempFiles for aFileName first.
    QStringList PhotographsInTheWay(const QString &aFileName) const;
    // Removes what writes cut short left beside the project file aFileName and in the Raw and
    // Undistorted folders beside it: the program's own temporary files, nobody else's.
    static void RemoveStaleTempFiles(const QString &aFileName);

    void CopyLogFormat(const TvLogFormat &aLogFormat);
    // Takes over the other project's images, logged items and path surveys, matched by GUID, then
    // saves. Returns a text for each image whose name there differs from its name here. Raises
    // EvPersistent when aMergeProject is this project or was read from its file, and EvFile, with
    // nothing taken in, when one of its images finds no free name here. aProgress hears of each
    // step: every image, element and path survey of the other project, then the save. What it
    // writes goes into the file in one transaction. A merge that fails leaves the file as it was and
    // takes away the photographs it copied in; the project in memory keeps what it took in so far,
    // so its owner reads it anew from the file (TvKRProjectContainer::ReloadProject).
    QStringList MergeDataFrom(TvKRProject &aMergeProject, const TvStepProgress &aProgress = {});
    void BackupToFile(const QString &aFileName, bool aIncludeRawFiles);
    // The GUID of the project stored in a project file, read without changing the file; null when
    // the file holds no project or is no project database.
    static QUuid ReadProjectIDFromFile(const QString &aFileName);
    // The names of the images of the project stored in a project file, read without changing the
    // file; empty when the file holds none or is no project database.
    static QStringList ReadImageNamesFromFile(const QString &aFileName);
    // The same into aNames, telling whether they are all the file names: false when the file cannot
    // be read (no permission, damaged, no project database), when a record is damaged, or when the
    // file is in the middle of a write (a journal a crash left, another program's write-ahead log)
    // that a look at it as it lies would miss. An empty file names none, and is read whole.
    static bool ReadImageNamesFromFile(const QString &aFileName, QStringList &aNames);
    // What it put on a segment and what it left, over the four logs of items on the core.
    RvSnapCount SnapToSegmentLine();
    void SetCollarCoordinates(const RvVector &aCoordinates, TvMapGrid *aMapGrid);
    void setArchiveName(const QString &aArchiveName);
    void UpdatePathSurveyCollarCoordinates();
    // Writes the surveys, the active survey and the collar at once, so that what the Borehole Path
    // commands change never waits for the next whole save. Nothing happens while no database is open.
    void SavePathSurveys();
    void ensureCollarMapGridIsSet();
    void changeDataMarkerIDGUID(TvDataMarker *aDataMarker, const QUuid &aNewIDGUID);
    void switchDuplicateDataMarker(TvDataMarker *aFromDataMarker, TvDataMarker *aToDataMarker);

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return CURRENT_VERSION; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;
    void doLoadFromDB(TvDatabase *aDB) override;
    void doSaveToDB(TvDatabase *aDB) override;

private:
    class TvLoadLookups;
    // TvCoreLogs
    void sortAndLinkCoreBlocks() override { CoreBlockLog().sortAndLinkCoreBlocks(); }
    void AssignStartPoints() override;
    void CalculateDiscreteIntervalStats() override;
    bool TakesItemNumber(const TvImageElement &aElement) const override;
    // TvSegmentItemLogs
    void RemoveItemsFromSegment(TvSegment &aSegment) override;
    void WriteItemRow(TvSegmentItem &aItem) override;
    void PlaceEndPoint(TvDataMarker *aDataMarker, TvSegment *aSegment, const RvFPoint &aPosition) override;

    // Runs aProc on the eight logs in storage order.
    void forEachLog(const std::function<void(TvProjectLog &)> &aProc) const;
    void writeProjectRow(TvDatabase &aDB) const;
    // Reads an older single-stream project file whole into this (new, empty) project; raises on
    // anything that is not such a file.
    void readOlderProjectFile(const QString &aFileName);
    void convertOlderProjectFile(const QString &aFileName);
    void openDatabase(const QString &aFileName);
    // Runs aRead on the project's file, raising a malformed file's SQLite failure as EvFileRefused
    // "damaged", in the words of CheckProjectFile.
    void refusedWhenDamaged(const std::function<void()> &aRead) const;
    [[noreturn]] static void raiseDamaged(const QString &aFileName);
    // The project's folder and name, with its images, for a file and photographs already there.
    void moveTo(const QString &aFolder, const QString &aName);
    const TvLogFormat *findStoreLogFormat(bool aByTemplates) const;
    void matchDataMarkersByName(const TvLogFormat &aStoreLogFormat);
    void matchLookupTablesByName(const TvLogFormat &aStoreLogFormat);

    RvProjectModelLinks fLinks;
    // Let go of only after the database is closed.
    std::unique_ptr<TvFileLock> fFileLock;
    std::unique_ptr<TvKRDatabase> fDatabase;
    QString fFilePath;
    QString fName;
    QString fArchiveName;
    std::unique_ptr<TvLogFormat> fLogFormat;
    std::unique_ptr<TvCore> fCore;
    std::unique_ptr<TvImageContainer> fImageContainer;
    std::unique_ptr<TvProjectLogOf<TvSegmentLog, &TvSegmentLog::AddSegments>> fSegmentLog;
    std::unique_ptr<TvProjectLogOf<TvCoreBlockLog, &TvCoreBlockLog::AddCoreBlocks>> fCoreBlockLog;
    std::unique_ptr<TvProjectLogOf<TvSpacerLog, &TvSpacerLog::AddSpacers>> fSpacerLog;
    std::unique_ptr<TvKRItemLogs> fItemLogs;
    std::unique_ptr<TvDBPathSurveyContainer> fPathSurveyContainer;
    RvVector fCollarCoordinates;
    QUuid fCollarMapGridID;
    TvMapGrid *fCollarMapGrid = nullptr;
};
