#pragma once

// The project data model: images with their frames, geometry and tray dividers, the image
// container, the logged elements placed on the images, the core model with its segments, core
// blocks and spacers, the project with its database file and its exports, and the queue that
// rectifies images.

#include "vekCoreBlocks.h"
#include "vekCoreModel.h"
#include "vekDateTime.h"
#include "vekDepthLog.h"
#include "vekElementManager.h"
#include "vekFlatUndistorter.h"
#include "vekImage.h"
#include "vekImageContainer.h"
#include "vekImageElements.h"
#include "vekImageFiles.h"
#include "vekImageFrames.h"
#include "vekImageGeometry.h"
#include "vekIntervalItems.h"
#include "vekItemLogs.h"
#include "vekKRDatabase.h"
#include "vekKRProject.h"
#include "vekKRProjectExport.h"
#include "vekProjectLogs.h"
#include "vekProjectServices.h"
#include "vekSegmentShape.h"
#include "vekSegments.h"
#include "vekStructures.h"
