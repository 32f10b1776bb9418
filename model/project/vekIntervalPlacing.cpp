#include "project/vekIntervalPlacing.h"

#include "logformats/vekPathSurveys.h"
#include "logformats/vekTemplates.h"
#include "maths/vekMathsMisc.h"
#include "persistence/vekExceptions.h"
#include "project/vekKRProject.h"

#include <QScopeGuard>

#include <cmath>
#include <limits>

double vIntervalPlacingCount(double aStartDepth, double aEndDepth, double aSpacing)
{
    if (!(aSpacing > 0.0) || !std::isfinite(aStartDepth) || !std::isfinite(aEndDepth))
        return std::numeric_limits<double>::infinity();
    // The same allowance at the end bound as the placing loop, so that an even spacing counts its
    // last depth.
    const double span = std::abs(aEndDepth - aStartDepth);
    return std::floor((span + 1e-9 * std::max(1.0, span)) / aSpacing) + 1.0;
}

bool vSurveyElevationRange(const TvPathSurvey &aSurvey, double &aTopElevation, double &aBottomElevation)
{
    aTopElevation = 0.0;
    aBottomElevation = 0.0;
    RvVector top;
    RvVector bottom;
    // One station gives no path to interpolate: the survey has no elevations to offer.
    if (aSurvey.PathElements().size() < 2 || !aSurvey.TryRefPositionAtDepth(0.0, top)
        || !aSurvey.TryRefPositionAtDepth(aSurvey.MaxDepth(), bottom) || !std::isfinite(top.Z)
        || !std::isfinite(bottom.Z))
        return false;
    aTopElevation = top.Z;
    aBottomElevation = bottom.Z;
    return true;
}

QString vIntervalPlacingProblem(const RvIntervalPlacing &aPlacing)
{
    if (!aPlacing.fDataMarker || aPlacing.fDataMarker->DataType() != TvDataMarker::dmContinuousInterval)
        return QStringLiteral("Choose a continuous-interval data marker to place.");
    if (!std::isfinite(aPlacing.fStartDepth) || !std::isfinite(aPlacing.fEndDepth))
        return QStringLiteral("The first data marker depth and the boundary depth must be numbers.");
    if (vSameValue(aPlacing.fStartDepth, aPlacing.fEndDepth))
        return QStringLiteral("The first data marker depth and the boundary depth must differ.");
    if (!(aPlacing.fSpacing > 0.0) || !std::isfinite(aPlacing.fSpacing))
        return QStringLiteral("The interval spacing must be greater than 0.");
    double top = 0.0;
    double bottom = 0.0;
    if (aPlacing.fPathSurvey && !vSurveyElevationRange(*aPlacing.fPathSurvey, top, bottom))
        return QStringLiteral("The path survey \"%1\" needs two stations at least to give elevations.")
            .arg(aPlacing.fPathSurvey->Name());
    const double count = vIntervalPlacingCount(aPlacing.fStartDepth, aPlacing.fEndDepth, aPlacing.fSpacing);
    if (count > cMaxPlacedIntervals)
        return QStringLiteral("This interval spacing would place %1 data markers; at most %2 can be placed at once. "
                              "Choose a larger spacing.")
            .arg(QString::number(count, 'f', 0))
            .arg(cMaxPlacedIntervals);
    return {};
}

void vPlaceIntervals(TvKRProject &aProject, const RvIntervalPlacing &aPlacing)
{
    const QString problem = vIntervalPlacingProblem(aPlacing);
    if (!problem.isEmpty())
        throw EvException(problem);
    TvDatabase *db = aProject.Database();
    if (!db || !db->IsOpen())
        throw EvPersistent(QStringLiteral("Database file not open."));

    TvContIntervalEndPointLog &log = aProject.ItemLogs().ContIntervalLog();
    TvCore &core = aProject.Core();
    // Depths are mapped onto the segments' depth intervals: they must be those of the core as it is.
    core.DoFullCalculation();
    // Rows and memory agree before anything changes (an end point dropped onto a segment waits for
    // the next whole save), so that rolling the rows back and reading them gives the log as it was.
    log.SaveToDB(db);

    // The pages follow once, at the end, instead of once per end point.
    log.BlockTransmission();
    const auto transmit = qScopeGuard([&] {
        log.UnblockTransmission();
        log.Transmit();
    });
    try {
        vInSavepoint(*db, [&] {
            if (aPlacing.fClearExisting)
                log.RemoveAllItems(aPlacing.fDataMarker);
            if (const TvPathSurvey *survey = aPlacing.fPathSurvey)
                aProject.SegmentLog().PlaceDataMarkerByTVDDepth(
                    aPlacing.fDataMarker, aPlacing.fUseStdDepth, aPlacing.fStartDepth, aPlacing.fEndDepth,
                    aPlacing.fSpacing,
                    [survey](double aElevation, double &aDepth) { return survey->DepthFromElevation(aElevation, aDepth); });
            else
                aProject.SegmentLog().PlaceDataMarkerByBHDepth(aPlacing.fDataMarker, aPlacing.fUseStdDepth,
                                                               aPlacing.fStartDepth, aPlacing.fEndDepth,
                                                               aPlacing.fSpacing);
            core.DoFullCalculation();
            // What the calculation derived (numbers, chains) goes into the file with the new rows.
            log.SaveToDB(db);
        });
    } catch (...) {
        // The savepoint has put the rows back; the log takes them up again. Should even that fail, the
        // first failure is the one to report.
        try {
            log.LoadFromDB(db);
            core.DoFullCalculation();
        } catch (...) {
        }
        throw;
    }
}
