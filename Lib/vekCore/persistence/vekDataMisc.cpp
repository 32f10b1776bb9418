#include "persistence/vekDataMisc.h"

#include "persistence/vekNumberFormat.h"

#include <algorithm>

void ReadString(TvStream &aStream, QString &aText) { aText = aStream.ReadString(); }

void WriteString(TvStream &aStream, const QString &aText) { aStream.WriteString(aText); }

QString vCleanStringSpecialChars(const QString &aText)
{
    // Nearly every stored text is clean already: it is handed back as it is, shared, not rebuilt.
    if (std::none_of(aText.cbegin(), aText.cend(), [](QChar c) { return c.unicode() < 32; }))
        return aText;
    QString clean;
    clean.reserve(aText.size());
    for (const QChar c : aText) {
        if (c.unicode() >= 32)
            clean += c;
    }
    return clean;
}

QString FormatAsMM(double aValueM, int aDecimals)
{
    return vFormatFloat(aValueM * 1000.0, aDecimals) + QStringLiteral(" mm");
}
