#pragma once

#include "maths/vekAngleConversions.h"
#include "logformats/vekPathSurveys.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

// Map grids with the surveys on them, as a project holds them.
struct SurveyFixture
{
    TvMapGridContainer grids;
    TvPathSurveyContainer container{grids};

    struct Station
    {
        double depth, plungeDeg, trendDeg;
    };

    // A survey of the stations, its interpolants calculated.
    TvPathSurvey *survey(std::initializer_list<Station> aStations, qint32 aType = TvPathSurvey::cLinear)
    {
        TvPathSurvey *s = container.AddPathSurvey();
        s->MakeNewIDGUID();
        for (const Station &station : aStations)
            EXPECT_GE(s->AddPathElement({station.depth, direction(station.plungeDeg, station.trendDeg)}), 0);
        s->setInterpolantType(aType);
        return s;
    }

    static RvVector direction(double aPlungeDeg, double aTrendDeg)
    {
        RvVector v;
        PlungeTrendToBoreholeDirection(aPlungeDeg, aTrendDeg, v);
        return v;
    }
};

inline void expectVectorNear(const RvVector &aActual, const RvVector &aExpected, double aTolerance)
{
    EXPECT_NEAR(aActual.X, aExpected.X, aTolerance);
    EXPECT_NEAR(aActual.Y, aExpected.Y, aTolerance);
    EXPECT_NEAR(aActual.Z, aExpected.Z, aTolerance);
}

// Hears a radio and notes who transmitted with which change flags.
class Listener : public TvRadio
{
public:
    explicit Listener(TvRadio *aRadio) { ListenTo(aRadio); }
    ~Listener() override { StopListeningToAll(); }
    std::vector<std::pair<TvRadio *, quint32>> heard;

protected:
    void doReceive(TvRadio *aSender) override { heard.emplace_back(aSender, aSender->ChangeFlags()); }
};
