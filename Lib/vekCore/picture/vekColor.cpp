/*
 * Packs a Qt colour into the program's blue-green-red integer; alpha is dropped.
 */
#include "picture/vekColor.h"

TvColor vQColorToColor(const QColor &aColor)
{
    // For example, red 255, green 128 and blue 0 give 0x000080FF.
    return TvColor(aColor.red()) | (TvColor(aColor.green()) << 8) | (TvColor(aColor.blue()) << 16);
}
