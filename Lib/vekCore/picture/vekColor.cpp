#include "picture/vekColor.h"

QColor vColorToQColor(TvColor aColor)
{
    return QColor(int(aColor & 0xFF), int((aColor >> 8) & 0xFF), int((aColor >> 16) & 0xFF));
}

TvColor vQColorToColor(const QColor &aColor)
{
    return TvColor(aColor.red()) | (TvColor(aColor.green()) << 8) | (TvColor(aColor.blue()) << 16);
}
