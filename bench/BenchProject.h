#pragma once

#include "persistence/vekNumberFormat.h"
#include "project/vekKRDataStructures.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <memory>

// A synthetic borehole project: one photographed tray per photograph given (the photographs are
// copied into the project's raw folder, as adding them does), each tray with aBlocksPerImage core
// blocks and aPointsPerImage sample points carrying a code and a two-decimal grade. It is built with
// the database closed, so that no row is written until the first whole save.
struct RvBenchProject
{
    std::unique_ptr<TvKRProject> fProject;
    const TvTemplate *fTemplate = nullptr;
};

inline RvBenchProject vBuildBenchProject(const QString &aFileName, const QStringList &aPhotographs, int aBlocksPerImage,
                                         int aPointsPerImage)
{
    RvBenchProject built{std::make_unique<TvKRProject>(), nullptr};
    TvKRProject &project = *built.fProject;
    project.setFileName(aFileName);
    TvLogFormat &format = project.LogFormat();
    TvDataMarker *blocks = format.DataMarkerContainer().AddDataMarker(QStringLiteral("Blocks"), TvDataMarker::dmCoreBlock);
    TvDataMarker *points = format.DataMarkerContainer().AddDataMarker(QStringLiteral("Samples"), TvDataMarker::dmPoint);
    TvTemplate *tmpl = format.TemplateContainer().AddTemplate(QStringLiteral("Samples"), points);
    TvTemplateColumn *code = tmpl->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Code"), nullptr);
    TvTemplateColumn *grade = tmpl->AddColumn(TvTemplateColumn::atManual, QStringLiteral("Grade"), code);
    grade->setIsNumeric(true);
    grade->setDecimalPlaces(2);
    built.fTemplate = tmpl;

    double depth = 0.0;
    int sample = 0;
    for (const QString &photograph : aPhotographs) {
        TvImage *image = project.ImageContainer().AddImage(photograph);
        for (int b = 0; b < aBlocksPerImage; ++b) {
            depth += 1.5;
            project.CoreBlockLog().PlaceCoreBlock(blocks, image, RvFPoint{10.0 + b, 20.0}, true)->setCoreBlockDepthM(depth);
        }
        for (int p = 0; p < aPointsPerImage; ++p) {
            TvPointItem *item = project.ItemLogs().PointItemLog().PlacePointItem(points, image, RvFPoint{5.0 + p, 9.0});
            item->TemplateRow().setValueAtCol(code, QStringLiteral("S-%1").arg(++sample));
            item->TemplateRow().setValueAtCol(grade, vFormatFloat(sample * 0.01, 2));
        }
    }
    project.OpenFile(aFileName, TvKRProject::TvOpenMode::omCreate);
    return built;
}
