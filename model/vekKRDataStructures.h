#pragma once

// The project data model: images with their frames, geometry and tray dividers, the image
// container, and the logged elements placed on the images.

#include "vekDateTime.h"
#include "vekElementManager.h"
#include "vekImage.h"
#include "vekImageContainer.h"
#include "vekImageElements.h"
#include "vekImageFiles.h"
#include "vekImageFrames.h"
#include "vekImageGeometry.h"
#include "vekIntervalItems.h"
#include "vekItemLogs.h"
#include "vekProjectServices.h"
#include "vekSegmentShape.h"
#include "vekStructures.h"
