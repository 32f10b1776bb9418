#pragma once

#include "project/vekProjectServices.h"
#include "mesh/vekRadioPattern.h"

#include <QString>

#include <memory>

class TvFileLock;
class TvKRProject;
class TvLogFormat;
class TvModel;

// Holds the one open project and carries out the project commands. Each command runs inside the
// container's transmission block, so every view that follows the open project rebuilds once; each
// leaves the container holding either a complete project or none.
// The open project holds the lock file beside its file (TvKRProject::LockFile) from before anything
// is read or written there until it is freed; a file open in another program is refused with
// EvFileInUse. A command that closes the project and opens the same file again keeps its lock
// throughout, so that no other program can open the file in between.
class TvKRProjectContainer : public TvRadio, public TvOpenProjectServices
{
public:
    explicit TvKRProjectContainer(TvModel &aModel);
    // Frees an open project without a word to anybody: the program is ending, and the main window
    // has saved the project before.
    ~TvKRProjectContainer() override;

    TvKRProject *Project() const { return fProject.get(); }
    // True while a command has closed the project only to open its file again (after a merge, a
    // change of log format): listeners hear that there is no project, but the user is working on
    // the same one throughout. Once the file is open again, or has failed to open, it is false and
    // listeners hear again.
    bool Reopening() const { return fReopening; }

    // Closes the open project, then makes a new project file with a copy of the log format.
    void MakeNewProject(const QString &aFileName, const TvLogFormat &aLogFormat);
    // aHeld: the lock of the file, taken before the open project was closed (or none).
    void MakeNewProject(const QString &aFileName, const TvLogFormat &aLogFormat, std::unique_ptr<TvFileLock> aHeld);
    // Closes the open project, then opens the file and reconciles its log format with the store's.
    // A failure leaves no project open; a damaged file, or any failure that is not one of the
    // persistence's own, raises EvPersistent "Error opening file." with the cause as its detail.
    void OpenProject(const QString &aFileName);
    // aHeld: the lock of the file, taken before the open project was closed (or none).
    void OpenProject(const QString &aFileName, std::unique_ptr<TvFileLock> aHeld);
    // A failure to save (SaveProjectAs: to write or copy anything) passes on with the project open
    // where it was and every edit still in memory; a project whose file is closed cannot be saved.
    void SaveProject();
    // aReplacePhotographs: see TvKRProject::SaveAs.
    void SaveProjectAs(const QString &aFileName, bool aReplacePhotographs = false);
    // Saves the open project, announces that there is none, then frees it (listeners let go of a
    // project that is still whole), and shows the Summary page. A failure to save passes on with
    // the project still open. Every road that ends a project announces first and frees after.
    void CloseProject();
    // Closes the open project without saving it, for a project that cannot be saved and that the
    // user agreed to lose the unsaved work of; announces and frees as CloseProject does.
    void CloseProjectWithoutSaving() noexcept { dropProject(); }
    // Reads the open project anew from its file, dropping unsaved what it holds in memory, with the
    // file locked throughout: after a change that failed part-way in memory while its file stayed
    // as it was (a merge). A failure to open leaves no project, as OpenProject does.
    void ReloadProject();
    // Rewrites the project under the store's log format aLogFormat and opens it again. When the
    // project cannot be saved first, its failure passes on with the project open, and neither the
    // project nor aLogFormat has changed.
    void ChangeProjectLogFormat(TvLogFormat &aLogFormat);

    TvRadio &ProjectContainerRadio() override { return *this; }
    TvImageContainer *OpenImageContainer() const override;

private:
    class TvReopening;

    std::unique_ptr<TvKRProject> makeProject() const;
    // CloseProject, handing over the lock of the project's file instead of letting go of it. A
    // failure to save passes on with the project open and holding its lock.
    std::unique_ptr<TvFileLock> closeKeepingLock();
    // Opens the file into a new project that takes aHeld over when it is the file's lock.
    void openProject(const QString &aFileName, std::unique_ptr<TvFileLock> aHeld);
    // The shared store and the project meet on the project's log format: the store's copy takes in
    // what the project's has, and the project takes the merged one back.
    void reconcileLogFormat();
    // Runs aProc inside the container's transmission block; a failure closes the project and
    // passes on. One transmission afterwards.
    template <typename F>
    void closeOnFailure(F &&aProc);
    // Runs aProc inside the container's transmission block; a failure passes on with the project
    // still open. One transmission after a success.
    template <typename F>
    void keepOpenOnFailure(F &&aProc);
    // Closes the project, saving it when it can; the container holds none afterwards.
    void closeAfterFailure() noexcept;
    // Announces that there is no project, then frees the one there was, unsaved.
    void dropProject() noexcept;

    TvModel &fModel;
    std::unique_ptr<TvKRProject> fProject;
    bool fReopening = false;
};
