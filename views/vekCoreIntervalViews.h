#pragma once

#include "vekElementViews.h"

#include "core/vekCoreBlocks.h"
#include "core/vekSegments.h"
#include "widgets/vekTKEdit.h"

#include <QObject>
#include <QPointer>

#include <optional>
#include <set>

class QAction;
class QMenu;
class TvSegmentGraphicViewSyncer;

// Which keys are held down, as the application's key events tell it: the W key turns a press on a
// segment into a cut. Auto-repeated events are ignored, and losing the focus to another program
// lets go of every key, whose release would otherwise never arrive.
class TvHeldKeys : public QObject
{
public:
    TvHeldKeys();
    ~TvHeldKeys() override;
    bool IsDown(int aKey) const { return fDown.count(aKey) != 0; }

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override;

private:
    std::set<int> fDown;
};

// A piece of core: a reference line between a start and an end handle, with a mid handle that sets
// the core's axis across it.
class TvSegmentGraphicView : public TvImageElementGraphicView
{
public:
    TvSegmentGraphicView(TvaControl &aLayer, TvSegmentGraphicViewSyncer &aSyncer, TvSegment *aSegment,
                         TvDataInputLink *aLink);
    ~TvSegmentGraphicView() override;

    TvSegment *Segment() const { return ImageElement() ? fSegment : nullptr; }
    // The segment's own group node, on which it is drawn and pressed; carries the pop-up menu.
    TvaControl &SegmentNode() const { return *fSegmentNode; }
    TvaMarker &StartMarker() const { return *fStartMarker; }
    TvaMarker &MidMarker() const { return *fMidMarker; }
    TvaMarker &EndMarker() const { return *fEndMarker; }

protected:
    void doSetSelected() override;
    void doElementChanged() override;

private:
    void paintSegment(TvaPaintBuffer &aBuffer, TvaColorCanvas &aColorCanvas);
    // Tells the segment's node where its look lies: between its handles and its core's edges.
    void sayWhereSegmentIsDrawn();
    void updateVisibility();
    enum class TvSegmentPoint { spStart, spMid, spEnd };
    void hookMarker(TvaMarker &aMarker, TvSegmentPoint aPoint);
    void showHint(int X, int Y);

    TvSegmentGraphicViewSyncer &fSyncer;
    TvSegment *fSegment;
    std::unique_ptr<TvaControl> fSegmentNode;
    std::unique_ptr<TvaMarker> fStartMarker;
    std::unique_ptr<TvaMarker> fMidMarker;
    std::unique_ptr<TvaMarker> fEndMarker;
    bool fMoving = false;
};

// Core blocks and spacers: a bar with a value label, and an in-place box to type the value while
// the view is selected.
class TvCoreMarkerGraphicView : public TvImageElementGraphicView
{
public:
    TvCoreMarkerGraphicView(TvaControl &aLayer, TvCoreMarkerInterval *aElement, TvDataInputLink *aLink,
                            TvColor aTextColor);
    ~TvCoreMarkerGraphicView() override;

    TvaMarker &PositionMarker() const { return *fPositionMarker; }
    TvTKEdit &Edit() const { return *fEdit; }

protected:
    // The value shown and typed: a core block's depth, a spacer's length.
    virtual double value() const = 0;
    // Sets a value that typedValue accepted.
    virtual void setValue(double aValue) = 0;
    void doSetSelected() override;
    void doElementChanged() override;
    // Tells the picture how far the value's label draws; each kind says it once its value can be read.
    void sayHowFarLabelDraws();

private:
    class TvEditHandler;
    QString valueText() const;
    void placeEdit();
    void fitEditToText();
    void refreshText();
    // The size that the box's text stands for: a number of zero or more.
    bool typedValue(double &aValue) const;
    void showWhetherTextIsValid();
    // A size typed is the element's value at once; while the text is no size, the value is the
    // one it had when the typing began.
    void takeTypedText();
    // The typing ends (Enter, the box left or gone): what was typed is written, and the page hears
    // that the gesture that placed the element, if one did, is over.
    void commitText();
    void enterPressed();
    void paintLabel(TvaPaintBuffer &aBuffer);

    TvCoreMarkerInterval *fElement;
    TvColor fTextColor;
    std::unique_ptr<TvaMarker> fPositionMarker;
    QPointer<TvTKEdit> fEdit;
    std::unique_ptr<TvEditHandler> fEditHandler;
    bool fMoving = false;
    bool fSettingEditText = false;
    // The value when the user began typing over the box's text; none while nothing is typed.
    std::optional<double> fValueBeforeTyping;
};

class TvCoreBlockGraphicView : public TvCoreMarkerGraphicView
{
public:
    TvCoreBlockGraphicView(TvaControl &aLayer, TvCoreBlock *aCoreBlock, TvDataInputLink *aLink);
    TvCoreBlock *CoreBlock() const { return ImageElement() ? fCoreBlock : nullptr; }

protected:
    double value() const override { return fCoreBlock->CoreBlockDepthM(); }
    void setValue(double aValue) override;

private:
    TvCoreBlock *fCoreBlock;
};

class TvSpacerGraphicView : public TvCoreMarkerGraphicView
{
public:
    TvSpacerGraphicView(TvaControl &aLayer, TvSpacer *aSpacer, TvDataInputLink *aLink);
    TvSpacer *Spacer() const { return ImageElement() ? fSpacer : nullptr; }

protected:
    double value() const override { return fSpacer->LengthM(); }
    void setValue(double aValue) override;

private:
    TvSpacer *fSpacer;
};

// The item syncers whose views the segments place items for.
struct RvItemSyncers
{
    TvStructureGraphicViewSyncer *fStructures = nullptr;
    TvPointItemGraphicViewSyncer *fPointItems = nullptr;
    TvContIntervalEndPtGraphicViewSyncer *fEndPoints = nullptr;
    TvDiscreteIntervalGraphicViewSyncer *fDiscreteIntervals = nullptr;
};

class TvSegmentGraphicViewSyncer
    : public TvElementViewSyncer<TvSegment, TvSegmentGraphicView, TvSegmentLog, &TvImage::SegmentManager>
{
public:
    explicit TvSegmentGraphicViewSyncer(TvaGraphicsAreaControl &aArea, TvDataInputLink *aLink);
    ~TvSegmentGraphicViewSyncer() override;

    TvSegmentLog *SegmentLog() const { return Log(); }
    void setSegmentLog(TvSegmentLog *aLog) { setLog(aLog); }
    // The model root is listened to as well: a change of the program's state re-syncs.
    void setModelRoot(TvRadio *aModelRoot);
    void setItemSyncers(const RvItemSyncers &aSyncers) { fItemSyncers = aSyncers; }

    TvCoreOrientation CurrentSegOrientation() const { return fCurrentSegOrientation; }
    TvCoreBreak CurrentSegCoreBreak() const { return fCurrentSegCoreBreak; }
    QMenu &PopupMenu() const { return *fMenu; }
    // The segment view the pop-up menu was last opened on.
    TvSegmentGraphicView *PopupSegmentGraphicView() const { return fPopupView; }
    void setPopupSegmentGraphicView(TvSegmentGraphicView *aView) { fPopupView = aView; }

    // A new segment of the active data marker at the bitmap position, selected, its end handle
    // taking over the running press so that the user drags the segment out.
    TvSegment *PlaceSegment(const RvFPoint &aBitmapPosition);
    // A press on a segment's line, in control coordinates.
    void onSegmentGraphicViewMouseDown(TvSegmentGraphicView *aView, Qt::MouseButton aButton, TvShiftState aShift,
                                       int X, int Y);
    // Cuts at the bitmap position; a cut the segment refuses changes nothing.
    void cutSegmentGraphicView(TvSegmentGraphicView *aView, const RvFPoint &aPosition);
    // The active data marker's item on the segment at the control position, selected; then the
    // core calculation runs, as after placing on free picture.
    void placeItemOnSegment(TvSegment *aSegment, int X, int Y);
    // A drop of a label marker onto the segment's line, in control coordinates.
    void dropOnSegment(TvSegmentGraphicView *aView, TvaControl *aSource, int X, int Y);

    void setSelectedSegsOrientation(TvCoreOrientation aOrientation, bool aApplyToAll);
    void setSelectedSegsCoreBreak(TvCoreBreak aCoreBreak);
    void joinSelectedSegments();
    // A handle let go: a zero-length segment left by a press without a drag is removed; one with
    // a length has ended the gesture that placed it, if one did (the page is told).
    void segmentHandleReleased(TvSegmentGraphicView *aView);

protected:
    std::unique_ptr<TvSegmentGraphicView> makeView(TvSegment *aSegment) override;
    bool viewHasElement(TvSegmentGraphicView *aView) const override { return aView->Segment(); }
    bool accepts(TvSegment *aSegment) override { return acceptsImageElement(aSegment); }

private:
    void buildMenu();
    QAction *addItem(QMenu &aMenu, const QString &aCaption, std::function<void()> aAction);

    TvRadio *fModelRoot = nullptr;
    RvItemSyncers fItemSyncers;
    TvCoreOrientation fCurrentSegOrientation = TvCoreOrientation::coBottomside;
    TvCoreBreak fCurrentSegCoreBreak = cbMechanical;
    std::unique_ptr<QMenu> fMenu;
    TvSegmentGraphicView *fPopupView = nullptr;
    TvHeldKeys fHeldKeys;
};

class TvCoreBlockGraphicViewSyncer
    : public TvImageElementViewSyncer<TvCoreBlock, TvCoreBlockGraphicView, TvCoreBlockLog, &TvImage::CoreBlockManager>
{
public:
    explicit TvCoreBlockGraphicViewSyncer(TvaGraphicsAreaControl &aArea, TvDataInputLink *aLink);
    ~TvCoreBlockGraphicViewSyncer() override;

    TvCoreBlockLog *CoreBlockLog() const { return Log(); }
    void setCoreBlockLog(TvCoreBlockLog *aLog) { setLog(aLog); }
    TvCoreBlock *PlaceCoreBlock(const RvFPoint &aBitmapPosition, bool aPlaceNew);
    // A new core block at the control position, as Alt with the left button places it: only with
    // a core-block marker active and on the picture. Many desktops keep Alt with the mouse for
    // moving windows, so the picture's pop-up menu offers the same ("Place New Core Block").
    TvCoreBlock *PlaceNewCoreBlockAt(int X, int Y);
    // The menu that the picture control shows over free picture.
    QMenu &PictureMenu() const { return *fPictureMenu; }

private:
    std::unique_ptr<QMenu> fPictureMenu;
    QPointer<TvaGraphicsAreaControl> fMenuArea;
};

class TvSpacerGraphicViewSyncer
    : public TvImageElementViewSyncer<TvSpacer, TvSpacerGraphicView, TvSpacerLog, &TvImage::SpacerManager>
{
public:
    explicit TvSpacerGraphicViewSyncer(TvaGraphicsAreaControl &aArea, TvDataInputLink *aLink);

    TvSpacerLog *SpacerLog() const { return Log(); }
    void setSpacerLog(TvSpacerLog *aLog) { setLog(aLog); }
    TvSpacer *PlaceSpacer(const RvFPoint &aBitmapPosition);
};
