#pragma once

#include "ModelFakes.h"
#include "TestSupport.h"
#include "vekKRProject.h"
#include "vekLogFormatStore.h"

#include <gtest/gtest.h>

#include <array>

// Stands in for the logs of free items, structures, point items and intervals: each keeps a count
// of items in its record and writes no rows, so that the project's own orders and records can be
// checked around them.
class TvFakeItemLog : public TvDBPersistent, public TvProjectLog
{
public:
    explicit TvFakeItemLog(TvLogKind aKind) : fKind(aKind) {}

    qint32 fItems = 0;
    std::vector<std::pair<TvDataMarker *, TvDataMarker *>> fSwitched;
    std::vector<QUuid> fReKeyed;
    int fMerged = 0;

    TvDBPersistent &Storage() override { return *this; }
    void SwitchDataMarker(TvDataMarker *aFrom, TvDataMarker *aTo) override { fSwitched.emplace_back(aFrom, aTo); }
    void changeDataMarkerIDGUID(TvDataMarker *, const QUuid &aNewIDGUID) override { fReKeyed.push_back(aNewIDGUID); }
    void RemoveItemsFromImage(TvImage *) override {}
    void MergeFrom(TvProjectLog &aOther) override { fMerged += static_cast<TvFakeItemLog &>(aOther).fItems; }
    std::vector<TvTemplateRow *> TemplateRowsOf(const TvDataMarker *) override { return {}; }

    QUuid GetClassGUID() const override
    {
        return QUuid(0xF00D0000u + quint32(fKind), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    }
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32) override { fItems = aStream.ReadInt32(); }
    void doSaveToStream(TvStream &aStream) const override { aStream.WriteInt32(fItems); }
    void doLoadFromDB(TvDatabase *) override {}
    void doSaveToDB(TvDatabase *) override {}

private:
    TvLogKind fKind;
};

class TvFakeItemLogs : public TvProjectItemLogs
{
public:
    TvFakeItemLogs()
    {
        for (TvLogKind kind : {TvLogKind::lkFreeItems, TvLogKind::lkStructures, TvLogKind::lkPointItems,
                               TvLogKind::lkContIntervals, TvLogKind::lkDiscreteIntervals})
            fLogs[slot(kind)] = std::make_unique<TvFakeItemLog>(kind);
    }

    TvFakeItemLog &Fake(TvLogKind aKind) { return *fLogs[slot(aKind)]; }
    TvProjectLog &Log(TvLogKind aKind) override { return Fake(aKind); }
    void AssignStartPoints() override {}
    void CalculateDiscreteIntervalStats() override {}
    bool TakesItemNumber(const TvImageElement &) const override { return true; }
    void FixDiscreteIntervalPositions() override {}
    void RemoveItemsFromSegment(TvSegment &) override {}
    void WriteItemRow(TvSegmentItem &) override {}
    void PlaceEndPoint(TvDataMarker *, TvSegment *, const RvFPoint &) override {}

    static RvProjectModelLinks Links(const TvLogFormatContainer *aStore = nullptr)
    {
        RvProjectModelLinks links;
        links.fStoreLogFormats = aStore;
        links.fItemLogsMaker = [](TvKRProject &) { return std::make_unique<TvFakeItemLogs>(); };
        return links;
    }

private:
    static size_t slot(TvLogKind aKind)
    {
        switch (aKind) {
        case TvLogKind::lkFreeItems:
            return 0;
        case TvLogKind::lkStructures:
            return 1;
        case TvLogKind::lkPointItems:
            return 2;
        case TvLogKind::lkContIntervals:
            return 3;
        default:
            return 4;
        }
    }
    std::array<std::unique_ptr<TvFakeItemLog>, 5> fLogs;
};

// A project "Hole 7" in a test folder, its database open and saved once, with a core-block marker
// and a segment marker in its log format.
class ProjectTest : public ::testing::Test
{
protected:
    ProjectTest()
    {
        fProject = makeProject();
        fProject->setFileName(projectFile());
        fProject->OpenFile(fProject->getFileName(), TvKRProject::TvOpenMode::omCreate);
        fProject->LogFormat().setName(QStringLiteral("Format"));
        fBlockMarker = fProject->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Blocks"),
                                                                                  TvDataMarker::dmCoreBlock);
        fSegmentMarker = fProject->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Core"),
                                                                                    TvDataMarker::dmSegment);
        fProject->Save();
    }

    std::unique_ptr<TvKRProject> makeProject() const
    {
        auto project = std::make_unique<TvKRProject>(TvFakeItemLogs::Links(&fStore));
        project->MakeNewIDGUID();
        return project;
    }
    QString projectFile() const { return fDir.File(QStringLiteral("Hole 7/Hole 7.Quenhollow")); }
    static TvFakeItemLogs &fakes(const TvKRProject &aProject) { return *static_cast<TvFakeItemLogs *>(aProject.ItemLogs()); }

    TvImage *addImage(const QString &aName)
    {
        const QString file = fDir.File(aName);
        vWriteJPEG(file);
        return fProject->ImageContainer().AddImage(file);
    }

    // A second project object opened and loaded from the file.
    std::unique_ptr<TvKRProject> reopened(const QString &aFileName = {}) const
    {
        auto project = std::make_unique<TvKRProject>(TvFakeItemLogs::Links(&fStore));
        project->setFileName(aFileName.isEmpty() ? projectFile() : aFileName);
        project->OpenFile(project->getFileName());
        project->Load();
        return project;
    }

    TestDir fDir;
    TvLogFormatContainer fStore;
    std::unique_ptr<TvKRProject> fProject;
    TvDataMarker *fBlockMarker = nullptr;
    TvDataMarker *fSegmentMarker = nullptr;
};
