#pragma once

#include <QColor>
#include <QtGlobal>

// The program's colours are 24-bit blue-green-red integers as they are stored: 0x000000FF is red,
// 0x0000FFFF yellow, 0x00FFFF00 cyan. Every conversion to and from Qt's colours goes through here.
using TvColor = quint32;

// Inline: every line and handle of every frame asks for its colour.
inline QColor vColorToQColor(TvColor aColor)
{
    return QColor(int(aColor & 0xFF), int((aColor >> 8) & 0xFF), int((aColor >> 16) & 0xFF));
}
TvColor vQColorToColor(const QColor &aColor);
