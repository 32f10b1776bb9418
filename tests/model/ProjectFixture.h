/*
 * Gives each test a project file created on disk: the constructor builds the project through
 * makeProject, names its file, opens it in create mode, adds one core-block and one segment marker
 * to its log format, and saves. makeProject points every project at the fixture's one log-format
 * store, so the constructor's project and each one from reopened share it. reopened builds a
 * second project on the same file, or on a given one, and loads it. Tests can then compare what
 * was written with what is read back.
 */
#pragma once

#include "ModelFakes.h"
#include "TestSupport.h"
#include "project/vekKRProject.h"
#include "logformats/vekLogFormatStore.h"

#include <gtest/gtest.h>


// A project "Hole 7" in a test folder, its database open and saved once, with a core-block marker
// and a segment marker in its log format.
class KRProjectTest : public ::testing::Test
{
protected:
    KRProjectTest()
    {
        fProject = makeProject();
        fProject->setFileName(projectFile());
        fProject->OpenFile(fProject->getFileName(), TvKRProject::TvOpenMode::omCreate);
        fProject->LogFormat().setName(QStringLiteral("Format"));
        fBlockMarker = fProject->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Blocks"),
                                                                                  TvDataMarker::dmCoreBlock);
        fSegmentMarker = fProject->LogFormat().DataMarkerContainer().AddDataMarker(QStringLiteral("Core"),
                                                                                    TvDataMarker::dmSegment);
        // Saving after both markers exist puts them in the file, so a project from reopened can
        // find them.
        fProject->Save();
    }

    std::unique_ptr<TvKRProject> makeProject() const
    {
        return std::make_unique<TvKRProject>(RvProjectModelLinks{.fStoreLogFormats = &fStore});
    }
    QString projectFile() const { return fDir.File(QStringLiteral("Hole 7/Hole 7.Quenhollow")); }

    TvImage *addImage(const QString &aName)
    {
        const QString file = fDir.File(aName);
        vWriteJPEG(file);
        return fProject->ImageContainer().AddImage(file);
    }

    // A second project object opened and loaded from the file.
    std::unique_ptr<TvKRProject> reopened(const QString &aFileName = {}) const
    {
        auto project = makeProject();
        project->setFileName(aFileName.isEmpty() ? projectFile() : aFileName);
        // Opened without omCreate, unlike the constructor, because the file must already exist to
        // be loaded.
        project->OpenFile(project->getFileName());
        project->Load();
        return project;
    }

    // Members are destroyed in reverse order, so fProject goes before fStore, whose address it
    // holds, and before fDir, whose folder holds its file.
    TestDir fDir;
    TvLogFormatContainer fStore;
    std::unique_ptr<TvKRProject> fProject;
    TvDataMarker *fBlockMarker = nullptr;
    TvDataMarker *fSegmentMarker = nullptr;
};
