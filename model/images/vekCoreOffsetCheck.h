#pragma once

#include <QString>

class TvImage;

// Why a core offset may not be given to the image, in the words every field that takes one shows:
// empty when the offset keeps the camera outside the core (TvImage::TvGeometry::ObserverOutsideCore).
QString vCoreOffsetRefusal(const TvImage &aImage, double aCoreOffsetM);
