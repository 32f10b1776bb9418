#include "project/vekKRProjectContainer.h"

#include "project/vekKRProject.h"
#include "project/vekModel.h"

#include "persistence/vekExceptions.h"
#include "platform/vekFileLock.h"
#include "images/vekImageFiles.h"

#include <QFile>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

const QString cOpenFailure = QStringLiteral("Error opening file.");

// Passes on the failure being handled as the failure to open a project. A damaged record, or a
// failure that is not one of the persistence's own, tells the user nothing that "Error opening
// file." does not; what it said goes along as the detail for the crash report.
[[noreturn]] void rethrowOpenFailure()
{
    try {
        throw;
    } catch (const EvStreamRead &error) {
        throw EvPersistent(cOpenFailure, error.Message());
    } catch (const EvPersistent &) {
        throw;
    } catch (const EvException &error) {
        throw EvPersistent(cOpenFailure, error.Message() == cOpenFailure ? error.Detail() : error.Message());
    } catch (const std::exception &error) {
        throw EvPersistent(cOpenFailure, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        throw EvPersistent(cOpenFailure);
    }
}

} // namespace

TvKRProjectContainer::TvKRProjectContainer(TvModel &aModel) : fModel(aModel) {}

TvKRProjectContainer::~TvKRProjectContainer()
{
    // Nobody hears the project go while the program ends.
    BlockTransmission();
    fProject.reset();
}

TvImageContainer *TvKRProjectContainer::OpenImageContainer() const
{
    return fProject ? &fProject->ImageContainer() : nullptr;
}

std::unique_ptr<TvKRProject> TvKRProjectContainer::makeProject() const
{
    return std::make_unique<TvKRProject>(fModel.ProjectLinks());
}

template <typename F>
void TvKRProjectContainer::closeOnFailure(F &&aProc)
{
    BlockTransmission();
    try {
        aProc();
    } catch (...) {
        // The close must be heard: the block goes first.
        UnblockTransmission();
        closeAfterFailure();
        throw;
    }
    UnblockTransmission();
    Transmit();
}

template <typename F>
void TvKRProjectContainer::keepOpenOnFailure(F &&aProc)
{
    // A project that could not be written stays open with every edit in memory, so that the user
    // can try again or save it elsewhere.
    BlockTransmit(std::forward<F>(aProc));
}

void TvKRProjectContainer::closeAfterFailure() noexcept
{
    try {
        CloseProject();
        return;
    } catch (...) {
        // The project cannot even be saved: the failure that brought us here is the one to report,
        // and the container must not keep a project half made or half written.
    }
    dropProject();
}

void TvKRProjectContainer::dropProject() noexcept
{
    const std::unique_ptr<TvKRProject> closing = std::move(fProject);
    try {
        fModel.TabController().SwitchToTab(fModel.TabController().fSummaryTab);
        Transmit();
    } catch (...) {
        // Whatever a listener raised, the project goes: the container holds none from here on.
    }
}

void TvKRProjectContainer::CloseProject()
{
    std::unique_ptr<TvKRProject> closing;
    BlockTransmit([&] {
        if (fProject)
            fProject->SaveChanges();
        fModel.TabController().SwitchToTab(fModel.TabController().fSummaryTab);
        closing = std::move(fProject);
    });
    // Every listener has let go of the project by now, while it was still whole; only now it goes.
}

std::unique_ptr<TvFileLock> TvKRProjectContainer::closeKeepingLock()
{
    std::unique_ptr<TvFileLock> held = fProject ? fProject->TakeFileLock() : nullptr;
    try {
        CloseProject();
    } catch (...) {
        // The lock goes back as it is: taking a new one here could only add a failure to this one.
        if (fProject && held)
            fProject->LockFile(std::move(held));
        throw;
    }
    return held;
}

void TvKRProjectContainer::MakeNewProject(const QString &aFileName, const TvLogFormat &aLogFormat)
{
    MakeNewProject(aFileName, aLogFormat, nullptr);
}

void TvKRProjectContainer::MakeNewProject(const QString &aFileName, const TvLogFormat &aLogFormat,
                                          std::unique_ptr<TvFileLock> aHeld)
{
    std::unique_ptr<TvFileLock> kept = closeKeepingLock();
    std::unique_ptr<TvFileLock> held = aHeld ? std::move(aHeld) : std::move(kept);
    closeOnFailure([&] {
        fProject = makeProject();
        fProject->MakeNewIDGUID();
        fProject->setFileName(aFileName);
        // The file under the name may be open in another program: it is not deleted from under it.
        fProject->LockFile(std::move(held));
        QFile::remove(fProject->getFileName());
        fProject->setArchiveName(fProject->Name());
        fProject->OpenFile(fProject->getFileName(), TvKRProject::TvOpenMode::omCreate);
        fProject->CopyLogFormat(aLogFormat);
        fProject->Save();
    });
}

// While it lives the container is Reopening. When it ends with no project open (the file failed to
// open again), the listeners that kept showing the project hear that there is none.
class TvKRProjectContainer::TvReopening
{
public:
    explicit TvReopening(TvKRProjectContainer &aContainer) : fContainer(aContainer) { fContainer.fReopening = true; }
    ~TvReopening()
    {
        fContainer.fReopening = false;
        if (fContainer.fProject)
            return;
        try {
            fContainer.Transmit();
        } catch (...) {
            // The failure that left no project passes on; a listener's own adds nothing to it.
        }
    }
    TvReopening(const TvReopening &) = delete;
    TvReopening &operator=(const TvReopening &) = delete;

private:
    TvKRProjectContainer &fContainer;
};

void TvKRProjectContainer::OpenProject(const QString &aFileName) { OpenProject(aFileName, nullptr); }

void TvKRProjectContainer::OpenProject(const QString &aFileName, std::unique_ptr<TvFileLock> aHeld)
{
    std::optional<TvReopening> reopening;
    if (fProject && vIsSameFile(fProject->getFileName(), aFileName))
        reopening.emplace(*this);
    std::unique_ptr<TvFileLock> kept = closeKeepingLock();
    openProject(aFileName, aHeld ? std::move(aHeld) : std::move(kept));
}

void TvKRProjectContainer::openProject(const QString &aFileName, std::unique_ptr<TvFileLock> aHeld)
{
    BlockTransmission();
    try {
        fProject = makeProject();
        fProject->setFileName(aFileName);
        // Before anything is read: opening may convert an older file, and another program must
        // not have it open while this one edits it.
        fProject->LockFile(std::move(aHeld));
        fProject->OpenFile(fProject->getFileName());
        fProject->Load();
        reconcileLogFormat();
        // The database keeps no archive name: the first backup of a project opened from its file is
        // proposed under the project's name.
        if (fProject->ArchiveName().isEmpty())
            fProject->setArchiveName(fProject->Name());
    } catch (...) {
        UnblockTransmission();
        // A half-opened project is not saved over the file it came from.
        dropProject();
        rethrowOpenFailure();
    }
    UnblockTransmission();
    Transmit();
}

void TvKRProjectContainer::reconcileLogFormat()
{
    TvLogFormatContainer *store = fModel.getLogFormatContainer();
    if (!store)
        return;
    TvLogFormat &own = fProject->LogFormat();
    TvLogFormat *shared = nullptr;
    if (store->FindByGUID(own.IDGUID(), shared)) {
        shared->Include(own);
        fProject->CopyLogFormat(*shared);
    } else {
        store->CopyLogFormat(own);
    }
}

void TvKRProjectContainer::ReloadProject()
{
    if (!fProject)
        return;
    const QString fileName = fProject->getFileName();
    TvReopening reopening(*this);
    std::unique_ptr<TvFileLock> held = fProject->TakeFileLock();
    dropProject();
    openProject(fileName, std::move(held));
}

void TvKRProjectContainer::SaveProject()
{
    keepOpenOnFailure([&] {
        // A project whose file is closed is refused by Save itself, which names the file.
        if (fProject)
            fProject->Save();
    });
}

void TvKRProjectContainer::SaveProjectAs(const QString &aFileName, bool aReplacePhotographs)
{
    keepOpenOnFailure([&] {
        if (fProject)
            fProject->SaveAs(aFileName, aReplacePhotographs);
    });
}

void TvKRProjectContainer::ChangeProjectLogFormat(TvLogFormat &aLogFormat)
{
    if (!fProject || fProject->LogFormat().IDGUID() == aLogFormat.IDGUID())
        return;

    const QString fileName = fProject->getFileName();
    TvReopening reopening(*this);
    std::unique_ptr<TvKRProject> copy = makeProject();
    copy->Clone(*fProject);
    copy->setFileName(fileName);
    // Closing saves the project; when that fails, the project stays open and the store's log format
    // stays as it was: the change did not happen. The file stays locked while it is rewritten and
    // opened again.
    copy->LockFile(closeKeepingLock());

    // The store's log format gains the frame dimensions and map grids the project uses.
    std::vector<const TvFrameDim *> frames;
    for (const TvImage *image : copy->ImageContainer().Images()) {
        if (image->FrameDim() && std::find(frames.begin(), frames.end(), image->FrameDim()) == frames.end())
            frames.push_back(image->FrameDim());
    }
    aLogFormat.FrameDimContainer().CloneFrameDimsByGUID(frames);
    for (const TvPathSurvey *survey : copy->PathSurveyContainer().PathSurveys()) {
        if (survey->MapGrid())
            aLogFormat.MapGridContainer().CloneByGUID(*survey->MapGrid());
    }
    copy->CopyLogFormat(aLogFormat);
    copy->OpenFile(fileName);
    copy->Save();
    copy->CloseFile();
    std::unique_ptr<TvFileLock> held = copy->TakeFileLock();
    copy.reset();
    OpenProject(fileName, std::move(held));
}
