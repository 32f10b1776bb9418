/*
 * Builds the square handles of a frame's points, zooms a picture onto one bitmap point, and writes
 * an image's row. Each handle is a marker whose tag is its point index, so one move callback
 * serves every handle of a frame and learns from the tag which point moved. The zoom sets the
 * scale first and then scrolls, and the row is written through whatever database the image's
 * container leads to.
 */
#include "vekFrameHandles.h"

#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "picture/vekCanvasHelper.h"
#include "picture/vekGraphicsArea.h"
#include "picture/vekGraphicsNodes.h"
#include "project/vekProjectServices.h"

std::unique_ptr<TvaMarker> vMakeFrameHandle(TvaControl &aGraph, int aIdx,
                                            std::function<void(int aIdx, const RvFPoint &aCentre)> aOnMove,
                                            std::function<void()> aOnRelease,
                                            std::function<void(bool aSelected)> aOnSelectChange)
{
    auto marker = std::make_unique<TvaMarker>(aGraph);
    marker->setSize(RvFPoint{16, 16});
    marker->setTag(aIdx);
    // The index comes from the node's tag rather than from aIdx, so the reported point stays right
    // if the tag is changed after the handle is made.
    marker->SetOnMove([aOnMove](TvaControl *aNode) {
        aOnMove(int(aNode->Tag()), static_cast<TvaMarker *>(aNode)->Centre());
    });
    marker->SetOnMouseUp([aOnRelease](TvaControl *, Qt::MouseButton, TvShiftState, int, int) { aOnRelease(); });
    marker->SetOnSelectChange([aOnSelectChange](TvaControl *aNode) { aOnSelectChange(aNode->IsSelected()); });
    return marker;
}

void vZoomToBitmapPoint(TvaGraphicsArea &aArea, const RvFPoint &aBitmapPoint)
{
    // The scale is set before mapping, because BitmapToControl depends on it.
    aArea.setScale(aArea.MaxScale());
    const QPoint at = vRoundToPixel(aArea.BitmapToControl(aBitmapPoint));
    const QPoint middle = aArea.viewport()->rect().center();
    // The scroll is the offset of the point from the middle of the viewport. For example, a point
    // at control (900, 500) in a viewport centred at (400, 300) scrolls by (500, 200).
    aArea.ScrollBy(at.x() - middle.x(), at.y() - middle.y());
}

void vSaveImageRow(TvImage *aImage)
{
    if (!aImage)
        return;
    // An image without a container, or a container without a project, hands a null database to
    // SaveToDB.
    TvProjectServices *project = aImage->Container() ? aImage->Container()->Project() : nullptr;
    aImage->SaveToDB(project ? project->Database() : nullptr);
}
