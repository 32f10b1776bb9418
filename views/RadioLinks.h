#pragma once

#include "mesh/vekRadioPattern.h"

// Points aLink at aTarget and moves aListener's listening along: it stops listening to the old
// target and listens to the new one. Returns false, and changes nothing, when aLink points at
// aTarget already.
template <typename T>
bool vRelink(TvRadio &aListener, T *&aLink, T *aTarget)
{
    if (aLink == aTarget)
        return false;
    if (aLink)
        aListener.StopListeningTo(aLink);
    aLink = aTarget;
    if (aLink)
        aListener.ListenTo(aLink);
    return true;
}
