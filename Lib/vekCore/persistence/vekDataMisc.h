#pragma once

#include "persistence/vekStream.h"

#include <QString>

// The stream routines that every record's payload is written with.
void ReadString(TvStream &aStream, QString &aText);
void WriteString(TvStream &aStream, const QString &aText);

// The text without any code unit below 32: tabs, line breaks and other control characters go,
// everything else keeps its order. Applied to text coming from stored values and spreadsheet cells.
QString vCleanStringSpecialChars(const QString &aText);

// A length in metres shown as millimetres: "%.nf mm" of the value times 1000.
QString FormatAsMM(double aValueM, int aDecimals);
