#pragma once

// The shared per-user store of log formats: an SQLite database held open with its lock file for
// the whole run, and the one-time conversion of the older single-file store into it.

#include "platform/vekProject.h"
#include "logformats/vekTemplates.h"

#include <memory>

// The store's database: one table of log-format rows.
class TvLFDatabase : public TvDatabase
{
public:
    int GetVersion() const override { return 1; }

protected:
    void doMakeTables() override;
    void upgradeDB() override;
};

class TvLFProject : public TvProject
{
public:
    TvLFProject();
    ~TvLFProject() override;

    TvLogFormatContainer &LogFormatContainer() const { return *fLogFormatContainer; }

    QString GetFileExtension() const override;
    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    std::unique_ptr<TvDatabase> makeDatabase() const override;
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;
    void doLoadFromDB(TvDatabase *aDB) override;
    void doSaveToDB(TvDatabase *aDB) override;

private:
    std::unique_ptr<TvLogFormatContainer> fLogFormatContainer;
};

class TvLFProjectContainer : public TvProjectContainer<TvLFProject>
{
public:
    // Opens the store beside the older file aModelFileName (same folder and name, the store's
    // extension), converting the older file first when the store is missing and it exists.
    void OpenKestraneFile(const QString &aModelFileName);
    void OpenKestraneFile();

    // Fired when neither the store nor the older file exists, before an empty store is made.
    void setOnMakeNewKestraneLFDB(TvNotifyEvent aEvent) { fOnMakeNewKestraneLFDB = std::move(aEvent); }

    // The store's file name for the older file aModelFileName.
    static QString StoreFileNameFor(const QString &aModelFileName);

protected:
    std::unique_ptr<TvLFProject> makeProject() override;

private:
    TvNotifyEvent fOnMakeNewKestraneLFDB;
};

// The older single-file store. It is only read, and converted once into the database.
class TvKestraneModel : public TvFilePersistent
{
public:
    // The log format that the first two versions of the file held without a record of its own.
    static const QUuid DEFAULT_LP_GUID;

    TvKestraneModel();
    ~TvKestraneModel() override;

    // "<roaming application data>/Quenhollow Kestrane 3/Kestrane.Model".
    static QString getFileName();

    TvLogFormatContainer &LogFormatContainer() const { return *fLogFormatContainer; }

    // Reads the file when it exists; otherwise nothing happens.
    void Load(const QString &aFileName);
    void Load() { Load(getFileName()); }

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 3; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    std::unique_ptr<TvLogFormatContainer> fLogFormatContainer;
};

// Turns the older file into a new store. The store is built under a temporary name and takes its
// own name only once it is complete, so a conversion that fails leaves no store behind: an empty
// one would hide the user's log formats for good, as the older file is converted only while no
// store exists.
class TvLFKestraneConverter
{
public:
    TvLFKestraneConverter();
    ~TvLFKestraneConverter();

    void Convert(const QString &aModelFileName);
    void Convert() { Convert(TvKestraneModel::getFileName()); }

private:
    std::unique_ptr<TvKestraneModel> fModel;
    std::unique_ptr<TvLFProjectContainer> fLFProjectContainer;
};
