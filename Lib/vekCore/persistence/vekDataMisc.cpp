#include "persistence/vekDataMisc.h"

#include "persistence/vekNumberFormat.h"

void ReadString(TvStream &aStream, QString &aText) { aText = aStream.ReadString(); }

void WriteString(TvStream &aStream, const QString &aText) { aStream.WriteString(aText); }

QString vCleanStringSpecialChars(const QString &aText)
{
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
