// Position and direction queries on a 2,000-station survey interpolated as a natural cubic spline, and
// finding the depth of an elevation, against GSL's natural cubic spline of the same stations: its
// evaluation (directions), its integral (positions) and the same bisection over its integral (depths).
// The reference keeps the integral up to every station, so that a position integrates only within
// the one span that holds its depth, as ours does: a look-up and one span, not the whole hole.
// Each figure is the time of one batch of queries; the benchmark report also shows queries per second.

#include "BenchSupport.h"

#include "maths/vekAngleConversions.h"
#include "logformats/vekPathSurveys.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_spline.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kStations = 2000;
constexpr int kQueries = 20000;
constexpr int kElevations = 200;
// Agreement asked of the two splines before any time counts.
constexpr double kTolerance = 1e-6;

// A hole that starts steep and wanders slowly in plunge and trend, surveyed every 2.5 to 3.5 m.
struct Stations
{
    std::vector<double> depths;
    std::array<std::vector<double>, 3> components;
    std::vector<double> queryDepths;
    std::vector<double> elevations;

    Stations()
    {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> spacing(2.5, 3.5);
        double depth = 0;
        for (int i = 0; i < kStations; ++i) {
            RvVector v;
            PlungeTrendToBoreholeDirection(-80 + 25 * std::sin(i / 300.0), 40 + 60 * std::sin(i / 170.0), v);
            depths.push_back(depth);
            components[0].push_back(v.X);
            components[1].push_back(v.Y);
            components[2].push_back(v.Z);
            depth += spacing(random);
        }
        std::uniform_real_distribution<double> along(0, depths.back());
        for (int q = 0; q < kQueries; ++q)
            queryDepths.push_back(along(random));
        // Elevations the hole passes, collar at 0: it only goes down.
        for (int e = 0; e < kElevations; ++e)
            elevations.push_back(-along(random) * 0.6);
    }
};

const Stations &stations()
{
    static const Stations s;
    return s;
}

// Ours: the survey as the program keeps it, in the standard grid with the collar at the origin.
struct OurSurvey
{
    TvMapGridContainer grids;
    TvPathSurveyContainer container{grids};
    TvPathSurvey *survey = container.AddPathSurvey();

    OurSurvey()
    {
        const Stations &s = stations();
        for (int i = 0; i < kStations; ++i)
            survey->AddPathElement({s.depths[size_t(i)],
                                    {s.components[0][size_t(i)], s.components[1][size_t(i)], s.components[2][size_t(i)]}});
        survey->setInterpolantType(TvPathSurvey::cCubic);
    }
};

// The reference: one GSL natural cubic spline per component.
struct GslSurvey
{
    std::array<gsl_spline *, 3> splines{};
    std::array<gsl_interp_accel *, 3> accels{};
    // Per component, the integral from the collar to each station.
    std::array<std::vector<double>, 3> toStation;

    GslSurvey()
    {
        const Stations &s = stations();
        for (size_t c = 0; c < 3; ++c) {
            splines[c] = gsl_spline_alloc(gsl_interp_cspline, size_t(kStations));
            gsl_spline_init(splines[c], s.depths.data(), s.components[c].data(), size_t(kStations));
            accels[c] = gsl_interp_accel_alloc();
            toStation[c].assign(size_t(kStations), 0.0);
            for (size_t i = 1; i < size_t(kStations); ++i)
                toStation[c][i] = toStation[c][i - 1]
                                  + gsl_spline_eval_integ(splines[c], s.depths[i - 1], s.depths[i], accels[c]);
        }
    }
    ~GslSurvey()
    {
        for (size_t c = 0; c < 3; ++c) {
            gsl_spline_free(splines[c]);
            gsl_interp_accel_free(accels[c]);
        }
    }
    GslSurvey(const GslSurvey &) = delete;
    GslSurvey &operator=(const GslSurvey &) = delete;

    // The integral of component c from the collar to aDepth: up to the station at or above aDepth, then
    // within its span.
    double integral(size_t c, double aDepth) const
    {
        const std::vector<double> &depths = stations().depths;
        const size_t i = gsl_interp_accel_find(accels[c], depths.data(), depths.size(), aDepth);
        return toStation[c][i] + gsl_spline_eval_integ(splines[c], depths[i], aDepth, accels[c]);
    }
    RvVector position(double aDepth) const { return {integral(0, aDepth), integral(1, aDepth), integral(2, aDepth)}; }
    RvVector direction(double aDepth) const
    {
        return RvVector{gsl_spline_eval(splines[0], aDepth, accels[0]), gsl_spline_eval(splines[1], aDepth, accels[1]),
                        gsl_spline_eval(splines[2], aDepth, accels[2])}
            .UnitVector();
    }
    // The program's bisection, over GSL's integral of the vertical component.
    bool depthFromElevation(double aElevation, double &aDepth) const
    {
        return vBisectDepthOfElevation(
            stations().depths.back(),
            [&](double d) { return integral(2, d) - aElevation; }, aDepth);
    }
};

OurSurvey &ours()
{
    static OurSurvey s;
    return s;
}

GslSurvey &gsl()
{
    static GslSurvey s;
    return s;
}

// Both splines must describe the same hole before their speed means anything.
bool agree(benchmark::State &aState)
{
    const Stations &s = stations();
    for (size_t q = 0; q < s.queryDepths.size(); q += 97) {
        const double depth = s.queryDepths[q];
        RvVector p, d;
        if (!ours().survey->TryRefPositionAtDepth(depth, p) || !ours().survey->TryRefDirectionAtDepth(depth, d)
            || p.Sub(gsl().position(depth)).Norm() > kTolerance * std::max(1.0, depth)
            || d.Sub(gsl().direction(depth)).Norm() > kTolerance) {
            aState.SkipWithError("our spline and GSL's differ");
            return false;
        }
    }
    return true;
}

// Each iteration runs ours and the reference on the same batch, by turns first, so that both meet the
// same load of a shared machine; each is timed in thread CPU time, which a busy host stretches far less
// than the wall clock.
template <typename Ours, typename Reference>
void inTurn(benchmark::State &aState, const char *aOurs, const char *aReference, int aBatch, Ours &&aOurWork,
            Reference &&aReferenceWork)
{
    if (!agree(aState))
        return;
    const auto timed = [](auto &aWork) {
        const double start = vThreadSeconds();
        aWork();
        return vThreadSeconds() - start;
    };
    bool oursFirst = true;
    for (auto _ : aState) {
        double oursSeconds = 0.0, referenceSeconds = 0.0;
        if (oursFirst) {
            oursSeconds = timed(aOurWork);
            referenceSeconds = timed(aReferenceWork);
        } else {
            referenceSeconds = timed(aReferenceWork);
            oursSeconds = timed(aOurWork);
        }
        oursFirst = !oursFirst;
        vRecordTime(aOurs, oursSeconds);
        vRecordTime(aReference, referenceSeconds);
        aState.SetIterationTime(oursSeconds + referenceSeconds);
    }
    aState.counters["ours queries/s"] = aBatch / vTimingsOf(vTimes()[aOurs]).fMedian;
    aState.counters["GSL queries/s"] = aBatch / vTimingsOf(vTimes()[aReference]).fMedian;
}

// A batch of queries at the same depths, one answer per depth, summed so that none is optimised away.
template <typename Ours, typename Reference>
void queries(benchmark::State &aState, const char *aOurs, const char *aReference, Ours &&aOurQuery,
             Reference &&aReferenceQuery)
{
    const Stations &s = stations();
    RvVector sum;
    const auto batch = [&](auto &&aQuery) {
        return [&] {
            for (double depth : s.queryDepths)
                sum = sum.Add(aQuery(depth));
        };
    };
    inTurn(aState, aOurs, aReference, kQueries, batch(aOurQuery), batch(aReferenceQuery));
    benchmark::DoNotOptimize(sum);
}

void BM_Positions(benchmark::State &aState)
{
    queries(
        aState, "position", "gsl position",
        [](double aDepth) {
            RvVector p;
            ours().survey->TryRefPositionAtDepth(aDepth, p);
            return p;
        },
        [](double aDepth) { return gsl().position(aDepth); });
}

void BM_Directions(benchmark::State &aState)
{
    queries(
        aState, "direction", "gsl direction",
        [](double aDepth) {
            RvVector d;
            ours().survey->TryRefDirectionAtDepth(aDepth, d);
            return d;
        },
        [](double aDepth) { return gsl().direction(aDepth); });
}

void BM_DepthFromElevation(benchmark::State &aState)
{
    const Stations &s = stations();
    double total = 0;
    int found = 0;
    inTurn(
        aState, "elevation", "gsl elevation", kElevations,
        [&] {
            double depth = 0;
            for (double elevation : s.elevations)
                if (ours().survey->DepthFromElevation(elevation, depth)) {
                    total += depth;
                    ++found;
                }
        },
        [&] {
            double depth = 0;
            for (double elevation : s.elevations)
                if (gsl().depthFromElevation(elevation, depth)) {
                    total += depth;
                    ++found;
                }
        });
    benchmark::DoNotOptimize(total);
    if (found == 0)
        aState.SkipWithError("no elevation was found");
}

BENCHMARK(BM_Positions)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Directions)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthFromElevation)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    gsl_set_error_handler_off();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vReportRatio("survey-positions-20k", vTimes()["position"], "GSL natural cubic spline integral", vTimes()["gsl position"]);
    vReportRatio("survey-directions-20k", vTimes()["direction"], "GSL natural cubic spline evaluation",
                 vTimes()["gsl direction"]);
    vReportRatio("depth-from-elevation-200", vTimes()["elevation"], "the same bisection over GSL's spline integral",
                 vTimes()["gsl elevation"]);
    return 0;
}
