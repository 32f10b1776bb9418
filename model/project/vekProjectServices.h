#pragma once

#include <QString>
#include <QUuid>

#include <vector>

class TvCoreInterval;
class TvCoreItem;
class TvDatabase;
class TvImage;
class TvImageContainer;
class TvImageElement;
class TvPathSurvey;
class TvRadio;

// Images and logged elements sit between the project, its element logs and its core model, and
// each of those in turn holds images and elements. So that images and elements stand on their own
// (and are tested with fakes), they reach the project and the core only through these two small
// interfaces: the project (TvKRProject) implements the first, the core model (TvCore) the second.

// What images, the image container and element rows ask of the project that holds them.
class TvProjectServices
{
public:
    virtual ~TvProjectServices() = default;

    // The open project database; null while the project has none, and then no row is written.
    virtual TvDatabase *Database() const = 0;
    // The key of the project's own row; every image and element row names it as its ProjectID.
    virtual QUuid ProjectIDGUID() const = 0;
    // The name of the user running the program, "Unknown" when the system gives none: the user
    // that time stamps of created and modified elements name.
    virtual QString UserName() const = 0;
    // The local date and time now, as a day count: the time those stamps carry.
    virtual double getCurrentDateTime() const = 0;
    // Removes from the project's logs, and frees, every logged element that lies on aImage, log by
    // log in this order: free items, point items, continuous-interval end points, structures,
    // discrete intervals, segments, core blocks, spacers. Called before the image itself goes.
    virtual void RemoveElementsOnImage(TvImage &aImage) = 0;
    // The path survey that places the hole in space, null when the project has none active: then
    // no logged item has in-situ angles or positions.
    virtual const TvPathSurvey *ActivePathSurvey() const = 0;
    // Writes the whole project to its database, as Save does: asked for after a photograph has
    // been rectified and when the undistortion queue has run empty.
    virtual void SaveWholeProject() = 0;

protected:
    TvProjectServices() = default;
    TvProjectServices(const TvProjectServices &) = default;
    TvProjectServices &operator=(const TvProjectServices &) = default;
};

// What image elements ask of the project's core model, which keeps every element of the project,
// the core intervals in core order and the core items along them. Elements register from their
// constructors and unregister from their destructors; registering twice keeps one entry.
class TvCoreServices
{
public:
    virtual ~TvCoreServices() = default;

    virtual TvProjectServices &Project() const = 0;

    virtual void registerImageElement(TvImageElement *aElement) = 0;
    virtual void unregisterImageElement(TvImageElement *aElement) = 0;
    virtual void registerCoreItem(TvCoreItem *aItem) = 0;
    virtual void unregisterCoreItem(TvCoreItem *aItem) = 0;
    virtual void registerCoreInterval(TvCoreInterval *aInterval) = 0;
    virtual void unregisterCoreInterval(TvCoreInterval *aInterval) = 0;
    // Free items, which lie on no core, register besides as such.
    virtual void registerFreeItem(TvImageElement *) {}
    virtual void unregisterFreeItem(TvImageElement *) {}
    // The core items in core order once the core has sorted them, else in the order they came.
    virtual const std::vector<TvCoreItem *> &CoreItems() const = 0;
    // Every transmission of a registered element comes here: a core that redoes only what changed
    // since its last calculation keeps count of them.
    virtual void elementChanged(TvImageElement *) {}

protected:
    TvCoreServices() = default;
    TvCoreServices(const TvCoreServices &) = default;
    TvCoreServices &operator=(const TvCoreServices &) = default;
};

// What the undistortion queue asks of the model's project container (TvKRProjectContainer
// implements it): a radio that transmits whenever a project is opened or closed, and the image
// container of the project open now.
class TvOpenProjectServices
{
public:
    virtual ~TvOpenProjectServices() = default;

    virtual TvRadio &ProjectContainerRadio() = 0;
    // Null while no project is open.
    virtual TvImageContainer *OpenImageContainer() const = 0;

protected:
    TvOpenProjectServices() = default;
    TvOpenProjectServices(const TvOpenProjectServices &) = default;
    TvOpenProjectServices &operator=(const TvOpenProjectServices &) = default;
};
