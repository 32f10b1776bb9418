#pragma once

#include "maths/vekUndistortionMaths.h"

#include <QSize>
#include <QString>

// Checks made before a photograph is rectified, so that a job never writes a picture that is not
// one. Each returns what is wrong in the user's words, or an empty text when nothing is.

// The corners 0, 2, 4, 6 must go round the tray clockwise as seen on the photograph (top left, top
// right, bottom right, bottom left) and enclose an area: markers in a bow tie, or with two corners
// swapped, would give a mirrored or folded picture.
QString vRawFrameOrderProblem(const RvRawFrame &aRawFrame);

// Whether a JPEG file's data runs to its end marker. The decoder fills what a cut-off file lacks
// with grey and reports success, so a truncated photograph has to be caught here.
bool vJPEGIsComplete(const QString &aFileName);

// The frame against the photograph it lies on: at least half of the area that its corners enclose
// must lie on the photograph, and the rectified picture must fit into aMemoryLimitBytes. A frame
// whose markers cannot give a picture at all is left to the rectification to refuse.
QString vRawFrameFitProblem(const QSize &aPhotoSize, const RvRawFrame &aRawFrame, const RvVector &aFrameDimensionsM,
                            qint64 aMemoryLimitBytes);

// The memory the machine can give now (what the system reports as available), never below 256 MB.
qint64 vAvailableMemoryBytes();
