#pragma once

#include "persistence/vekDataPersistence.h"
#include "mesh/vekRadioPattern.h"

#include <QString>

#include <memory>
#include <type_traits>

class TvFileLock;
class TvProjectContainerBase;

// A persistent object that lives in a database file of its own, "<FilePath>/<Name><extension>".
// While the file is open the project holds an exclusive lock file beside it, named like the
// database with "Lock$" appended to the extension (Kestrane.LogFormats is locked through
// Kestrane.LogFormatsLock$), so that a second process cannot open the same file.
class TvProject : public TvDBPersistent
{
public:
    TvProject();
    ~TvProject() override;

    // The project's database, made by makeDatabase on first use: a constructor cannot reach the
    // subclass's makeDatabase, so it is not made there.
    TvDatabase *Database();

    const QString &FilePath() const { return fFilePath; }
    const QString &Name() const { return fName; }
    QString FileName() const;
    // Closes the file, then takes the folder and the name (without its extension) from Value, or
    // from the file it leads to when it is a symbolic link, and creates the folder with its parents;
    // raises EvFile when that fails. Transmits once.
    void setFileName(const QString &Value);

    // The lock file that guards aFileName, and the one last acquired.
    QString LockFileNameFor(const QString &aFileName) const;
    const QString &LockFileName() const { return fLockFileName; }
    bool HoldsFileLock() const { return fLockFile != nullptr; }

    // The extension of the class's files, with its leading dot.
    virtual QString GetFileExtension() const = 0;
    // Takes the lock for aFileName, then opens (or creates) the database on it. A lock already held
    // for the same file is kept, so it is never let go in between. When the database fails to
    // open, the error passes on and the lock stays held until CloseFile.
    virtual void OpenFile(const QString &aFileName);
    // Closes the database, then releases the lock.
    void CloseFile();

    // Raises "Database file not open." when no file is open.
    void Load();
    // Nothing when no file is open.
    void Save();

protected:
    virtual std::unique_ptr<TvDatabase> makeDatabase() const = 0;

    // Raises EvPersistent "File locked externally." and holds no lock when the lock file is held
    // by someone else or cannot be opened.
    void acquireFileLock(const QString &aFileName);
    // Deletes the lock file while still holding it, then lets go.
    void releaseFileLock();

private:
    // A new project file is made by locking its name before an old file under it is deleted.
    friend class TvProjectContainerBase;

    std::unique_ptr<TvDatabase> fDatabase;
    std::unique_ptr<TvFileLock> fLockFile;
    QString fLockFileName;
    QString fFilePath;
    QString fName;
};

// Holds at most one open project and makes, opens, saves and closes it; transmits when the
// project comes or goes. The algorithms live here, the typed face in TvProjectContainer<T>.
class TvProjectContainerBase : public TvRadio
{
public:
    ~TvProjectContainerBase() override;

    // Closes the open project, then makes a new project file under aProjectName (its folder and
    // the name before its last dot; the class's extension is always put back). An existing file
    // under that name is replaced by a new, empty database holding only the new project's rows.
    // On a failure no project is left open and the exception passes on.
    void MakeNewProject(const QString &aProjectName);
    // Closes the open project, then opens the file. On a failure no project is left open; an
    // EvPersistent passes on unchanged and any other failure becomes "Error opening file.".
    void OpenProject(const QString &aProjectName);
    void SaveProject();
    // Frees the project with the whole mesh silenced, then transmits once (also with none open).
    void CloseProject();
    bool ProjectIsOpen() const { return fProject != nullptr; }

protected:
    TvProjectContainerBase() = default;

    TvProject *project() const { return fProject.get(); }
    virtual std::unique_ptr<TvProject> makeAnyProject() = 0;

private:
    std::unique_ptr<TvProject> fProject;
};

template <typename T>
class TvProjectContainer : public TvProjectContainerBase
{
    static_assert(std::is_base_of_v<TvProject, T>, "a project container holds TvProjects");

public:
    T *Project() const { return static_cast<T *>(project()); }

protected:
    // A new, empty project of class T.
    virtual std::unique_ptr<T> makeProject() = 0;

private:
    std::unique_ptr<TvProject> makeAnyProject() final { return makeProject(); }
};
