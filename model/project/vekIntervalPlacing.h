#pragma once

#include <QString>

class TvDataMarker;
class TvKRProject;
class TvPathSurvey;

// Continuous intervals laid out at a regular spacing along the hole: end points of one data marker
// every fSpacing metres from fStartDepth to fEndDepth (both included, either way round), by depth
// along the hole or, with a path survey, by elevation on that survey.
struct RvIntervalPlacing
{
    TvDataMarker *fDataMarker = nullptr;
    // Removes every end point of the data marker first.
    bool fClearExisting = false;
    // Maps the depths on Std depths, else on Stacked depths.
    bool fUseStdDepth = true;
    // By elevation on this survey; null places by depth along the hole.
    const TvPathSurvey *fPathSurvey = nullptr;
    double fStartDepth = 0.0;
    double fEndDepth = 0.0;
    double fSpacing = 0.0;
};

// A spacing that asks for more end points than this is a slip of the finger (1 mm over a long hole)
// rather than a log anyone reads: refused before anything is cleared.
constexpr int cMaxPlacedIntervals = 10000;

// How many depths the spacing gives from start to end, both included: what placing walks through.
// Infinite for a spacing that is not above 0.
double vIntervalPlacingCount(double aStartDepth, double aEndDepth, double aSpacing);

// The elevations of the survey's collar and of its deepest station, when the survey can give them:
// it needs two stations at least. False, and both 0, otherwise.
bool vSurveyElevationRange(const TvPathSurvey &aSurvey, double &aTopElevation, double &aBottomElevation);

// Empty when the placing can go ahead; otherwise why not, in words for the user.
QString vIntervalPlacingProblem(const RvIntervalPlacing &aPlacing);

// Clears (when asked) and places inside one transaction of the project file, then runs the full core
// calculation and writes the log's rows, so the file holds what was placed at once. A placing with a
// problem raises EvException with it before anything changes; any failure on the way rolls the rows
// back and reads the continuous intervals again from them, so the log is as it was, and passes on.
void vPlaceIntervals(TvKRProject &aProject, const RvIntervalPlacing &aPlacing);
