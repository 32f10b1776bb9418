#pragma once

#include <QByteArray>
#include <QChar>
#include <QLocale>
#include <QString>

// Numbers shown to people and typed by them follow the locale that was read once at start and is not
// refreshed during the run. Only its decimal separator matters: no group separators are written, and
// text holding one, or NaN or infinity, is not a number.
void vSetFormatLocale(const QLocale &aLocale);
QChar vDecimalSeparator();
// The locale read at start, for dates and times shown to people (the C locale until it is set).
const QLocale &vFormatLocale();

// Fixed-point text with exactly aDecimals decimals, like "%.nf" with the locale's decimal separator.
QString vFormatFloat(double aValue, int aDecimals);
// The same text as vFormatFloat, appended as UTF-8 without a text object of its own: for writers of
// many numbers.
void vAppendFormattedFloat(QByteArray &aBytes, double aValue, int aDecimals);

// Parses a number typed by the user: optional blanks around it, an optional sign, digits with at most
// one locale decimal separator, an optional exponent. Returns false for anything else, and for
// results that are not finite.
bool vTryStrToFloat(const QString &aText, double &aValue);
