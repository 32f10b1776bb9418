/*
 * Keeps two levels of notifier. The project level follows a project container's current project;
 * the image level also follows that project's image container and its active image. Each level
 * keeps the value it last reported and calls its hook only when a new value differs. Transmissions
 * from the followed radios feed the same setters, and disconnects clear the pointers.
 */
#include "unitNotifiers.h"

#include "vekViewsMisc.h"

#include "images/vekImageContainer.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectContainer.h"

// ---------------------------------------------------------------------------------------------
// TvKRProjectChangeNotifier

TvKRProjectChangeNotifier::~TvKRProjectChangeNotifier() { StopListeningToAll(); }

void TvKRProjectChangeNotifier::setProjectContainer(TvKRProjectContainer *aContainer)
{
    if (!vFollowInstead(*this, fProjectContainer, aContainer))
        return;
    // Following no container reports no project.
    setProject(fProjectContainer ? fProjectContainer->Project() : nullptr);
}

void TvKRProjectChangeNotifier::setProject(TvKRProject *aProject)
{
    // A transmission from the container whose project has not changed fires no hook.
    if (aProject == fProject)
        return;
    fProject = aProject;
    doProjectChange();
}

void TvKRProjectChangeNotifier::doReceive(TvRadio *aSender)
{
    if (fProjectContainer && aSender == fProjectContainer)
        setProject(fProjectContainer->Project());
}

void TvKRProjectChangeNotifier::doDisconnect(TvRadio *aSender)
{
    // The container frees its project without a word when it goes: neither may be reached again.
    if (fProjectContainer && aSender == fProjectContainer) {
        fProjectContainer = nullptr;
        fProject = nullptr;
    }
}

void TvKRProjectChangeNotifier::doProjectChange()
{
    if (fOnProjectChange)
        fOnProjectChange(this);
}

// ---------------------------------------------------------------------------------------------
// TvImageChangeNotifier

TvImageChangeNotifier::~TvImageChangeNotifier() { StopListeningToAll(); }

void TvImageChangeNotifier::doProjectChange()
{
    // A null project gives a null image container, which in turn reports a null image.
    setImageContainer(Project() ? &Project()->ImageContainer() : nullptr);
    TvKRProjectChangeNotifier::doProjectChange();
}

void TvImageChangeNotifier::setImageContainer(TvImageContainer *aContainer)
{
    if (aContainer == fImageContainer) {
        // A closed project takes its image container with it before the project container
        // transmits; the image last reported is gone too and is reported as none now.
        if (!aContainer)
            setImage(nullptr);
        return;
    }
    vFollowInstead(*this, fImageContainer, aContainer);
    // The active image of the new container is reported, or none when there is no container.
    setImage(fImageContainer ? fImageContainer->ActiveImage() : nullptr);
}

void TvImageChangeNotifier::setImage(TvImage *aImage)
{
    if (aImage == fImage)
        return;
    fImage = aImage;
    doImageChange();
}

void TvImageChangeNotifier::doReceive(TvRadio *aSender)
{
    // The base runs first, so a project change from this sender has already swapped
    // fImageContainer before the comparison below.
    TvKRProjectChangeNotifier::doReceive(aSender);
    if (fImageContainer && aSender == fImageContainer)
        setImage(fImageContainer->ActiveImage());
}

void TvImageChangeNotifier::doDisconnect(TvRadio *aSender)
{
    TvKRProjectChangeNotifier::doDisconnect(aSender);
    if (fImageContainer && aSender == fImageContainer)
        fImageContainer = nullptr;
}

void TvImageChangeNotifier::doImageChange()
{
    if (fOnImageChange)
        fOnImageChange(this);
}
