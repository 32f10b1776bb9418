#pragma once

#include <QtGlobal>

#include <functional>

// Long work on a project tells its caller how far it has come in steps (a photograph or an element
// taken over, say). Each piece of the work is handed a TvWorkStep to call after every step of its
// own; the caller hears through a TvStepProgress how many of the work's steps are done. Either may be
// empty: then nobody is told.
using TvWorkStep = std::function<void()>;
using TvStepProgress = std::function<void(qint64 aDone, qint64 aTotal)>;

inline void vStepDone(const TvWorkStep &aStep)
{
    if (aStep)
        aStep();
}
