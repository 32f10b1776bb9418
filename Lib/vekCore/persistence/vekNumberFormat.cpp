#include "persistence/vekNumberFormat.h"

#include <cmath>
#include <cstdlib>

namespace {

QChar gDecimalSeparator = QLatin1Char('.');

QLocale &formatLocale()
{
    static QLocale locale = QLocale::c();
    return locale;
}

} // namespace

void vSetFormatLocale(const QLocale &aLocale)
{
    const QString point = aLocale.decimalPoint();
    gDecimalSeparator = point.isEmpty() ? QLatin1Char('.') : point.at(0);
    formatLocale() = aLocale;
}

const QLocale &vFormatLocale() { return formatLocale(); }

QChar vDecimalSeparator() { return gDecimalSeparator; }

QString vFormatFloat(double aValue, int aDecimals)
{
    QString text = QString::number(aValue, 'f', qMax(aDecimals, 0));
    if (gDecimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), gDecimalSeparator);
    return text;
}

bool vTryStrToFloat(const QString &aText, double &aValue)
{
    const QString text = aText.trimmed();
    if (text.isEmpty())
        return false;

    // Build a plain C-locale number text, refusing every character that is not part of one.
    QByteArray plain;
    plain.reserve(text.size());
    bool seenDigit = false;
    bool seenSeparator = false;
    bool inExponent = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit() && c.unicode() < 128) {
            seenDigit = true;
            plain += char(c.unicode());
        } else if (c == gDecimalSeparator && !seenSeparator && !inExponent) {
            seenSeparator = true;
            plain += '.';
        } else if ((c == QLatin1Char('+') || c == QLatin1Char('-'))
                   && (i == 0 || (inExponent && (plain.endsWith('e'))))) {
            plain += char(c.unicode());
        } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && seenDigit && !inExponent) {
            inExponent = true;
            plain += 'e';
        } else {
            return false;
        }
    }
    if (!seenDigit || plain.endsWith('e') || plain.endsWith('+') || plain.endsWith('-'))
        return false;

    char *end = nullptr;
    const double value = std::strtod(plain.constData(), &end);
    if (end != plain.constData() + plain.size() || !std::isfinite(value))
        return false;
    aValue = value;
    return true;
}
