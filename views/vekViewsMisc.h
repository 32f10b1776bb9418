#pragma once

#include "mesh/vekRadioPattern.h"

// Makes aListener follow aNew in place of the radio aField holds, and stores aNew there. False, and
// nothing changed, when it is the one held already. The field is switched before the old radio is
// let go, so that letting go is not taken for the old radio's disconnection.
template <typename T>
bool vFollowInstead(TvRadio &aListener, T *&aField, T *aNew)
{
    if (aNew == aField)
        return false;
    T *old = aField;
    aField = aNew;
    aListener.StopListeningTo(old);
    aListener.ListenTo(aNew);
    return true;
}
