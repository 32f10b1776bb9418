#pragma once

#include "vekDataInputLink.h"
#include "vekViewsMisc.h"

#include "items/vekIntervalItems.h"
#include "items/vekItemLogs.h"
#include "mesh/vekFilterPattern.h"
#include "mesh/vekRadioPattern.h"
#include "mesh/vekSyncPattern.h"
#include "picture/vekGraphicsArea.h"
#include "picture/vekGraphicsNodes.h"

#include <functional>
#include <map>
#include <memory>
#include <set>

class TvSegment;

// The views of the logged elements on the rectified image of the Data Input page, and the syncers
// that keep one view per element of the active image whose data marker is visible. A view is a
// radio that listens to its element and drives drawable nodes of the picture control; every edit
// made with the mouse goes to the model through its setters, and the view follows the model when
// it transmits.

// A view whose label markers can be dropped onto a segment.
class TvSegmentDropTarget
{
public:
    virtual ~TvSegmentDropTarget() = default;
    // aMarker is one of the view's own markers; aPosition is in bitmap coordinates.
    virtual void DropMarkerOntoSegment(TvaControl *aMarker, TvSegment *aSegment, const RvFPoint &aPosition) = 0;

protected:
    TvSegmentDropTarget() = default;
};

// Which view owns a marker that can be dropped onto a segment. Node tags are not trusted for this:
// some markers keep small numbers there. Views register their droppable markers for their life.
class TvDropMarkerRegistry
{
public:
    static void Register(const TvaControl *aMarker, TvSegmentDropTarget *aOwner);
    static void Unregister(const TvaControl *aMarker);
    // The owner, or none for a marker that no view registered.
    static TvSegmentDropTarget *OwnerOf(const TvaControl *aMarker);

private:
    static std::map<const TvaControl *, TvSegmentDropTarget *> &map();
};

// The base of the views of image elements: the element, a group node under the syncer's layer,
// and the selection that ties the nodes, the element and the page's selection tracker together.
class TvImageElementGraphicView : public TvRadio
{
public:
    TvImageElementGraphicView(TvaControl &aLayer, TvImageElement *aImageElement, TvDataInputLink *aLink);
    // Takes the element off the page's tracker; the nodes go, children first.
    ~TvImageElementGraphicView() override;

    // None once the element was freed before the view.
    TvImageElement *ImageElement() const { return fImageElement; }
    TvaControl &Graph() const { return *fGraph; }
    bool Selected() const { return fSelected; }
    void setSelected(bool aValue);

protected:
    virtual void doSetSelected() = 0;
    // The element transmitted: the markers go back onto the model's positions.
    virtual void doElementChanged() {}
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

    TvaGraphicsAreaControl *area() const { return fGraph->GraphicsArea(); }
    TvaControl &layer() const { return *fLayer; }
    TvDataInputLink *link() const { return fLink; }
    // The colour of the element's data marker, black without one.
    TvColor markerColor() const;
    // Writes the element's row at once.
    void saveElement();
    // The node's selection becomes the view's; a double click opens the element's edit form.
    void hookNode(TvaControl &aNode);
    // A marker's centre set from the model, without reporting it back as a move.
    void placeMarker(TvaMarker &aMarker, const RvFPoint &aCentre);
    bool settingCentres() const { return fSettingCentres; }

private:
    TvImageElement *fImageElement;
    TvaControl *fLayer;
    TvDataInputLink *fLink;
    std::unique_ptr<TvaControl> fGraph;
    bool fSelected = false;
    bool fSelecting = false;
    bool fSettingCentres = false;
};

// Markers of the item views.
namespace vViews {
// The label of an item: a square 18 pixels right of the label position with a tail to it.
std::unique_ptr<TvaMarker> MakeLabelMarker(TvaControl &aParent, std::function<TvColor()> aColor);
// A bar filled in a colour; aExtra draws more on top (control coordinates of the bar's centre).
std::unique_ptr<TvaMarker> MakeBarMarker(TvaControl &aParent, double aWidth, double aHeight,
                                         std::function<TvColor()> aColor,
                                         std::function<void(QPainter &, const RvFPoint &)> aExtra = {});
} // namespace vViews

// Elements on a segment: structures, point items, continuous-interval end points. The label marker
// moves the label only; a right press on it starts dragging it onto a segment.
class TvSegmentItemGraphicView : public TvImageElementGraphicView, public TvSegmentDropTarget
{
public:
    TvSegmentItemGraphicView(TvaControl &aLayer, TvSegmentItem *aSegmentItem, TvDataInputLink *aLink);
    ~TvSegmentItemGraphicView() override;

    TvSegmentItem *SegmentItem() const { return ImageElement() ? fSegmentItem : nullptr; }
    TvaMarker &PositionMarker() const { return *fPositionMarker; }

    void DropMarkerOntoSegment(TvaControl *aMarker, TvSegment *aSegment, const RvFPoint &aPosition) override;

protected:
    // Puts the item on the segment at the position; the view writes the item afterwards.
    virtual void DropPositionMarkerOntoSegment(TvSegment *aSegment, const RvFPoint &aPosition) = 0;
    virtual void updateVisibility();
    void doSetSelected() override;

private:
    TvSegmentItem *fSegmentItem;
    std::unique_ptr<TvaMarker> fPositionMarker;
    bool fMovingPosMarker = false;
};

class TvFreeItemGraphicView : public TvImageElementGraphicView
{
public:
    TvFreeItemGraphicView(TvaControl &aLayer, TvFreeItem *aFreeItem, TvDataInputLink *aLink);
    ~TvFreeItemGraphicView() override;
    TvaMarker &PositionMarker() const { return *fPositionMarker; }

protected:
    void doSetSelected() override;
    void doElementChanged() override;

private:
    TvFreeItem *fFreeItem;
    std::unique_ptr<TvaMarker> fPositionMarker;
    bool fMoving = false;
};

// Point items and continuous-interval end points: a bar at the position on the segment.
class TvPointItemGraphicView : public TvSegmentItemGraphicView
{
public:
    TvPointItemGraphicView(TvaControl &aLayer, TvPointItem *aPointItem, TvDataInputLink *aLink,
                           bool aEndPointLook = false);
    ~TvPointItemGraphicView() override;
    TvaMarker &PosMarker() const { return *fPosMarker; }

protected:
    void DropPositionMarkerOntoSegment(TvSegment *aSegment, const RvFPoint &aPosition) override;
    void updateVisibility() override;
    void doSetSelected() override;
    void doElementChanged() override;

private:
    // Whether the bar draws a line to its label: while selected on a segment.
    bool drawsLineToLabel() const;
    void sayHowFarBarDraws(bool aWithLine);

    TvPointItem *fPointItem;
    std::unique_ptr<TvaMarker> fPosMarker;
    bool fMoving = false;
};

class TvContIntervalEndPtGraphicView : public TvPointItemGraphicView
{
public:
    TvContIntervalEndPtGraphicView(TvaControl &aLayer, TvContinuousIntervalEndPoint *aEndPoint, TvDataInputLink *aLink)
        : TvPointItemGraphicView(aLayer, aEndPoint, aLink, true)
    {
    }
};

class TvStructureGraphicView : public TvSegmentItemGraphicView
{
public:
    static constexpr int cTraceSteps = 200;

    TvStructureGraphicView(TvaControl &aLayer, TvStructure *aStructure, TvDataInputLink *aLink);
    ~TvStructureGraphicView() override;

    TvaMarker &PlanePointMarker(int aIdx) const { return *fPlanePointMarkers.at(size_t(aIdx)); }
    TvaPath &FrontTrace() const { return *fFrontTrace; }
    TvaPath &BackTrace() const { return *fBackTrace; }
    // The trace of the structure plane round the visible front and the hidden back of the core.
    void calculateStructureTrace();

protected:
    void DropPositionMarkerOntoSegment(TvSegment *aSegment, const RvFPoint &aPosition) override;
    void updateVisibility() override;
    void doSetSelected() override;
    void doElementChanged() override;
    void doReceive(TvRadio *aSender) override;

private:
    void followDataMarker();
    TvColor frontTraceColor() const;

    TvStructure *fStructure;
    TvDataMarker *fDataMarker = nullptr;
    std::array<std::unique_ptr<TvaMarker>, 3> fPlanePointMarkers;
    std::unique_ptr<TvaPath> fFrontTrace;
    std::unique_ptr<TvaPath> fBackTrace;
    bool fMoving = false;
};

// A discrete interval: a label and a segment marker for each end. Only the ends on the image shown
// are drawn and can be hit; an importer may have put the other end on another image.
class TvDiscreteIntervalGraphicView : public TvRadio, public TvSegmentDropTarget
{
public:
    TvDiscreteIntervalGraphicView(TvaControl &aLayer, TvDiscreteInterval *aInterval, TvImage *aImage,
                                  TvDataInputLink *aLink);
    ~TvDiscreteIntervalGraphicView() override;

    TvDiscreteInterval *DiscreteInterval() const { return fDiscreteInterval; }
    bool Selected() const { return fSelected; }
    void setSelected(bool aValue);
    TvaControl &Graph() const { return *fGraph; }
    TvaMarker &StartPosMarker() const { return *fStartPosMarker; }
    TvaMarker &EndPosMarker() const { return *fEndPosMarker; }
    TvaMarker &StartSegMarker() const { return *fStartSegMarker; }
    TvaMarker &EndSegMarker() const { return *fEndSegMarker; }

    void DropMarkerOntoSegment(TvaControl *aMarker, TvSegment *aSegment, const RvFPoint &aPosition) override;

protected:
    void doReceive(TvRadio *aSender) override;
    void doDisconnect(TvRadio *aSender) override;

private:
    bool onThisImage(const TvPointItem &aPoint) const { return aPoint.Image() == fImage; }
    void hookNode(TvaControl &aNode);
    void hookEnd(TvaMarker &aLabel, TvaMarker &aSegMarker, bool aStart);
    void syncMarkerCentres();
    void updateVisibility();
    void fixAndSave();
    // How far the end bars draw: it depends on the selection.
    void sayHowFarEndBarsDraw();
    TvColor markerColor() const;

    TvDiscreteInterval *fDiscreteInterval;
    TvImage *fImage;
    TvDataInputLink *fLink;
    bool fSelected = false;
    bool fSelecting = false;
    std::unique_ptr<TvaControl> fGraph;
    std::unique_ptr<TvaMarker> fStartPosMarker;
    std::unique_ptr<TvaMarker> fEndPosMarker;
    std::unique_ptr<TvaMarker> fStartSegMarker;
    std::unique_ptr<TvaMarker> fEndSegMarker;
    bool fSyncingMarkerCentres = false;
    bool fMoving = false;
};

// Keeps one view per element of one kind on the image whose data marker is visible, on a layer of
// its own. It listens to its log, to its image and to the data markers of the elements it checked,
// and syncs whenever any of them transmits.
template <typename E, typename V, typename L, TvElementManager<E> &(TvImage::*Registry)()>
class TvElementViewSyncer : public TvRadio
{
public:
    TvElementViewSyncer(TvaControl &aParent, TvDataInputLink *aLink)
        : fArea(aParent.GraphicsArea()), fLink(aLink),
          fLayer(std::make_unique<TvaControl>(aParent)), fFilter(std::make_unique<TvFilter<E>>()),
          fSyncList(std::make_unique<TvSimpleSyncList<E, V>>(true))
    {
        fFilter->SetOnCheckCondition([this](TvFilter<E> *, E *aElement, bool &aAccept) { aAccept = accepts(aElement); });
        fSyncList->SetOrigList(&fFilter->FilteredList());
        fSyncList->SetOnMakeCopy([this](TvMirror *, E *aElement, V *&aView) {
            auto view = makeView(aElement);
            view->Receive(aElement);
            aView = view.release();
        });
    }
    ~TvElementViewSyncer() override
    {
        StopListeningToAll();
        fSyncList.reset();
        fFilter.reset();
        fLayer.reset();
    }

    TvImage *Image() const { return fImage; }
    TvaControl &Layer() const { return *fLayer; }
    TvaGraphicsAreaControl *GraphicsArea() const { return fArea; }
    TvDataInputLink *Link() const { return fLink; }
    const TvObjectList<V> &Views() const { return fSyncList->CopyList(); }
    V *ViewOf(const E *aElement) const
    {
        V *view = nullptr;
        fSyncList->OrigCopyDic().TryGetValue(aElement, view);
        return view;
    }

    void setImage(TvImage *aImage)
    {
        if (!vFollowInstead(*this, fImage, aImage))
            return;
        // Views are made for one image: an element shown on both (a discrete interval across two
        // trays) gets a view of the new one.
        fSyncList->Clear();
        fFilter->SetOrigList(fImage ? &((*fImage).*Registry)().Elements() : nullptr);
        sync();
    }

    void sync()
    {
        // A view whose element was freed before the log reported it would shadow a new element
        // that happens to take the freed one's place: start afresh.
        for (V *view : fSyncList->CopyList())
            if (!viewHasElement(view)) {
                fSyncList->Clear();
                break;
            }
        fFilter->ApplyFilter();
        fSyncList->Sync();
        if (fArea)
            fArea->Invalidate();
    }

    // The log whose elements are shown; it is listened to.
    L *Log() const { return fLog; }
    void setLog(L *aLog)
    {
        if (vFollowInstead(*this, fLog, aLog))
            sync();
    }

protected:
    TvDataMarker *activeDataMarker() const { return fLink ? fLink->activeDataMarker() : nullptr; }
    // The view of an element just placed: selected, and given the running press on the handle
    // that aHandle picks, so that the handle follows the mouse at once.
    template <typename Handle>
    V *takePlacingPress(E *aElement, Handle &&aHandle)
    {
        V *view = aElement ? ViewOf(aElement) : nullptr;
        if (!view)
            return nullptr;
        view->setSelected(true);
        if (fArea)
            fArea->ChangeMouseFocusControl(&aHandle(*view));
        return view;
    }

    virtual std::unique_ptr<V> makeView(E *aElement) = 0;
    virtual bool viewHasElement(V *aView) const = 0;
    // Whether the element is shown; a data marker looked at is listened to from then on.
    virtual bool accepts(E *aElement) = 0;
    // The rule of image elements: on the image, with a data marker that is visible.
    bool acceptsImageElement(E *aElement)
    {
        if (aElement->Image() != fImage || !aElement->DataMarker())
            return false;
        listenToDataMarker(aElement->DataMarker());
        return aElement->DataMarker()->Visible();
    }

    // A marker's change of visibility or colour re-syncs. Thousands of elements share a few
    // markers: each is subscribed to once.
    void listenToDataMarker(TvDataMarker *aDataMarker)
    {
        if (fListenedMarkers.insert(aDataMarker).second)
            ListenTo(aDataMarker);
    }

    void doReceive(TvRadio *) override { sync(); }
    void doDisconnect(TvRadio *aSender) override
    {
        fListenedMarkers.erase(aSender);
        // The project is going: nothing of it may be shown or reached any more.
        if (aSender == static_cast<TvRadio *>(fLog) || aSender == fImage) {
            if (aSender == static_cast<TvRadio *>(fLog))
                fLog = nullptr;
            fImage = nullptr;
            fFilter->SetOrigList(nullptr);
            fSyncList->Clear();
        }
    }

    TvaGraphicsAreaControl *fArea;
    TvDataInputLink *fLink;

private:
    TvImage *fImage = nullptr;
    L *fLog = nullptr;
    std::set<const TvRadio *> fListenedMarkers;
    std::unique_ptr<TvaControl> fLayer;
    std::unique_ptr<TvFilter<E>> fFilter;
    std::unique_ptr<TvSimpleSyncList<E, V>> fSyncList;
};

template <typename E, typename V, typename L, TvElementManager<E> &(TvImage::*Registry)()>
class TvImageElementViewSyncer : public TvElementViewSyncer<E, V, L, Registry>
{
public:
    using TvElementViewSyncer<E, V, L, Registry>::TvElementViewSyncer;

protected:
    std::unique_ptr<V> makeView(E *aElement) override
    {
        return std::make_unique<V>(this->Layer(), aElement, this->fLink);
    }
    bool viewHasElement(V *aView) const override { return aView->ImageElement() != nullptr; }
    bool accepts(E *aElement) override { return this->acceptsImageElement(aElement); }
};

// The syncers of the item kinds; each takes the parent node its layer hangs under.
class TvStructureGraphicViewSyncer
    : public TvImageElementViewSyncer<TvStructure, TvStructureGraphicView, TvStructureLog, &TvImage::StructureManager>
{
public:
    using TvImageElementViewSyncer::TvImageElementViewSyncer;
    TvStructureLog *StructureLog() const { return Log(); }
    void setStructureLog(TvStructureLog *aLog) { setLog(aLog); }
};

class TvPointItemGraphicViewSyncer
    : public TvImageElementViewSyncer<TvPointItem, TvPointItemGraphicView, TvPointItemLog, &TvImage::PointItemManager>
{
public:
    using TvImageElementViewSyncer::TvImageElementViewSyncer;
    TvPointItemLog *PointItemLog() const { return Log(); }
    void setPointItemLog(TvPointItemLog *aLog) { setLog(aLog); }
};

class TvFreeItemGraphicViewSyncer
    : public TvImageElementViewSyncer<TvFreeItem, TvFreeItemGraphicView, TvFreeItemLog, &TvImage::FreeItemManager>
{
public:
    using TvImageElementViewSyncer::TvImageElementViewSyncer;
    TvFreeItemLog *FreeItemLog() const { return Log(); }
    void setFreeItemLog(TvFreeItemLog *aLog) { setLog(aLog); }
    // A free item of the active data marker at the bitmap position, selected, its marker taking
    // over the running press. None without an active data marker.
    TvFreeItem *PlaceFreeItem(const RvFPoint &aPosition);
};

class TvContIntervalEndPtGraphicViewSyncer
    : public TvImageElementViewSyncer<TvContinuousIntervalEndPoint, TvContIntervalEndPtGraphicView,
                                      TvContIntervalEndPointLog, &TvImage::ContIntervalManager>
{
public:
    using TvImageElementViewSyncer::TvImageElementViewSyncer;
    TvContIntervalEndPointLog *PointItemLog() const { return Log(); }
    void setPointItemLog(TvContIntervalEndPointLog *aLog) { setLog(aLog); }
};

class TvDiscreteIntervalGraphicViewSyncer
    : public TvElementViewSyncer<TvDiscreteInterval, TvDiscreteIntervalGraphicView, TvDiscreteIntervalLog,
                                 &TvImage::DiscIntervalManager>
{
public:
    using TvElementViewSyncer::TvElementViewSyncer;
    TvDiscreteIntervalLog *DiscreteIntervalLog() const { return Log(); }
    void setDiscreteIntervalLog(TvDiscreteIntervalLog *aLog) { setLog(aLog); }

protected:
    std::unique_ptr<TvDiscreteIntervalGraphicView> makeView(TvDiscreteInterval *aInterval) override;
    bool viewHasElement(TvDiscreteIntervalGraphicView *aView) const override { return aView->DiscreteInterval(); }
    // Either end on the image: an interval may run across two images.
    bool accepts(TvDiscreteInterval *aInterval) override;
};
