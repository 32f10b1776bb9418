#pragma once

#include <QColor>
#include <QtGlobal>

// A colour as stored and passed around: 24-bit blue-green-red in a 32-bit integer, red in the low
// byte (0x000000FF is red, 0x0000FFFF yellow).
using TvColor = quint32;

inline constexpr TvColor clRed = 0x000000FF;
inline constexpr TvColor clYellow = 0x0000FFFF;
inline constexpr TvColor clBlack = 0x00000000;

// The one conversion between stored colours and Qt's.
QColor vColorToQColor(TvColor aColor);
TvColor vQColorToColor(const QColor &aColor);
