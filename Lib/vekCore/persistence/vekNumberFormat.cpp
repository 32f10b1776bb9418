#include "persistence/vekNumberFormat.h"

#include <QVarLengthArray>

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

// The figures an export writes by the ten thousand (depths, lengths, grades: below a billion, a few
// decimals) are rounded here in integers, exactly: the double is m * 2^e, so m * 10^d * 2^e is the
// value scaled by 10^d, and its bits beyond the binary point say which way it rounds. What
// std::to_chars does for them in general is several times slower. False, having appended nothing,
// for values outside that range and for a value exactly halfway, which rounds away from zero.
bool appendSmallFixed(QByteArray &aBytes, double aValue, int aDecimals)
{
    static constexpr std::uint64_t cPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                                     100000, 1000000, 10000000, 100000000, 1000000000};
    constexpr int cMostDecimals = 9;
    const double magnitude = std::fabs(aValue);
    if (aDecimals > cMostDecimals || !(magnitude < 1e9))
        return false;
    std::uint64_t rounded = 0;
    const auto bits = std::bit_cast<std::uint64_t>(magnitude);
    const int biased = int(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    // magnitude = mantissa * 2^-shift; below 2^30, the shift is above 22.
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t(1) << 52);
    const int shift = biased == 0 ? 1074 : 1075 - biased;
    if (mantissa != 0 && shift < 128) {
        const unsigned __int128 one = 1;
        const unsigned __int128 scaled = (unsigned __int128)mantissa * cPowersOfTen[aDecimals];
        rounded = std::uint64_t(scaled >> shift);
        const unsigned __int128 rest = scaled & ((one << shift) - 1);
        const unsigned __int128 half = one << (shift - 1);
        if (rest == half)
            return false;
        if (rest > half)
            ++rounded;
    } // else zero, or below 2^-74: it rounds to zero at any count of decimals here
    // A negative value keeps its sign also when it rounds to zero, as "%.nf" writes it.
    char text[32];
    char *const end = text + sizeof text;
    char *p = end;
    for (int i = 0; i < aDecimals; ++i) {
        *--p = char('0' + rounded % 10);
        rounded /= 10;
    }
    if (aDecimals > 0)
        *--p = char(gDecimalSeparator.unicode());
    do {
        *--p = char('0' + rounded % 10);
        rounded /= 10;
    } while (rounded > 0);
    if (std::signbit(aValue))
        *--p = '-';
    aBytes.append(p, end - p);
    return true;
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
    // Zero is shown without a sign, also when it is negative zero.
    const double value = aValue == 0.0 ? 0.0 : aValue;
    if (std::isfinite(value) && gDecimalSeparator.unicode() < 0x80 && appendSmallFixed(aBytes, value, decimals))
        return;
    if (!std::isfinite(aValue) || decimals > cMaxDecimals || gDecimalSeparator.unicode() >= 0x80 ||
        halfwayAt(aValue, decimals))
        return slowRoad();
    // 309 digits before the point of the largest double, its sign, the point and the decimals.
    char digits[320 + cMaxDecimals];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return slowRoad();
    aBytes.append(digits, result.ptr - digits);
    if (decimals > 0 && gDecimalSeparator != QLatin1Char('.'))
        aBytes[aBytes.size() - decimals - 1] = char(gDecimalSeparator.unicode());
}

bool vTryStrToFloat(const QString &aText, double &aValue)
{
    const QStringView text = QStringView(aText).trimmed();
    if (text.isEmpty())
        return false;

    // Build a plain C-locale number text, refusing every character that is not part of one. Typed
    // numbers are short: their text is built on the stack (exports parse one per numeric cell).
    QVarLengthArray<char, 64> plain;
    const auto lastIs = [&plain](char aChar) { return !plain.isEmpty() && plain.back() == aChar; };
    bool seenDigit = false;
    bool seenSeparator = false;
    bool inExponent = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit() && c.unicode() < 128) {
            seenDigit = true;
            plain.append(char(c.unicode()));
        } else if (c == gDecimalSeparator && !seenSeparator && !inExponent) {
            seenSeparator = true;
            plain.append('.');
        } else if ((c == QLatin1Char('+') || c == QLatin1Char('-')) && (i == 0 || (inExponent && lastIs('e')))) {
            plain.append(char(c.unicode()));
        } else if ((c == QLatin1Char('e') || c == QLatin1Char('E')) && seenDigit && !inExponent) {
            inExponent = true;
            plain.append('e');
        } else {
            return false;
        }
    }
    if (!seenDigit || lastIs('e') || lastIs('+') || lastIs('-'))
        return false;

    // Both roads round correctly, so they agree wherever std::from_chars, the quicker, answers; it
    // takes no leading plus, and a result out of its range (a value too small even for a subnormal
    // double, which strtod reads as zero) is left to strtod.
    const qsizetype length = plain.size();
    const char *last = plain.constData() + length;
    double value = 0.0;
    const auto parsed = std::from_chars(plain.constData() + (plain.front() == '+' ? 1 : 0), last, value);
    if (parsed.ec != std::errc() || parsed.ptr != last) {
        plain.append('\0'); // may move the text: only its length is kept across
        char *end = nullptr;
        value = std::strtod(plain.constData(), &end);
        if (end != plain.constData() + length)
            return false;
    }
    if (!std::isfinite(value))
        return false;
    aValue = value;
    return true;
}
