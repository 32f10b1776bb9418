/*
 * Keeps the per-user store of log formats as a project whose database has one row per log format,
 * and turns the older single model file into such a store. When opening, TvLFProjectContainer
 * looks for the store file first. If it is missing but the older file exists,
 * TvLFKestraneConverter reads that file through TvKestraneModel, merges its log formats into a new
 * project saved under a temporary name, then renames that file into place. TvLFProject hands its
 * database load and save to a TvLogFormatContainer built over the project's own database, so that
 * removing a log format can mark its row deleted. The project's stream form carries nothing.
 */
#include "logformats/vekLogFormatStore.h"

#include "platform/vekFilesMisc.h"

#include <QFile>
#include <QFileInfo>

// --- TvLFDatabase ------------------------------------------------------------------------------

void TvLFDatabase::doMakeTables()
{
    // The columns have no declared types. LogFormatID is the key that TvLogFormat rows are saved
    // and looked up by. A live row keeps deleted NULL, and TvLogFormat::doLoadFromDB reads only
    // such rows.
    Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS _LogFormats "
                           "(LogFormatID PRIMARY KEY NOT NULL, Data, Version, RowOrder, deleted);"));
}

// There is no older schema: a new store is labelled at once. A newer one never gets here, the
// database refuses it on opening.
void TvLFDatabase::upgradeDB() { writeDBVersion(GetVersion()); }

// --- TvLFProject -------------------------------------------------------------------------------

TvLFProject::TvLFProject() : fLogFormatContainer(std::make_unique<TvLogFormatContainer>(Database())) {}

// CloseFile runs while the container still exists. The explicit reset then frees the log formats
// before the base destructor gets to the database.
TvLFProject::~TvLFProject()
{
    // The log formats go before the database that their container refers to.
    CloseFile();
    fLogFormatContainer.reset();
}

QString TvLFProject::GetFileExtension() const { return QStringLiteral(".LogFormats"); }

QUuid TvLFProject::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{0CAB312B-28FF-481D-8D17-963E78313972}"));
    return guid;
}

std::unique_ptr<TvDatabase> TvLFProject::makeDatabase() const { return std::make_unique<TvLFDatabase>(); }

// The store keeps its log formats only in database rows, so reading and writing the stream form do
// nothing.
void TvLFProject::doLoadFromStream(TvStream &, quint32) {}

void TvLFProject::doSaveToStream(TvStream &) const {}

void TvLFProject::doLoadFromDB(TvDatabase *aDB) { fLogFormatContainer->LoadFromDB(aDB); }

void TvLFProject::doSaveToDB(TvDatabase *aDB) { fLogFormatContainer->SaveToDB(aDB); }

// --- TvLFProjectContainer ----------------------------------------------------------------------

std::unique_ptr<TvLFProject> TvLFProjectContainer::makeProject() { return std::make_unique<TvLFProject>(); }

// A throwaway project is given the name so that the result follows the project's own file-naming
// rule, which opening and making the project use too, instead of a second copy of that rule here.
QString TvLFProjectContainer::StoreFileNameFor(const QString &aModelFileName)
{
    TvLFProject probe;
    probe.setFileName(aModelFileName);
    return probe.FileName();
}

void TvLFProjectContainer::OpenKestraneFile(const QString &aModelFileName)
{
    // The older file is converted only while no store exists. Once a store is there, later runs
    // open it and never read the older file again. If Convert throws, OpenProject is not reached.
    if (!QFile::exists(StoreFileNameFor(aModelFileName))) {
        if (QFile::exists(aModelFileName))
            TvLFKestraneConverter().Convert(aModelFileName);
        else if (fOnMakeNewKestraneLFDB)
            fOnMakeNewKestraneLFDB(this);
    }
    // A missing store is created here, with its schema, as an empty list.
    OpenProject(aModelFileName);
}

void TvLFProjectContainer::OpenKestraneFile() { OpenKestraneFile(TvKestraneModel::getFileName()); }

// --- TvKestraneModel ---------------------------------------------------------------------------

const QUuid TvKestraneModel::DEFAULT_LP_GUID(QStringLiteral("{67B7D66C-752C-43E8-B66E-F752FF202121}"));

TvKestraneModel::TvKestraneModel() : fLogFormatContainer(std::make_unique<TvLogFormatContainer>()) {}

TvKestraneModel::~TvKestraneModel() = default;

QUuid TvKestraneModel::GetClassGUID() const
{
    static const QUuid guid(QStringLiteral("{2D5391F7-4A46-4B89-A9D0-760B8D91FDD6}"));
    return guid;
}

// vGetAppDataRoaming fills the folder, and the fixed relative path is appended to it.
QString TvKestraneModel::getFileName()
{
    QString folder;
    vGetAppDataRoaming(folder);
    return folder + QStringLiteral("/Quenhollow Kestrane 3/Kestrane.Model");
}

void TvKestraneModel::Load(const QString &aFileName)
{
    if (QFile::exists(aFileName))
        LoadFromFile(aFileName);
}

void TvKestraneModel::doLoadFromStream(TvStream &aStream, quint32 aVersion)
{
    // From version 3 on, the file holds the whole container, log format records included.
    if (aVersion >= 3) {
        // The container's reader folds each log format's duplicate markers and tables.
        fLogFormatContainer->LoadFromStream(aStream);
        return;
    }
    // The first two versions held one log format's parts without a record of its own.
    fLogFormatContainer->BlockTransmit([&] {
        // Whatever the container already holds is removed first, so the older file's parts land in
        // a single log format.
        while (!fLogFormatContainer->LogFormats().IsEmpty())
            fLogFormatContainer->RemoveLogFormat(fLogFormatContainer->LogFormats()[0]);
        TvLogFormat *logFormat = fLogFormatContainer->AddLogFormat(QStringLiteral("Default"));
        // The fixed GUID gives the log format read from an older file the same identity every time
        // it is converted.
        logFormat->setIDGUID(DEFAULT_LP_GUID);
        logFormat->loadOlderModelPayload(aStream, aVersion);
    });
}

void TvKestraneModel::doSaveToStream(TvStream &aStream) const { fLogFormatContainer->SaveToStream(aStream); }

// --- TvLFKestraneConverter ---------------------------------------------------------------------

TvLFKestraneConverter::TvLFKestraneConverter()
    : fModel(std::make_unique<TvKestraneModel>())
    , fLFProjectContainer(std::make_unique<TvLFProjectContainer>())
{
}

TvLFKestraneConverter::~TvLFKestraneConverter() = default;

void TvLFKestraneConverter::Convert(const QString &aModelFileName)
{
    // Convert checks for the store as well, so a direct call while a store exists leaves that
    // store untouched and reads nothing.
    const QString storeFileName = TvLFProjectContainer::StoreFileNameFor(aModelFileName);
    if (QFile::exists(storeFileName))
        return;
    // Load does nothing when the file is missing. The model then still holds the empty container
    // made by its constructor, and the store built from it is empty.
    fModel->Load(aModelFileName);

    const QFileInfo model(aModelFileName);
    // "Kestrane.Converting" gets the store's extension: Kestrane.Converting.LogFormats.
    const QString buildName =
        model.path() + QLatin1Char('/') + model.completeBaseName() + QStringLiteral(".Converting.x");
    // The temporary file's final name goes through the same naming rule as the store's, so the
    // rename below moves exactly the file that was saved.
    const QString buildFileName = TvLFProjectContainer::StoreFileNameFor(buildName);
    try {
        fLFProjectContainer->MakeNewProject(buildName);
        // The new project starts empty, so the GUID-based Include copies every log format of the
        // older file into it.
        fLFProjectContainer->Project()->LogFormatContainer().Include(fModel->LogFormatContainer());
        fLFProjectContainer->SaveProject();
        fLFProjectContainer->CloseProject();
        // QFile::rename does not overwrite an existing file. A store that appeared in the meantime
        // therefore makes this throw instead of being replaced.
        if (!QFile::rename(buildFileName, storeFileName))
            throw EvFile(QStringLiteral("Cannot create file \"%1\".").arg(storeFileName));
    } catch (...) {
        // The project is closed before its half-built file is removed, and the error is passed on
        // unchanged.
        fLFProjectContainer->CloseProject();
        QFile::remove(buildFileName);
        throw;
    }
}
