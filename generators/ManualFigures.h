#pragma once

#include <QImage>

// The manual's drawings that no screen shows, drawn at the resolution its pictures are laid out at
// (96 per inch), in the program's own 9 pt text.

// A cross-section through a tray across its channels: the plane of the frame (through the eight
// reference points on the rim) and three cores whose tops stand above it, level with it and below
// it, each with its core offset, and where the program puts the core's axis.
QImage vDrawCoreOffsetFigure();
