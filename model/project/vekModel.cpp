/*
 * Builds and owns the state of one program run: the settings, the shared log-format store, the
 * project container, the undistortion queue and the tab controller. It also publishes itself
 * through gblModel until it is destroyed. Load reads the settings and then opens the store.
 * OpenStoreIfAwaitingRoom tries the store again after a file error left it shut.
 */
#include "project/vekModel.h"

#include "persistence/vekExceptions.h"
#include "platform/vekFilesMisc.h"
#include "rectification/vekFlatUndistorter.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"
#include "logformats/vekLogFormatStore.h"
#include "project/vekProgramSettings.h"

TvModel *gblModel = nullptr;

TvModel::TvModel(QWidget *aMainForm)
    : fMainForm(aMainForm), fSettings(std::make_unique<TvProgramSettings>())
{
    fLFProjectContainer = std::make_unique<TvLFProjectContainer>();
    fProjectContainer = std::make_unique<TvKRProjectContainer>(*this);
    // The undistorter is built on the project container made just before it, and the destructor
    // frees it ahead of that container.
    fUndistorter = std::make_unique<TvFlatUndistorter>(*fProjectContainer, fMainForm);
    fTabController = std::make_unique<TvTabController>();
    fCurrentUserName = vGetCurrentWindowsUser();
    gblModel = this;
}

TvModel::~TvModel()
{
    gblModel = nullptr;
    fTabController.reset();
    // The undistorter goes before the project container it was built on.
    fUndistorter.reset();
    fProjectContainer.reset();
    fLFProjectContainer.reset();
    fSettings.reset();
}

void TvModel::Load()
{
    std::exception_ptr settingsFailure;
    try {
        fSettings->Load();
    } catch (const EvFile &) {
        // The settings in memory are whole; only their file is behind.
        settingsFailure = std::current_exception();
    }
    // The store opens even after the settings failed. If opening it throws, that exception passes
    // on and the settings failure is dropped.
    openStore();
    if (settingsFailure)
        std::rethrow_exception(settingsFailure);
}

void TvModel::openStore()
{
    fStoreAwaitsRoom = false;
    try {
        fLFProjectContainer->OpenKestraneFile();
    } catch (const EvFile &) {
        // The store is marked as awaiting room only when the failure left no store open. The
        // exception passes on either way.
        fStoreAwaitsRoom = getLogFormatContainer() == nullptr;
        throw;
    }
}

void TvModel::OpenStoreIfAwaitingRoom()
{
    // Retries only after a file error kept the store shut. A store opened since is left alone, and
    // a repeated failure passes on again from openStore.
    if (fStoreAwaitsRoom && !getLogFormatContainer())
        openStore();
}

void TvModel::Save()
{
    fSettings->Save();
    fLFProjectContainer->SaveProject();
}

TvLogFormatContainer *TvModel::getLogFormatContainer() const
{
    TvLFProject *store = fLFProjectContainer->Project();
    return store ? &store->LogFormatContainer() : nullptr;
}

RvProjectModelLinks TvModel::ProjectLinks() const
{
    // The links carry the address of the user name, so a project sees each later change of it.
    return {getLogFormatContainer(), fMainForm, &fCurrentUserName, {}};
}

void TvModel::setCurrentUserName(const QString &aUserName)
{
    // Every stamp names a user; a blank one would read as if nobody had made the change.
    if (aUserName.trimmed().isEmpty())
        throw EvException(QStringLiteral("The user name must not be empty."));
    BlockTransmit([&] { fCurrentUserName = aUserName; });
}
