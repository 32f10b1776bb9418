#include "persistence/vekNumberFormat.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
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

namespace {

// Whether aValue lies exactly halfway between two numbers of aDecimals decimals. A double with k
// binary digits after the point (its odd mantissa times 2^-k) has exactly k decimals, the last a 5:
// it is halfway at k - 1 decimals.
bool halfwayAt(double aValue, int aDecimals)
{
    if (aValue == 0.0)
        return false;
    int exponent = 0;
    const double fraction = std::frexp(std::fabs(aValue), &exponent);
    const auto mantissa = std::uint64_t(std::ldexp(fraction, 53));
    return 53 - exponent - std::countr_zero(mantissa) == aDecimals + 1;
}

} // namespace

void vAppendFormattedFloat(QByteArray &aBytes, double aValue, int aDecimals)
{
    const int decimals = qMax(aDecimals, 0);
    // The standard library's fixed digits round a value exactly halfway to even, the shown text rounds
    // it away from zero; such values, non-finite ones, long texts and a separator beyond ASCII take the
    // text's own road.
    constexpr int cMaxDecimals = 60;
    const auto slowRoad = [&] { aBytes += vFormatFloat(aValue, aDecimals).toUtf8(); };
    if (!std::isfinite(aValue) || decimals > cMaxDecimals || gDecimalSeparator.unicode() >= 0x80 ||
        halfwayAt(aValue, decimals))
        return slowRoad();
    // 309 digits before the point of the largest double, its sign, the point and the decimals.
    char digits[320 + cMaxDecimals];
    // Zero is shown without a sign, also when it is negative zero.
    const double value = aValue == 0.0 ? 0.0 : aValue;
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return slowRoad();
    aBytes.append(digits, result.ptr - digits);
    if (decimals > 0 && gDecimalSeparator != QLatin1Char('.'))
        aBytes[aBytes.size() - decimals - 1] = char(gDecimalSeparator.unicode());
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
