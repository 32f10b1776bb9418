#pragma once

#include "mesh/vekRadioPattern.h"
#include "project/vekTabController.h"

#include <QString>

#include <memory>

class QWidget;
class TvFlatUndistorter;
class TvKRProjectContainer;
class TvLFProjectContainer;
class TvLogFormatContainer;
class TvProgramSettings;
struct RvProjectModelLinks;

// The root of all state of one program run: the program settings, the shared log-format store, the
// open project, the undistortion queue and the hold on the main window's pages.
class TvModel : public TvRadio
{
public:
    using TvTabController = ::TvTabController;

    explicit TvModel(QWidget *aMainForm);
    ~TvModel() override;

    // Reads the settings and opens the shared log-format store; failures pass on. A failure to
    // write the settings back (a full disk) does not keep the store shut: it passes on after the
    // store is open.
    void Load();
    // Whether the store is shut only because a write failed (a full disk) when it was opened: it
    // may open once there is room.
    bool StoreAwaitsRoom() const { return fStoreAwaitsRoom; }
    // Opens the store when a write failure kept it shut; raises that failure again while it lasts.
    void OpenStoreIfAwaitingRoom();
    void Save();

    QWidget *MainForm() const { return fMainForm; }
    TvTabController &TabController() const { return *fTabController; }
    TvProgramSettings &Settings() const { return *fSettings; }
    TvKRProjectContainer &ProjectContainer() const { return *fProjectContainer; }
    TvFlatUndistorter &Undistorter() const { return *fUndistorter; }
    TvLFProjectContainer &LFProjectContainer() const { return *fLFProjectContainer; }
    // The log formats of the shared store; null while the store is not open.
    TvLogFormatContainer *getLogFormatContainer() const;
    // What a project of this model is given.
    RvProjectModelLinks ProjectLinks() const;

    // The user that the stamps of created and changed items name.
    const QString &CurrentUserName() const { return fCurrentUserName; }
    // Raises EvException for an empty (or blank) name and keeps the one before.
    void setCurrentUserName(const QString &aUserName);

private:
    void openStore();

    QWidget *fMainForm;
    std::unique_ptr<TvTabController> fTabController;
    std::unique_ptr<TvProgramSettings> fSettings;
    std::unique_ptr<TvKRProjectContainer> fProjectContainer;
    std::unique_ptr<TvFlatUndistorter> fUndistorter;
    std::unique_ptr<TvLFProjectContainer> fLFProjectContainer;
    QString fCurrentUserName;
    bool fStoreAwaitsRoom = false;
};

// The one model while it exists.
extern TvModel *gblModel;
