#pragma once

#include "maths/vekGeometry.h"

#include <functional>
#include <memory>

class TvImage;
class TvaControl;
class TvaGraphicsArea;
class TvaMarker;

// Helpers of the frames drawn over a picture with square handles at their points: the reference
// frame on the raw photograph and the extent rectangle on the rectified image.

// A 16 x 16 handle for frame point aIdx (its tag) under aGraph. A move by the mouse reports the
// index and the new centre; letting go and a change of selection are reported as they come.
std::unique_ptr<TvaMarker> vMakeFrameHandle(TvaControl &aGraph, int aIdx,
                                            std::function<void(int aIdx, const RvFPoint &aCentre)> aOnMove,
                                            std::function<void()> aOnRelease,
                                            std::function<void(bool aSelected)> aOnSelectChange);

// Zoomed in as far as the picture goes, with aBitmapPoint as near the middle of the view as
// scrolling allows.
void vZoomToBitmapPoint(TvaGraphicsArea &aArea, const RvFPoint &aBitmapPoint);

// Writes the image's row to its project's database at once; nothing without an image or project.
void vSaveImageRow(TvImage *aImage);
