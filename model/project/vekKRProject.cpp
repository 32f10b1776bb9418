#include "project/vekKRProject.h"

#include "platform/vekArchive.h"
#include "core/vekDepthLog.h"
#include "project/vekDateTime.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekChangedElsewhere.h"
#include "platform/vekFileLinks.h"
#include "platform/vekFileLock.h"
#include "platform/vekFilesMisc.h"
#include "images/vekImageFiles.h"
#include "logformats/vekLogFormatStore.h"
#include "persistence/vekTempFile.h"
#include "persistence/vekDatabaseRetryWords.h"
#include "persistence/vekStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

const QString TvKRProject::cProjectFileExt = QStringLiteral(".Quenhollow");

namespace {

constexpr int cReservedBytes = 32;

QString normalizedPath(const QString &aPath) { return QDir::cleanPath(QString(aPath).replace(u'\\', u'/')); }

// The file name with its extension (from its last dot in the name part) replaced by aExt.
QString changeFileExt(const QString &aFileName, const QString &aExt)
{
    const QFileInfo info(aFileName);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot < 0 ? name : name.left(dot);
    const QString folder = info.path();
    return (aFileName.contains(u'/') ? folder + u'/' : QString()) + base + aExt;
}

// One existing file under both names, or one path when either file is not there yet.
bool sameFile(const QString &aA, const QString &aB)
{
    const QFileInfo a(aA), b(aB);
    if (a.exists() && b.exists())
        return a.canonicalFilePath() == b.canonicalFilePath();
    return QDir::cleanPath(a.absoluteFilePath()) == QDir::cleanPath(b.absoluteFilePath());
}

const QUuid &projectClassGUID()
{
    static const QUuid guid(QStringLiteral("{B90E77F1-8C09-4A3F-B113-DAB78B27AFC0}"));
    return guid;
}

// An older project file is one stream record, which starts with the project's class GUID; a file that
// does not is a database, or no project at all.
bool isOlderProjectFile(const QString &aFileName)
{
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EvFileRefused(QStringLiteral("Error opening file.\n\nThe file \"%1\" cannot be read: %2. Ask for the "
                                           "right to read it, or open a copy that you may read.")
                                .arg(QDir::toNativeSeparators(aFileName), file.errorString()));
    TvStream stream(file);
    return stream.BytesLeft() >= 16 && stream.ReadGUID() == projectClassGUID();
}

void writeReserved(TvStream &aStream) { aStream.WriteBytes(QByteArray(cReservedBytes, '\0')); }
void skipReserved(TvStream &aStream) { aStream.ReadBytes(cReservedBytes); }

// Core intervals in core order.
template <typename L>
std::vector<TvTemplateRow *> inCoreOrder(L &aLog, const TvDataMarker *aDataMarker)
{
    auto intervals = vElementsOf(aLog.Elements(), aDataMarker);
    vStableMergeSort(intervals, [](const TvCoreInterval *aA, const TvCoreInterval *aB) {
        return vCompareCoreIntervals(*aA, *aB) < 0;
    });
    return vTemplateRows(intervals);
}

// The list's items as they are now: re-keying an item may reorder the list it came from.
template <typename T>
std::vector<T *> snapshot(const TvOwnedList<T> &aList)
{
    std::vector<T *> items;
    items.reserve(size_t(aList.Count()));
    for (T *item : aList)
        items.push_back(item);
    return items;
}

} // namespace

TvKRProject::TvKRProject(RvProjectModelLinks aLinks) : fLinks(std::move(aLinks))
{
    // Rows are keyed by GUID: a project never writes a null key, whatever it is given later.
    MakeNewIDGUID();
    fDatabase = std::make_unique<TvKRDatabase>();
    vSetChangedElsewhereWords(*fDatabase, [](const QString &aShownFile) {
        return QStringLiteral("The project \"%1\" was changed by another program since this program opened it, so "
                              "nothing more is saved into it: that would undo the other program's work. To keep your "
                              "work, save the project under a new name (File > Save As).")
            .arg(aShownFile);
    });
    fLogFormat = std::make_unique<TvLogFormat>();
    fLogFormat->MakeNewIDGUID();
    fCore = std::make_unique<TvCore>(*this, &fLogFormat->DataMarkerContainer());
    fImageContainer = std::make_unique<TvImageContainer>(this, &fLogFormat->FrameDimContainer());
    fSegmentLog = std::make_unique<TvProjectLogOf<TvSegmentLog, &TvSegmentLog::AddSegments>>(
        std::make_unique<TvSegmentLog>(*fCore, fImageContainer.get(), fLogFormat.get()), inCoreOrder<TvSegmentLog>);
    fCoreBlockLog = std::make_unique<TvProjectLogOf<TvCoreBlockLog, &TvCoreBlockLog::AddCoreBlocks>>(
        std::make_unique<TvCoreBlockLog>(*fCore, fImageContainer.get(), fLogFormat.get()), inCoreOrder<TvCoreBlockLog>);
    fSpacerLog = std::make_unique<TvProjectLogOf<TvSpacerLog, &TvSpacerLog::AddSpacers>>(
        std::make_unique<TvSpacerLog>(*fCore, fImageContainer.get(), fLogFormat.get()), inCoreOrder<TvSpacerLog>);
    // The item logs find the segments their items lie on through the segment log.
    fItemLogs = std::make_unique<TvKRItemLogs>(*fCore, *fImageContainer, *fLogFormat, SegmentLog());
    fPathSurveyContainer = std::make_unique<TvDBPathSurveyContainer>(fLogFormat->MapGridContainer(), this);
    fCollarMapGrid = fLogFormat->MapGridContainer().StandardGrid();
    if (fCollarMapGrid)
        fCollarMapGridID = fCollarMapGrid->IDGUID();
    fCore->setLogs(this);
    SegmentLog().setItemLogs(this);
}

TvKRProject::~TvKRProject()
{
    fPathSurveyContainer.reset();
    // Every element goes next: the core lets go of them all at once rather than one by one.
    fCore->ReleaseAllElements();
    // Items go before the segments they lie on, elements before their images, the core and the log
    // format they link to; the connection goes last.
    fItemLogs.reset();
    fSpacerLog.reset();
    fCoreBlockLog.reset();
    fSegmentLog.reset();
    fImageContainer.reset();
    fCore.reset();
    fLogFormat.reset();
    fDatabase.reset();
    fFileLock.reset();
}

QUuid TvKRProject::GetClassGUID() const { return projectClassGUID(); }

TvDatabase *TvKRProject::Database() const { return fDatabase && fDatabase->IsOpen() ? fDatabase.get() : nullptr; }

QString TvKRProject::UserName() const { return fLinks.fUserName ? *fLinks.fUserName : vGetCurrentWindowsUser(); }

double TvKRProject::getCurrentDateTime() const { return fLinks.fClock ? fLinks.fClock() : vNowAsDayCount(); }

TvProjectLog &TvKRProject::Log(TvLogKind aKind) const
{
    switch (aKind) {
    case TvLogKind::lkSegments:
        return *fSegmentLog;
    case TvLogKind::lkCoreBlocks:
        return *fCoreBlockLog;
    case TvLogKind::lkSpacers:
        return *fSpacerLog;
    default:
        return fItemLogs->Log(aKind);
    }
}

void TvKRProject::forEachLog(const std::function<void(TvProjectLog &)> &aProc) const
{
    for (int kind = 0; kind < cLogKindCount; ++kind)
        aProc(Log(TvLogKind(kind)));
}

void TvKRProject::RemoveElementsOnImage(TvImage &aImage)
{
    for (TvLogKind kind : {TvLogKind::lkFreeItems, TvLogKind::lkPointItems, TvLogKind::lkContIntervals,
                           TvLogKind::lkStructures, TvLogKind::lkDiscreteIntervals, TvLogKind::lkSegments,
                           TvLogKind::lkCoreBlocks, TvLogKind::lkSpacers})
        Log(kind).RemoveItemsFromImage(&aImage);
}

// --- what the core and the segment log ask of the item logs ---------------------------------------

void TvKRProject::AssignStartPoints() { fItemLogs->AssignStartPoints(); }
void TvKRProject::CalculateDiscreteIntervalStats() { fItemLogs->CalculateDiscreteIntervalStats(); }
bool TvKRProject::TakesItemNumber(const TvImageElement &aElement) const { return fItemLogs->TakesItemNumber(aElement); }
void TvKRProject::RemoveItemsFromSegment(TvSegment &aSegment) { fItemLogs->RemoveItemsFromSegment(aSegment); }
void TvKRProject::WriteItemRow(TvSegmentItem &aItem) { fItemLogs->WriteItemRow(aItem); }

void TvKRProject::PlaceEndPoint(TvDataMarker *aDataMarker, TvSegment *aSegment, const RvFPoint &aPosition)
{
    fItemLogs->PlaceEndPoint(aDataMarker, aSegment, aPosition);
}

// --- file and folder ---------------------------------------------------------------------------

QString TvKRProject::getFileName() const { return fFilePath + u'/' + fName + cProjectFileExt; }

QString TvKRProject::LockFileNameFor(const QString &aFileName)
{
    return vLockFileNameFor(normalizedPath(aFileName), cProjectFileExt);
}

std::unique_ptr<TvFileLock> TvKRProject::LockProjectFile(const QString &aFileName)
{
    // A link is locked as the file it leads to, so that two programs never hold one file by two names.
    const QString behindLinks = vFileBehindLinks(normalizedPath(aFileName));
    const QString fileName = QDir::toNativeSeparators(behindLinks);
    const QString lockFileName = LockFileNameFor(behindLinks);
    try {
        return std::make_unique<TvFileLock>(lockFileName);
    } catch (const EvFileLocked &refusal) {
        if (refusal.HeldElsewhere())
            throw EvFileInUse(QStringLiteral("The project \"%1\" is open in another program (on this computer or "
                                             "another, or under another user account). Close it there, then try "
                                             "again.")
                                  .arg(fileName));
        throw EvFileInUse(QStringLiteral("The project \"%1\" cannot be opened for editing: its lock file \"%2\" "
                                         "cannot be made in its folder (%3). Choose a folder in which you may "
                                         "write, or ask for the right to write in this one.")
                              .arg(fileName, QDir::toNativeSeparators(lockFileName), refusal.Detail()));
    }
}

void TvKRProject::LockFile(std::unique_ptr<TvFileLock> aHeld)
{
    const QString lockFileName = LockFileNameFor(getFileName());
    if (aHeld && sameFile(aHeld->FileName(), lockFileName))
        fFileLock = std::move(aHeld);
    else if (!fFileLock || !sameFile(fFileLock->FileName(), lockFileName))
        fFileLock = LockProjectFile(getFileName());
}

std::unique_ptr<TvFileLock> TvKRProject::TakeFileLock() { return std::move(fFileLock); }

QString TvKRProject::LockFileName() const { return fFileLock ? fFileLock->FileName() : QString(); }

void TvKRProject::setFileName(const QString &aFileName)
{
    CloseFile();
    // A project reached through a symbolic link is the file the link leads to as the system follows
    // it, with its lock, its photographs and its name; a link in another folder would have the
    // project look for Raw and Undistorted beside the link, and lock a name that another program
    // opening the file itself never asks for.
    const QFileInfo info(vFileBehindLinks(normalizedPath(aFileName)));
    BlockTransmit([&] {
        setFilePath(info.path());
        fName = info.completeBaseName();
    });
}

void TvKRProject::setFilePath(const QString &aFilePath)
{
    BlockTransmit([&] {
        fFilePath = normalizedPath(aFilePath);
        fImageContainer->setProjectPath(fFilePath);
        if (!vForceDirectories(fFilePath))
            throw EvFile(QStringLiteral("Cannot create the project folder %1.").arg(fFilePath));
    });
}

void TvKRProject::OpenFile(const QString &aFileName, TvOpenMode aMode)
{
    const QString fileName = normalizedPath(aFileName);
    const QFileInfo info(fileName);
    if (aMode == TvOpenMode::omOpenExisting) {
        if (!info.exists())
            throw EvFileRefused(QStringLiteral("Error opening file.\n\nThe file \"%1\" does not exist.")
                                    .arg(QDir::toNativeSeparators(fileName)));
        CheckProjectFile(fileName);
    }
    if (info.exists())
        convertOlderProjectFile(fileName);
    RemoveStaleTempFiles(fileName);
    refusedWhenDamaged([&] { openDatabase(fileName); });
}

void TvKRProject::Load()
{
    // What is read now is what the project holds: only commits of other programs after this are
    // theirs to keep.
    vTakeFileAsSeen(*fDatabase);
    refusedWhenDamaged([&] { LoadFromDB(fDatabase.get()); });
}

void TvKRProject::refusedWhenDamaged(const std::function<void()> &aRead) const
{
    try {
        aRead();
    } catch (const EvSQLite &e) {
        // The check before opening read only the schema; damage deeper in the file shows where it is read.
        if (e.SaysFileDamaged())
            raiseDamaged(getFileName());
        throw;
    }
}

void TvKRProject::raiseDamaged(const QString &aFileName)
{
    throw EvFileRefused(QStringLiteral("The file \"%1\" is damaged: open a backup of the project instead "
                                       "(Archive > Restore).")
                            .arg(QDir::toNativeSeparators(aFileName)));
}

void TvKRProject::CheckProjectFile(const QString &aFileName, const QString &aChosenFor)
{
    const QString shown = QDir::toNativeSeparators(aFileName);
    // The database would take an empty file for a new, empty project and save it over whatever the
    // file was meant to be (a copy cut short, a download that failed).
    if (QFileInfo(aFileName).size() == 0)
        throw EvFileRefused(QStringLiteral("The file \"%1\" is empty: it is not a project.").arg(shown));
    if (isOlderProjectFile(aFileName))
        return;
    // Opened for writing, another program's database would gain every project table beside its own.
    switch (TvKRDatabase().JudgeFile(aFileName)) {
    case TvDatabase::TvFileVerdict::fvOwnKind:
        return;
    case TvDatabase::TvFileVerdict::fvForeign:
        throw EvFileRefused(QStringLiteral("The file \"%1\" is not a project of this program. Choose a project file "
                                           "%2.")
                                .arg(shown, aChosenFor));
    case TvDatabase::TvFileVerdict::fvDamaged:
        raiseDamaged(aFileName);
    }
}

void TvKRProject::RemoveStaleTempFiles(const QString &aFileName)
{
    // A save cut short by a crash or a kill left its unfinished copy beside the file; a Save As, an
    // addition of photographs or a rectification cut short left theirs beside the photographs.
    vRemoveStaleTempFilesBeside(aFileName);
    const QString folder = QFileInfo(aFileName).path();
    vRemoveStaleTempFilesIn(vProjectFile(folder, cRawFolderName, QString()));
    vRemoveStaleTempFilesIn(vProjectFile(folder, cUndistortedFolderName, QString()));
}

void TvKRProject::openDatabase(const QString &aFileName)
{
    try {
        fDatabase->Open(aFileName);
    } catch (...) {
        fDatabase->Close();
        throw;
    }
}

void TvKRProject::CloseFile() { fDatabase->Close(); }

void TvKRProject::Save()
{
    // The file could not be opened again after a backup (it was moved or deleted meanwhile).
    if (!Database())
        throw EvFileGone(QStringLiteral("Database file not open.\n\nThe project file \"%1\" is not open, so the project "
                                        "cannot be saved into it. Save the project under a new name (File > Save As) "
                                        "to keep your work.")
                             .arg(QDir::toNativeSeparators(getFileName())));
    SaveToDB(fDatabase.get());
}

void TvKRProject::SaveChanges()
{
    // Save names a file that is not open.
    if (!Database()) {
        Save();
        return;
    }
    fDatabase->SQLiteDB().RaiseWhenFileMoved();
    fDatabase->setOnlyChangedRows(true);
    const auto everyRow = qScopeGuard([this] { fDatabase->setOnlyChangedRows(false); });
    Save();
}

QStringList TvKRProject::PhotographsInTheWay(const QString &aFileName) const
{
    const QString folder = QFileInfo(normalizedPath(aFileName)).path();
    QStringList inTheWay;
    if (folder == fFilePath)
        return inTheWay;
    for (const TvImage *image : fImageContainer->Images()) {
        for (const auto &[from, to] : {std::pair(image->getRawImageFileName(), image->getRawImageFileName(folder)),
                                       std::pair(image->getUndistortedImageFileName(), image->getUndistortedImageFileName(folder))}) {
            // A copy with the photograph's bytes is this project's photograph already: a Save As
            // cut short while the photographs landed put it there.
            if (QFileInfo(from).isFile() && QFileInfo::exists(to) && !vIsSameFile(from, to) && !vHaveSameBytes(from, to))
                inTheWay << to;
        }
    }
    return inTheWay;
}

void TvKRProject::SaveAs(const QString &aFileName, bool aReplacePhotographs)
{
    // Saved onto a link, the project goes into the file the link leads to, and the link stays.
    const QString target = vFileBehindLinks(normalizedPath(aFileName));
    if (sameFile(target, getFileName())) {
        Save();
        return;
    }
    // The copies a Save As cut short was making are in nobody's way.
    RemoveStaleTempFiles(target);
    if (!aReplacePhotographs) {
        const QStringList inTheWay = PhotographsInTheWay(target);
        if (!inTheWay.isEmpty())
            throw EvFile(QStringLiteral("The project was not saved: these files are in the way of its photographs and "
                                        "would be replaced:\n%1")
                             .arg(QDir::toNativeSeparators(inTheWay.join(u'\n'))));
    }
    const QFileInfo info(target);
    // The folders this Save As makes, outermost first: one that fails takes them away again, with
    // the photograph folders it made in a folder that was there.
    QStringList madeFolders = vMissingFolders(info.path());
    for (const QString &name : {cRawFolderName, cUndistortedFolderName})
        madeFolders += vMissingFolders(vProjectFile(info.path(), name, QString()));
    madeFolders.removeDuplicates();
    std::unique_ptr<TvFileLock> targetLock;
    try {
        if (!vForceDirectories(info.path()))
            throw EvFile(QStringLiteral("Cannot create the project folder %1.").arg(info.path()));
        // The file under the new name may be open in another program, which would go on in a file
        // replaced under it: nothing is written there unless it is ours.
        targetLock = LockProjectFile(target);

        // The database and every photograph are written beside their places first; only when all
        // of them are there does anything land under the new names, and only then does the project
        // move.
        TvTempFileBeside newFile(target);
        {
            TvKRDatabase database;
            try {
                database.Open(newFile.Path());
                SaveToDB(&database);
            } catch (const EvDiskFull &e) {
                database.Close();
                // Named as the user named it, not as the unfinished copy beside it; a failure of
                // another place (the database's temporary folder) keeps its own words.
                throw EvDiskFull(QString(e.Message()).replace(QDir::toNativeSeparators(newFile.Path()),
                                                              QDir::toNativeSeparators(target)),
                                 e.Errno(), e.Detail());
            } catch (...) {
                database.Close();
                throw;
            }
            database.Close();
        }
        TvPendingCopies photographs;
        fImageContainer->CopyFilesBeside(info.path(), photographs);
        photographs.Commit();
        newFile.Commit();
    } catch (...) {
        // The lock file and every unfinished copy are gone by now; a folder that someone filled
        // meanwhile stays.
        targetLock.reset();
        for (auto folder = madeFolders.crbegin(); folder != madeFolders.crend(); ++folder)
            QDir().rmdir(*folder);
        throw;
    }

    const QString oldFolder = fFilePath;
    const QString oldName = fName;
    CloseFile();
    moveTo(info.path(), info.completeBaseName());
    try {
        openDatabase(getFileName());
    } catch (...) {
        // The project goes on in the file it came from rather than in none.
        moveTo(oldFolder, oldName);
        openDatabase(getFileName());
        throw;
    }
    // The old file's lock goes only now, with the project's database open in the new file.
    if (fFileLock)
        fFileLock = std::move(targetLock);
}

void TvKRProject::moveTo(const QString &aFolder, const QString &aName)
{
    BlockTransmit([&] {
        fFilePath = aFolder;
        fName = aName;
        fImageContainer->RelocateTo(aFolder);
    });
}

// --- the project's rows ---------------------------------------------------------------------------

void TvKRProject::writeProjectRow(TvDatabase &aDB) const
{
    TvMemoryStream data;
    data.WriteInt32(fImageContainer->getActiveImageIdx());
    data.WriteInt32(fPathSurveyContainer->getActivePathSurveyIdx());
    writeReserved(data);
    data.WriteGUID(fCollarMapGridID);
    data.WriteDouble(fCollarCoordinates.X);
    data.WriteDouble(fCollarCoordinates.Y);
    data.WriteDouble(fCollarCoordinates.Z);
    const auto bind = [&](TvStatement &aStmt) {
        aDB.BindGUID(aStmt, "@ProjectID", IDGUID());
        aDB.BindMemoryStream(aStmt, "@Data", data);
        aStmt.BindInt("@Version", CURRENT_VERSION);
        aStmt.BindInt("@RowOrder", -1);
        aDB.BindGUID(aStmt, "@LogFormatID", fLogFormat->IDGUID());
    };
    if (aDB.OnlyChangedRows()) {
        // A row stored as it would be written is left alone: rewritten, it would change the file.
        TvStatement same = aDB.Prepare(QStringLiteral(
            "SELECT 1 FROM Projects WHERE ProjectID = @ProjectID AND Data IS @Data AND Version IS @Version AND "
            "RowOrder IS @RowOrder AND LogFormatID IS @LogFormatID AND deleted IS NULL"));
        bind(same);
        if (same.Step())
            return;
    }
    TvStatement stmt = aDB.Prepare(QStringLiteral(
        "INSERT OR REPLACE INTO Projects (ProjectID, Data, Version, RowOrder, LogFormatID)VALUES (@ProjectID, "
        "@Data, @Version, @RowOrder, @LogFormatID)"));
    bind(stmt);
    stmt.Step();
}

void TvKRProject::doSaveToDB(TvDatabase *aDB)
{
    fLogFormat->SaveToDBWithinParent(aDB);
    writeProjectRow(*aDB);
    fImageContainer->SaveToDBWithinParent(aDB);
    forEachLog([aDB](TvProjectLog &aLog) { aLog.Storage().SaveToDBWithinParent(aDB); });
    fPathSurveyContainer->SaveToDB(aDB);
}

namespace {

struct RvProjectRow
{
    QUuid fProjectID;
    QUuid fLogFormatID;
    qint64 fVersion = 0;
    QByteArray fData;
};

bool readProjectRow(TvDatabase &aDB, RvProjectRow &aRow)
{
    TvStatement stmt = aDB.Prepare(QStringLiteral("SELECT ProjectID, Data, LogFormatID, Version FROM Projects"));
    if (!stmt.Step())
        return false;
    aRow.fProjectID = aDB.ColumnGUID(stmt, 0);
    aRow.fData = stmt.ColumnBlob(1);
    aRow.fLogFormatID = aDB.ColumnGUID(stmt, 2);
    aRow.fVersion = stmt.ColumnInt(3);
    return true;
}

bool hasLogFormatRow(TvDatabase &aDB, const QUuid &aLogFormatID)
{
    TvStatement stmt = aDB.Prepare(
        QStringLiteral("SELECT 1 FROM _LogFormats WHERE LogFormatID = @LogFormatID AND deleted IS NULL"));
    aDB.BindGUID(stmt, "@LogFormatID", aLogFormatID);
    return stmt.Step();
}

} // namespace

// While the logs load, their elements find their images, and after the segment log has loaded
// their segments, through indexes made once; the indexes go when the logs have loaded, or failed to.
class TvKRProject::TvLoadLookups
{
public:
    explicit TvLoadLookups(TvKRProject &aProject) : fProject(aProject) { fProject.fImageContainer->BeginImageLookups(); }
    ~TvLoadLookups()
    {
        fProject.fItemLogs->EndSegmentLookups();
        fProject.fImageContainer->EndImageLookups();
    }
    TvLoadLookups(const TvLoadLookups &) = delete;
    TvLoadLookups &operator=(const TvLoadLookups &) = delete;

    // Loads the log; once the segments are in, they are looked up through their index too.
    void Load(TvLogKind aKind, const std::function<void(TvDBPersistent &)> &aLoad)
    {
        aLoad(fProject.Log(aKind).Storage());
        if (aKind == TvLogKind::lkSegments)
            fProject.fItemLogs->BeginSegmentLookups();
    }

private:
    TvKRProject &fProject;
};

void TvKRProject::doLoadFromDB(TvDatabase *aDB)
{
    RvProjectRow row;
    if (!readProjectRow(*aDB, row))
        return;
    const int neededBytes = row.fVersion > 6 ? cProjectRowBytes : 8 + cReservedBytes;
    if (row.fData.size() < neededBytes)
        throw EvStreamRead(QStringLiteral("The project row in %1 holds %2 bytes instead of %3.")
                               .arg(aDB->FileName())
                               .arg(row.fData.size())
                               .arg(neededBytes));
    if (!hasLogFormatRow(*aDB, row.fLogFormatID))
        throw EvPersistent(QStringLiteral("The log format of the project in %1 is missing.").arg(aDB->FileName()));
    {
        TvDepthAssignmentBlock block(*fCore);
        TvMemoryStream data(row.fData);
        const qint32 imageIdx = data.ReadInt32();
        const qint32 pathSurveyIdx = data.ReadInt32();
        skipReserved(data);
        if (row.fVersion > 6) {
            fCollarMapGridID = data.ReadGUID();
            fCollarCoordinates.X = data.ReadDouble();
            fCollarCoordinates.Y = data.ReadDouble();
            fCollarCoordinates.Z = data.ReadDouble();
        }
        changeIDGUID(row.fProjectID);
        fLogFormat->changeIDGUID(row.fLogFormatID);
        fLogFormat->LoadFromDB(aDB);
        fImageContainer->LoadFromDB(aDB);
        fImageContainer->setActiveImageIdx(imageIdx);
        {
            TvLoadLookups lookups(*this);
            for (int kind = 0; kind < cLogKindCount; ++kind)
                lookups.Load(TvLogKind(kind), [aDB](TvDBPersistent &aLog) { aLog.LoadFromDB(aDB); });
        }
        fPathSurveyContainer->LoadFromDB(aDB);
        fPathSurveyContainer->setActivePathSurveyIdx(pathSurveyIdx);
    }
    SegmentLog().FixSegmentLineDirections();
    fCore->DoFullCalculation();
    fItemLogs->FixDiscreteIntervalPositions();
    ensureCollarMapGridIsSet();
}

// --- the project stream record ---------------------------------------------------------------------

void TvKRProject::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    const TvLogFormat *storeLogFormat = nullptr;
    if (aVersion >= 5) {
        fLogFormat->LoadFromStream(aStream);
        storeLogFormat = findStoreLogFormat(false);
    } else {
        fLogFormat->MakeNewIDGUID();
        fLogFormat->setName(fName);
        fLogFormat->FrameDimContainer().LoadFromStream(aStream);
        TvProjectTemplateContainer templates(fLogFormat.get());
        templates.LoadFromStream(aStream);
        storeLogFormat = findStoreLogFormat(true);
    }
    {
        TvDepthAssignmentBlock block(*fCore);
        fImageContainer->LoadFromStream(aStream);
        if (aVersion <= 3) {
            TvDepthLog oldDepthLog;
            oldDepthLog.LoadFromStream(aStream);
        }
        {
            TvLoadLookups lookups(*this);
            const auto load = [&aStream](TvDBPersistent &aLog) { aLog.LoadFromStream(aStream); };
            for (TvLogKind kind : {TvLogKind::lkFreeItems, TvLogKind::lkSegments, TvLogKind::lkCoreBlocks,
                                   TvLogKind::lkSpacers, TvLogKind::lkStructures, TvLogKind::lkPointItems,
                                   TvLogKind::lkContIntervals})
                lookups.Load(kind, load);
            if (aVersion >= 3)
                lookups.Load(TvLogKind::lkDiscreteIntervals, load);
        }
        fPathSurveyContainer->LoadFromStream(aStream);
        if (aVersion >= 6) {
            fArchiveName.clear();
            fArchiveName = aStream.ReadString();
        } else {
            setArchiveName(fName);
        }
        if (fArchiveName.isEmpty())
            setArchiveName(fName);
        if (aVersion >= 7) {
            fCollarMapGridID = aStream.ReadGUID();
            fCollarCoordinates.X = aStream.ReadDouble();
            fCollarCoordinates.Y = aStream.ReadDouble();
            fCollarCoordinates.Z = aStream.ReadDouble();
        }
        fLogFormat->RemoveDuplicates(
            [this](TvDataMarker *aDuplicate, TvDataMarker *aKept) { switchDuplicateDataMarker(aDuplicate, aKept); });
        if (storeLogFormat) {
            matchDataMarkersByName(*storeLogFormat);
            matchLookupTablesByName(*storeLogFormat);
        }
    }
    fCore->DoFullCalculation();
    ensureCollarMapGridIsSet();
    if (aVersion >= 2)
        skipReserved(aStream);
}

void TvKRProject::doSaveToStream(TvStream &aStream) const
{
    fLogFormat->SaveToStream(aStream);
    fImageContainer->SaveToStream(aStream);
    for (int kind = 0; kind < cLogKindCount; ++kind)
        Log(TvLogKind(kind)).Storage().SaveToStream(aStream);
    fPathSurveyContainer->SaveToStream(aStream);
    aStream.WriteString(fArchiveName);
    aStream.WriteGUID(fCollarMapGridID);
    aStream.WriteDouble(fCollarCoordinates.X);
    aStream.WriteDouble(fCollarCoordinates.Y);
    aStream.WriteDouble(fCollarCoordinates.Z);
    writeReserved(aStream);
}

const TvLogFormat *TvKRProject::findStoreLogFormat(bool aByTemplates) const
{
    if (!fLinks.fStoreLogFormats)
        return nullptr;
    if (!aByTemplates) {
        TvLogFormat *found = nullptr;
        return fLinks.fStoreLogFormats->FindByGUID(fLogFormat->IDGUID(), found) ? found : nullptr;
    }
    for (const TvLogFormat *candidate : fLinks.fStoreLogFormats->LogFormats()) {
        bool holdsAll = true;
        for (const TvTemplate *tmpl : fLogFormat->TemplateContainer().Templates()) {
            TvTemplate *same = nullptr;
            holdsAll = holdsAll && candidate->TemplateContainer().FindTemplateByGUID(tmpl->IDGUID(), same);
        }
        if (holdsAll)
            return candidate;
    }
    return nullptr;
}

void TvKRProject::matchDataMarkersByName(const TvLogFormat &aStoreLogFormat)
{
    for (TvDataMarker *marker : snapshot(fLogFormat->DataMarkerContainer().DataMarkers()))
        for (const TvDataMarker *storeMarker : aStoreLogFormat.DataMarkerContainer().DataMarkers())
            if (storeMarker->Name() == marker->Name() && storeMarker->DataType() == marker->DataType()) {
                changeDataMarkerIDGUID(marker, storeMarker->IDGUID());
                break;
            }
}

void TvKRProject::matchLookupTablesByName(const TvLogFormat &aStoreLogFormat)
{
    for (TvLookupTable *table : snapshot(fLogFormat->LookupTableContainer().Tables()))
        for (const TvLookupTable *storeTable : aStoreLogFormat.LookupTableContainer().Tables())
            if (storeTable->Name() == table->Name()) {
                fLogFormat->ChangeLookupTableIDGUID(table, storeTable->IDGUID());
                break;
            }
}

// --- older single-stream project files ------------------------------------------------------------

void TvKRProject::readOlderProjectFile(const QString &aFileName)
{
    QFile file(aFileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EvFile(QStringLiteral("Error opening file."));
    TvStream stream(file);
    LoadFromStream(stream);
}

// A file that does not start with the project's class GUID is a database (or no project at all) and
// is left to the database to judge. One that does is an older project file: it is read whole into a
// temporary project named after it, written into a new database beside it, and only then are the
// older file moved to its ".Old" name and the new database moved into its place. A file that cannot
// be read is reported and nothing is moved.
void TvKRProject::convertOlderProjectFile(const QString &aFileName)
{
    if (!isOlderProjectFile(aFileName))
        return;
    TvKRProject older(fLinks);
    older.setFileName(aFileName);
    older.readOlderProjectFile(aFileName);

    TvTempFileBeside newFile(aFileName);
    try {
        older.openDatabase(newFile.Path());
        older.Save();
    } catch (...) {
        older.CloseFile();
        throw;
    }
    older.CloseFile();

    const QString oldName = changeFileExt(aFileName, QStringLiteral(".Old"));
    if (QFileInfo::exists(oldName) && !QFile::remove(oldName))
        throw EvFile(QStringLiteral("Cannot replace %1.").arg(oldName));
    if (!QFile::rename(aFileName, oldName))
        throw EvFile(QStringLiteral("Cannot move the older project file %1 to %2.").arg(aFileName, oldName));
    try {
        newFile.Commit();
    } catch (...) {
        QFile::rename(oldName, aFileName);
        throw;
    }
}

// --- log formats and data markers -----------------------------------------------------------------

void TvKRProject::CopyLogFormat(const TvLogFormat &aLogFormat)
{
    BlockTransmit([&] {
        fLogFormat->BlockTransmit([&] {
            for (const TvTemplate *tmpl : fLogFormat->TemplateContainer().Templates()) {
                TvTemplate *theirs = nullptr;
                if (tmpl->DataMarker() && aLogFormat.TemplateContainer().FindTemplateByGUID(tmpl->IDGUID(), theirs) &&
                    theirs->DataMarker())
                    changeDataMarkerIDGUID(tmpl->DataMarker(), theirs->DataMarker()->IDGUID());
            }
            // The log format's lists keep the identities they have in this project: a list of the
            // shared store that never had one would be given a new one at every copy, and the
            // project's file would change with nothing in it changed.
            const std::vector<TvPersistent *> lists{&fLogFormat->FrameDimContainer(), &fLogFormat->CoreDiamContainer(),
                                                    &fLogFormat->DataMarkerContainer(), &fLogFormat->LookupTableContainer(),
                                                    &fLogFormat->TemplateContainer(), &fLogFormat->MapGridContainer()};
            std::vector<QUuid> identities;
            for (const TvPersistent *list : lists)
                identities.push_back(list->IDGUID());
            aLogFormat.CopyTo(*fLogFormat, false);
            for (size_t i = 0; i < lists.size(); ++i)
                if (!identities[i].isNull())
                    lists[i]->changeIDGUID(identities[i]);
            // Reading the whole project back links every stored reference to the new copy.
            LoadFromBytes(SaveToBytes());
        });
    });
}

void TvKRProject::changeDataMarkerIDGUID(TvDataMarker *aDataMarker, const QUuid &aNewIDGUID)
{
    if (!aDataMarker || aDataMarker->IDGUID() == aNewIDGUID)
        return;
    fLogFormat->ChangeDataMarkerIDGUID(aDataMarker, aNewIDGUID);
    forEachLog([&](TvProjectLog &aLog) { aLog.changeDataMarkerIDGUID(aDataMarker, aNewIDGUID); });
}

void TvKRProject::switchDuplicateDataMarker(TvDataMarker *aFromDataMarker, TvDataMarker *aToDataMarker)
{
    forEachLog([&](TvProjectLog &aLog) { aLog.SwitchDataMarker(aFromDataMarker, aToDataMarker); });
    // Also called while a record is read into a project whose file is not open yet (an older file
    // being converted, a copy being made): its whole save follows once the file is open.
    SaveToDB(fDatabase.get());
}

// --- merge, backup, snapping, collar --------------------------------------------------------------

QStringList TvKRProject::MergeDataFrom(TvKRProject &aMergeProject, const TvStepProgress &aProgress)
{
    // Another file of the same project (a copy made by Save As, say) may be merged; the project's
    // own file may not: it would overwrite every object with itself and duplicate its photographs.
    if (&aMergeProject == this || sameFile(aMergeProject.getFileName(), getFileName()))
        throw EvPersistent(QStringLiteral("A project cannot be merged into itself."));
    // An image that finds no name here refuses the merge before the log format takes anything in.
    const std::vector<QString> names = fImageContainer->mergedImageNames(aMergeProject.ImageContainer());
    // The photographs the merge may copy in: those not here yet. A merge that fails takes away
    // again those it copied, as its rows go back.
    QStringList copies;
    for (const QString &name : names)
        for (const QString &folder : {cRawFolderName, cUndistortedFolderName})
            if (const QString file = vProjectFile(fFilePath, folder, name); !QFileInfo::exists(file))
                copies << file;
    // A project whose file is closed takes nothing in: it could not keep it.
    if (!Database())
        Save();
    // A step for every image, element and path survey of the other project, and one for the save.
    qint64 steps = aMergeProject.ImageContainer().Count() + aMergeProject.PathSurveyContainer().PathSurveys().Count() + 1;
    for (int kind = 0; kind < cLogKindCount; ++kind)
        steps += aMergeProject.Log(TvLogKind(kind)).Count();
    qint64 done = 0;
    const TvWorkStep step = [&] {
        if (aProgress)
            aProgress(++done, steps);
    };
    QStringList clashes;
    // Outside a transaction every row written would be a commit of its own, each waiting for the
    // disk: tens of thousands of elements would take minutes. Inside it no row and no save opens a
    // savepoint of its own: SQLite would copy every page they touch into each one's journal.
    try {
        vInSavepoint(*Database(), [&] {
            BlockTransmit([&] {
                std::vector<const TvFrameDim *> frames;
                for (const TvImage *image : aMergeProject.ImageContainer().Images())
                    if (image->FrameDim() && std::find(frames.begin(), frames.end(), image->FrameDim()) == frames.end())
                        frames.push_back(image->FrameDim());
                fLogFormat->FrameDimContainer().CloneFrameDimsByGUID(frames);
                fLogFormat->MapGridContainer().CloneByGUID(aMergeProject.LogFormat().MapGridContainer().MapGrids());

                clashes = fImageContainer->AddImages(aMergeProject.ImageContainer(), step);
                for (TvLogKind kind : {TvLogKind::lkSegments, TvLogKind::lkCoreBlocks, TvLogKind::lkSpacers,
                                       TvLogKind::lkFreeItems, TvLogKind::lkPointItems, TvLogKind::lkStructures,
                                       TvLogKind::lkContIntervals, TvLogKind::lkDiscreteIntervals}) {
                    Log(kind).MergeFrom(aMergeProject.Log(kind), step);
                }
                fPathSurveyContainer->AddPathSurveys(aMergeProject.PathSurveyContainer());
                for (int i = 0; i < aMergeProject.PathSurveyContainer().PathSurveys().Count(); ++i)
                    step();
                SaveToDBWithinParent(Database());
                step();
            });
        });
    } catch (...) {
        for (const QString &copy : copies)
            QFile::remove(copy);
        throw;
    }
    return clashes;
}

void TvKRProject::BackupToFile(const QString &aFileName, bool aIncludeRawFiles)
{
    TvArchiver archiver(fLinks.fMainWindow);
    archiver.setArchiveFileName(normalizedPath(aFileName));
    // The project names an archive only once that archive is written: a save, a close or a packing
    // that fails leaves the name it had.
    try {
        {
            // A disk without room for the save is the backup's failure, and the backup is what to do again.
            const TvDatabaseRetryWords retry(QStringLiteral("back up again: a backup saves the project first"));
            Save();
        }
        CloseFile();
        QStringList exclusions;
        if (!aIncludeRawFiles)
            exclusions << cRawFolderName + QStringLiteral("\\*.*");
        exclusions << u'*' + cProjectFileExt;
        // A lock file says only that a program had the project open when the backup was made; in
        // a restored copy it would stand for a program that is not there.
        exclusions << LockFileNameFor(u'*' + cProjectFileExt);
        // Unfinished copies of a save cut short are no part of the project.
        exclusions << QStringLiteral("*.tmp") << QStringLiteral("*.tmp-journal");
        // A backup folder inside the project folder would otherwise pack earlier backups again.
        const QString backupFolder = QDir(fFilePath).relativeFilePath(QFileInfo(archiver.ArchiveFileName()).absolutePath());
        if (backupFolder != u'.' && !backupFolder.startsWith(QStringLiteral("..")) && !QDir::isAbsolutePath(backupFolder))
            exclusions << backupFolder + QStringLiteral("/*.*");
        archiver.fExclusionMask = exclusions.join(u';');
        archiver.fInclusionMask = QFileInfo(getFileName()).fileName();
        archiver.Archive(fFilePath);
        setArchiveName(aFileName);
    } catch (...) {
        if (!Database())
            OpenFile(getFileName());
        throw;
    }
    OpenFile(getFileName());
}

QUuid TvKRProject::ReadProjectIDFromFile(const QString &aFileName)
{
    if (!QFileInfo(aFileName).isFile())
        return {};
    try {
        TvSQLiteConnection reader;
        reader.OpenReadOnly(aFileName);
        TvStatement stmt = reader.Prepare(QStringLiteral("SELECT ProjectID FROM Projects"));
        if (!stmt.Step())
            return {};
        qint64 size = 0;
        const char *id = stmt.ColumnBlobData(0, size);
        return id && size == 16 ? GUIDFromBytes(id) : QUuid();
    } catch (const EvException &) {
        // No project database, or none that can be read.
        return {};
    }
}

QStringList TvKRProject::ReadImageNamesFromFile(const QString &aFileName)
{
    QStringList names;
    ReadImageNamesFromFile(aFileName, names);
    return names;
}

bool TvKRProject::ReadImageNamesFromFile(const QString &aFileName, QStringList &aNames)
{
    aNames.clear();
    const QFileInfo info(aFileName);
    if (!info.isFile())
        return false;
    if (info.size() == 0)
        return true;
    bool whole = true;
    // What a writer has in hand lies in its journal or its log, not in the file as it lies.
    for (const char *beside : {"-journal", "-wal"})
        if (QFileInfo(aFileName + QLatin1String(beside)).size() > 0)
            whole = false;
    try {
        TvSQLiteConnection reader;
        reader.OpenReadOnly(aFileName);
        TvStatement stmt = reader.Prepare(QStringLiteral("SELECT Data FROM Images WHERE deleted IS NULL"));
        while (stmt.Step()) {
            qint64 size = 0;
            const char *data = stmt.ColumnBlobData(0, size);
            TvMemoryStream record(QByteArray(data, size));
            try {
                // The image record: class GUID, version, ID GUID, frame-dimension GUID, then the name.
                record.ReadBytes(16 + 4 + 16 + 16);
                const QString name = vCleanImageName(record.ReadString());
                if (!name.isEmpty())
                    aNames << name;
            } catch (const EvException &) {
                // A damaged record names no photograph.
                whole = false;
            }
        }
    } catch (const EvException &) {
        // No project database, or none that can be read (any further).
        whole = false;
    }
    return whole;
}

RvSnapCount TvKRProject::SnapToSegmentLine()
{
    fCore->DoFullCalculation();
    RvSnapCount count;
    for (TvLogKind kind :
         {TvLogKind::lkPointItems, TvLogKind::lkStructures, TvLogKind::lkContIntervals, TvLogKind::lkDiscreteIntervals})
        count += Log(kind).SnapToSegmentLine();
    return count;
}

void TvKRProject::SetCollarCoordinates(const RvVector &aCoordinates, TvMapGrid *aMapGrid)
{
    if (aMapGrid) {
        fCollarCoordinates = aCoordinates;
        fCollarMapGrid = aMapGrid;
    } else {
        fCollarCoordinates = RvVector{};
        fCollarMapGrid = fLogFormat->MapGridContainer().StandardGrid();
    }
    fCollarMapGridID = fCollarMapGrid ? fCollarMapGrid->IDGUID() : QUuid();
    UpdatePathSurveyCollarCoordinates();
}

void TvKRProject::UpdatePathSurveyCollarCoordinates()
{
    const RvVector standard = fCollarMapGrid ? fCollarMapGrid->GridToStandard(fCollarCoordinates) : fCollarCoordinates;
    for (TvPathSurvey *survey : fPathSurveyContainer->PathSurveys())
        survey->setStdGridCollarPosition(standard);
}

void TvKRProject::SavePathSurveys()
{
    TvDatabase *db = Database();
    if (!db)
        return;
    vInSavepoint(*db, [&] {
        writeProjectRow(*db);
        fPathSurveyContainer->SaveToDB(db);
    });
}

void TvKRProject::ensureCollarMapGridIsSet()
{
    TvMapGrid *grid = nullptr;
    if (fLogFormat->MapGridContainer().FindByGUID(fCollarMapGridID, grid))
        fCollarMapGrid = grid;
    else
        SetCollarCoordinates(fCollarCoordinates, nullptr);
    UpdatePathSurveyCollarCoordinates();
}

void TvKRProject::setArchiveName(const QString &aArchiveName)
{
    BlockTransmit([&] { fArchiveName = changeFileExt(QFileInfo(normalizedPath(aArchiveName)).fileName(), QStringLiteral(".zip")); });
}
