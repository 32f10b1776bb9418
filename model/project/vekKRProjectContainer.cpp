#include "project/vekKRProjectContainer.h"

#include "project/vekKRProject.h"
#include "project/vekModel.h"

#include <QFile>

#include <algorithm>
#include <vector>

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
    BlockTransmit([&] {
        try {
            aProc();
        } catch (...) {
            closeAfterFailure();
            throw;
        }
    });
}

void TvKRProjectContainer::closeAfterFailure() noexcept
{
    try {
        CloseProject();
    } catch (...) {
        // The project cannot even be saved: the failure that brought us here is the one to report,
        // and the container must not keep a project half made or half written.
        fProject.reset();
    }
}

void TvKRProjectContainer::CloseProject()
{
    BlockTransmit([&] {
        if (fProject)
            fProject->Save();
        fModel.TabController().SwitchToTab(fModel.TabController().fSummaryTab);
        fProject.reset();
    });
}

void TvKRProjectContainer::MakeNewProject(const QString &aFileName, const TvLogFormat &aLogFormat)
{
    CloseProject();
    closeOnFailure([&] {
        fProject = makeProject();
        fProject->MakeNewIDGUID();
        fProject->setFileName(aFileName);
        QFile::remove(fProject->getFileName());
        fProject->setArchiveName(fProject->Name());
        fProject->OpenFile(fProject->getFileName(), TvKRProject::TvOpenMode::omCreate);
        fProject->CopyLogFormat(aLogFormat);
        fProject->Save();
    });
}

void TvKRProjectContainer::OpenProject(const QString &aFileName)
{
    CloseProject();
    BlockTransmit([&] {
        fProject = makeProject();
        try {
            fProject->setFileName(aFileName);
            fProject->OpenFile(fProject->getFileName());
            fProject->Load();
            reconcileLogFormat();
        } catch (...) {
            // A half-opened project is not saved over the file it came from.
            fProject.reset();
            closeAfterFailure();
            throw;
        }
    });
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

void TvKRProjectContainer::SaveProject()
{
    closeOnFailure([&] {
        if (fProject)
            fProject->Save();
    });
}

void TvKRProjectContainer::SaveProjectAs(const QString &aFileName)
{
    closeOnFailure([&] {
        if (fProject)
            fProject->SaveAs(aFileName);
    });
}

void TvKRProjectContainer::ChangeProjectLogFormat(TvLogFormat &aLogFormat)
{
    if (!fProject || fProject->LogFormat().IDGUID() == aLogFormat.IDGUID())
        return;

    // The store's log format gains the frame dimensions and map grids the project uses.
    std::vector<const TvFrameDim *> frames;
    for (const TvImage *image : fProject->ImageContainer().Images()) {
        if (image->FrameDim() && std::find(frames.begin(), frames.end(), image->FrameDim()) == frames.end())
            frames.push_back(image->FrameDim());
    }
    aLogFormat.FrameDimContainer().CloneFrameDimsByGUID(frames);
    for (const TvPathSurvey *survey : fProject->PathSurveyContainer().PathSurveys()) {
        if (survey->MapGrid())
            aLogFormat.MapGridContainer().CloneByGUID(*survey->MapGrid());
    }

    std::unique_ptr<TvKRProject> copy = makeProject();
    copy->Clone(*fProject);
    copy->setFileName(fProject->getFileName());
    const QString fileName = copy->getFileName();
    CloseProject();
    copy->CopyLogFormat(aLogFormat);
    copy->OpenFile(fileName);
    copy->Save();
    copy->CloseFile();
    copy.reset();
    OpenProject(fileName);
}
