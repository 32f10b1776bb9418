#pragma once

#include <QColor>
#include <QtGlobal>

// The program's colours are 24-bit blue-green-red integers as they are stored: 0x000000FF is red,
// 0x0000FFFF yellow, 0x00FFFF00 cyan. Every conversion to and from Qt's colours goes through here.
using TvColor = quint32;

QColor vColorToQColor(TvColor aColor);
TvColor vQColorToColor(const QColor &aColor);
