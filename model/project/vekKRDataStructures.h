#pragma once

// The project data model: images with their frames, geometry and tray dividers, the image
// container, the logged elements placed on the images, the core model with its segments, core
// blocks and spacers, the project with its database file and its exports, and the queue that
// rectifies images.

#include "core/vekCoreBlocks.h"
#include "core/vekCoreModel.h"
#include "project/vekDateTime.h"
#include "core/vekDepthLog.h"
#include "items/vekElementManager.h"
#include "rectification/vekFlatUndistorter.h"
#include "images/vekImage.h"
#include "images/vekImageContainer.h"
#include "items/vekImageElements.h"
#include "images/vekImageFiles.h"
#include "images/vekImageFrames.h"
#include "images/vekImageGeometry.h"
#include "items/vekIntervalItems.h"
#include "items/vekItemLogs.h"
#include "project/vekKRDatabase.h"
#include "project/vekKRProject.h"
#include "project/vekKRProjectExport.h"
#include "project/vekProjectLogs.h"
#include "project/vekProjectServices.h"
#include "core/vekSegmentShape.h"
#include "core/vekSegments.h"
#include "items/vekStructures.h"
