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

    // A gesture that changes what the core's figures are worked out from has ended: a segment's
    // handle let go with the segment kept, a core block's or spacer's marker let go, or the typing
    // in a core block's or spacer's box committed (Enter, the box left, or the box gone with its
    // view). Said of every such end, of a piece just placed or of one placed long ago; the page
    // works the figures out again once the event is over, when anything changed since they were.
    virtual void CoreEditEnded(TvImageElement *aElement) = 0;

    // A core block's or spacer's box went with its view while a value typed in it was not yet
    // written (the picture moved on before Enter). The value is the element's already; the page
    // writes its row once the event that took the box away is handled, unless by then the element
    // or the open project has gone (closing the project saves it whole).
    virtual void ValueLeftInBox(TvImageElement *aElement) = 0;

protected:
    TvDataInputLink() = default;
};
