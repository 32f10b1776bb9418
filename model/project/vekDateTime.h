#pragma once

#include <QDateTime>
#include <QString>

// Points in time are stored as day counts: days since 1899-12-30 00:00 local time, the fraction
// being the time of day.

// The local date and time now, as a day count.
double vNowAsDayCount();
double vDateTimeToDayCount(const QDateTime &aDateTime);
QDateTime vDayCountToDateTime(double aDayCount);

// A day count as people read it in the locale read at start: the short date, a blank and the long
// time, without any time-zone name.
QString vDayCountToText(double aDayCount);
