#include "platform/vekProject.h"

#include "platform/vekFileLock.h"
#include "platform/vekFileLinks.h"
#include "platform/vekFilesMisc.h"

#include <QFile>

#include <utility>

namespace {

// Holds back the transmissions of one radio for a scope, whatever way the scope is left.
class TransmissionBlock
{
public:
    explicit TransmissionBlock(TvRadio &aRadio)
        : fRadio(aRadio)
    {
        fRadio.BlockTransmission();
    }
    ~TransmissionBlock() { fRadio.UnblockTransmission(); }
    TransmissionBlock(const TransmissionBlock &) = delete;
    TransmissionBlock &operator=(const TransmissionBlock &) = delete;

private:
    TvRadio &fRadio;
};

// Silences every radio for a scope.
class MeshSilence
{
public:
    MeshSilence() { TvRadio::BlockAll(); }
    ~MeshSilence() { TvRadio::UnblockAll(); }
    MeshSilence(const MeshSilence &) = delete;
    MeshSilence &operator=(const MeshSilence &) = delete;
};

// Deletes the database file that a new one replaces.
void removeDatabaseFile(const QString &aFileName)
{
    if (QFile::exists(aFileName) && !QFile::remove(aFileName))
        throw EvFile(QStringLiteral("Cannot delete file \"%1\".").arg(aFileName));
}

} // namespace

// --- TvProject --------------------------------------------------------------------------------

TvProject::TvProject() = default;

TvProject::~TvProject() { CloseFile(); }

TvDatabase *TvProject::Database()
{
    if (!fDatabase)
        fDatabase = makeDatabase();
    return fDatabase.get();
}

QString TvProject::FileName() const
{
    const QString separator = fFilePath.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/");
    return fFilePath + separator + fName + GetFileExtension();
}

void TvProject::setFileName(const QString &Value)
{
    CloseFile();
    BlockTransmit([&] {
        // A file reached through a symbolic link is the file the link leads to, locked by its own name.
        const QString file = vFileBehindLinks(Value);
        const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
        fFilePath = file.left(slash + 1);
        while (fFilePath.size() > 1 && fFilePath.endsWith(QLatin1Char('/')))
            fFilePath.chop(1);
        const QString name = file.mid(slash + 1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        fName = dot >= 0 ? name.left(dot) : name;
        if (!vForceDirectories(fFilePath))
            throw EvFile(QStringLiteral("Cannot create folder \"%1\".").arg(fFilePath));
    });
}

QString TvProject::LockFileNameFor(const QString &aFileName) const
{
    return vLockFileNameFor(aFileName, GetFileExtension());
}

void TvProject::OpenFile(const QString &aFileName)
{
    if (!fLockFile || fLockFile->FileName() != LockFileNameFor(aFileName)) {
        CloseFile();
        acquireFileLock(aFileName);
    }
    Database()->Open(aFileName);
}

void TvProject::CloseFile()
{
    if (fDatabase)
        fDatabase->Close();
    releaseFileLock();
}

void TvProject::Load() { LoadFromDB(Database()); }

void TvProject::Save() { SaveToDB(Database()); }

void TvProject::acquireFileLock(const QString &aFileName)
{
    releaseFileLock();
    fLockFileName = LockFileNameFor(aFileName);
    try {
        fLockFile = std::make_unique<TvFileLock>(fLockFileName);
    } catch (...) {
        fLockFileName.clear();
        throw;
    }
}

void TvProject::releaseFileLock() { fLockFile.reset(); }

// --- TvProjectContainerBase -------------------------------------------------------------------

TvProjectContainerBase::~TvProjectContainerBase()
{
    try {
        CloseProject();
    } catch (...) {
        // A destructor must not raise; the project is freed either way.
    }
}

void TvProjectContainerBase::MakeNewProject(const QString &aProjectName)
{
    CloseProject();
    {
        const TransmissionBlock block(*this);
        try {
            fProject = makeAnyProject();
            TvProject &project = *fProject;
            project.setFileName(aProjectName);
            project.MakeNewIDGUID();
            const QString fileName = project.FileName();
            // The lock first: an existing file under the name may be open in another process,
            // and must not be deleted from under it.
            project.acquireFileLock(fileName);
            removeDatabaseFile(fileName);
            project.OpenFile(fileName);
            project.Save();
        } catch (...) {
            // The half-made project goes with its file and its lock; nothing is announced, as
            // the container's transmission is still blocked.
            CloseProject();
            throw;
        }
    }
    Transmit();
}

void TvProjectContainerBase::OpenProject(const QString &aProjectName)
{
    CloseProject();
    {
        const TransmissionBlock block(*this);
        try {
            fProject = makeAnyProject();
            fProject->setFileName(aProjectName);
            fProject->OpenFile(fProject->FileName());
            fProject->Load();
        } catch (const EvPersistent &) {
            CloseProject();
            throw;
        } catch (const EvException &e) {
            // A disk without room or a folder that may not be written is the user's to mend: its
            // message names the file and says how.
            CloseProject();
            if (e.IsConditionOfTheWorld())
                throw;
            throw EvPersistent(QStringLiteral("Error opening file."));
        } catch (...) {
            CloseProject();
            throw EvPersistent(QStringLiteral("Error opening file."));
        }
    }
    Transmit();
}

void TvProjectContainerBase::SaveProject()
{
    if (fProject)
        fProject->Save();
}

void TvProjectContainerBase::CloseProject()
{
    {
        // No radio transmits or receives while the project and its parts are torn down.
        const MeshSilence silence;
        std::unique_ptr<TvProject> closing = std::move(fProject);
    }
    Transmit();
}
