#include "project/vekDateTime.h"

#include "persistence/vekNumberFormat.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

constexpr double cMSecsPerDay = 86400000.0;

QDate dayZero() { return QDate(1899, 12, 30); }

// The locale's long time format without its time-zone field ("t", "tt", ...) and the blanks that
// set it apart: stored times are local and carry no zone.
QString longTimeFormatWithoutZone(const QLocale &aLocale)
{
    const QString format = aLocale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.simplified();
}

} // namespace

double vDateTimeToDayCount(const QDateTime &aDateTime)
{
    const QDateTime local = aDateTime.toLocalTime();
    return double(dayZero().daysTo(local.date())) + local.time().msecsSinceStartOfDay() / cMSecsPerDay;
}

double vNowAsDayCount() { return vDateTimeToDayCount(QDateTime::currentDateTime()); }

QDateTime vDayCountToDateTime(double aDayCount)
{
    // Beyond some ten thousand years either way a stored value is garbage, not a date.
    if (!std::isfinite(aDayCount) || std::fabs(aDayCount) > 4e6)
        return QDateTime(dayZero(), QTime(0, 0));
    const double days = std::floor(aDayCount);
    const int msecs = std::min(int(std::lround((aDayCount - days) * cMSecsPerDay)), int(cMSecsPerDay) - 1);
    return QDateTime(dayZero().addDays(qint64(days)), QTime::fromMSecsSinceStartOfDay(msecs));
}

QString vDayCountToText(double aDayCount)
{
    const QLocale &locale = vFormatLocale();
    const QDateTime dateTime = vDayCountToDateTime(aDayCount);
    return locale.toString(dateTime.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(dateTime.time(), longTimeFormatWithoutZone(locale));
}
