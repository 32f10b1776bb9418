#pragma once

class TvDataMarker;
class TvDiscreteInterval;
class TvImageElement;

// What the element views on the rectified image need of the Data Input page: the data marker that
// placing uses, the two selection trackers that collect the selected elements for deletion, the
// edit form of an element, and bringing a page to the front. The page implements it and hands it
// to the syncers; nothing reaches the page through a global.
class TvDataInputLink
{
public:
    virtual ~TvDataInputLink() = default;

    // The data marker chosen to place, or none.
    virtual TvDataMarker *activeDataMarker() const = 0;

    // The trackers keep each element once; removing an absent one does nothing.
    virtual void addToSelectedList(TvImageElement *aElement) = 0;
    virtual void removeFromSelectedList(TvImageElement *aElement) = 0;
    virtual void addToSelectedList(TvDiscreteInterval *aInterval) = 0;
    virtual void removeFromSelectedList(TvDiscreteInterval *aInterval) = 0;

    virtual void showEditForm(TvImageElement *aElement) = 0;
    virtual void showEditForm(TvDiscreteInterval *aInterval) = 0;

    virtual void ShowDataInputPage() = 0;
    virtual void ShowDepthLogPage() = 0;

    // The gesture that gives a core interval what placing it left open has ended: a segment's
    // handle was let go with the segment kept, or the typing in a core block's or spacer's box was
    // committed (Enter, the box left, or the box gone with its view). Said of every such end; the
    // page finishes the placing of the element it has just placed and passes over the others.
    virtual void PlacingEnded(TvImageElement *aElement) = 0;

    // A core block's or spacer's box went with its view while a value typed in it was not yet
    // written (the picture moved on before Enter). The value is the element's already; the page
    // writes its row once the event that took the box away is handled, unless by then the element
    // or the open project has gone (closing the project saves it whole).
    virtual void ValueLeftInBox(TvImageElement *aElement) = 0;

protected:
    TvDataInputLink() = default;
};
