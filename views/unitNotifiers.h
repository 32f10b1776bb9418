#pragma once

#include "mesh/vekRadioPattern.h"

class TvImage;
class TvImageContainer;
class TvKRProject;
class TvKRProjectContainer;

// Follows the open project of a project container and reports when it becomes another one. Pages
// and views derive from it and override doProjectChange; they hand it the model's project
// container once, and from then on every open, close or new project reaches the hook exactly once.
class TvKRProjectChangeNotifier : public TvRadio
{
public:
    TvKRProjectChangeNotifier() = default;
    ~TvKRProjectChangeNotifier() override;

    TvKRProjectContainer *ProjectContainer() const { return fProjectContainer; }
    TvKRProject *Project() const { return fProject; }
    // The one way in: follows aContainer (or nothing) and reports its current project.
    void setProjectContainer(TvKRProjectContainer *aContainer);
    void SetOnProjectChange(TvNotifyEvent aEvent) { fOnProjectChange = std::move(aEvent); }

protected:
    void setProject(TvKRProject *aProject);
    // Only the followed container's transmissions are looked at here; a subclass that listens to
    // more radios calls this first in its own override.
    void doReceive(TvRadio *aSender) override;
    // A container destroyed while followed leaves no dangling reference behind.
    void doDisconnect(TvRadio *aSender) override;
    // Runs on a real change of the project only; the base fires OnProjectChange.
    virtual void doProjectChange();

private:
    TvKRProjectContainer *fProjectContainer = nullptr;
    TvKRProject *fProject = nullptr;
    TvNotifyEvent fOnProjectChange;
};

// Also follows the project's image container and reports when the active image becomes another
// one. On a change of project the image hook runs before the project event, so that a subclass
// that does its project-level work first and then calls the inherited doProjectChange finds its
// project-level parts in place when its doImageChange runs.
class TvImageChangeNotifier : public TvKRProjectChangeNotifier
{
public:
    TvImageChangeNotifier() = default;
    ~TvImageChangeNotifier() override;

    TvImageContainer *ImageContainer() const { return fImageContainer; }
    TvImage *Image() const { return fImage; }
    void SetOnImageChange(TvNotifyEvent aEvent) { fOnImageChange = std::move(aEvent); }

protected:
    void setImageContainer(TvImageContainer *aContainer);
    void setImage(TvImage *aImage);
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;
    void doProjectChange() override;
    // Runs on a real change of the active image only; the base fires OnImageChange.
    virtual void doImageChange();

private:
    TvImageContainer *fImageContainer = nullptr;
    TvImage *fImage = nullptr;
    TvNotifyEvent fOnImageChange;
};
