/*
 * Checks the persistence stream and the number helpers against fixed expectations. Each primitive
 * is written to a TvMemoryStream and compared with golden bytes, then read back from those bytes
 * until none are left. Malformed, truncated or oversized input must throw EvPersistent or
 * EvStreamRead, or read as empty. One memory stream is reused across refills, growth and views.
 * The locale set by vSetFormatLocale is shared state, so every test that changes it sets English
 * again at its end.
 */
#include "TestSupport.h"
#include "persistence/vekDataMisc.h"
#include "persistence/vekExceptions.h"
#include "persistence/vekNumberFormat.h"
#include "persistence/vekStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

// Fixed GUID. Its golden bytes keep the last eight bytes in order but reverse the bytes inside
// each of the first three fields.
const QUuid kKnownGUID(QStringLiteral("{D3B251E7-11E0-4E06-B47A-C73DFE93C099}"));

// One table row: a writer, the exact bytes it must produce, and a reader that checks the value it
// gets from those bytes.
struct PrimitiveCase
{
    // Used as the test name, so it must be unique and a valid identifier.
    const char *fName;
    // Writes into an empty stream. Its output must equal fBytes with nothing left over.
    std::function<void(TvStream &)> fWrite;
    QByteArray fBytes;
    // Returns false if the decoded value differs. Each write must be matched by a read, or
    // BytesLeft stays above zero.
    std::function<bool(TvStream &)> fReadsBack;
};

// Lets gtest print the case by name in failure messages instead of as raw struct bytes.
void PrintTo(const PrimitiveCase &aCase, std::ostream *aOut) { *aOut << aCase.fName; }

class StreamPrimitives : public ::testing::TestWithParam<PrimitiveCase>
{
};

// Checks both directions: writing gives exactly fBytes, and reading fBytes gives the value back
// using every byte.
TEST_P(StreamPrimitives, WriteGoldenBytesAndReadThemBack)
{
    const PrimitiveCase &c = GetParam();
    TvMemoryStream out;
    c.fWrite(out);
    EXPECT_EQ(out.Data(), c.fBytes);

    TvMemoryStream in(c.fBytes);
    EXPECT_TRUE(c.fReadsBack(in));
    EXPECT_EQ(in.BytesLeft(), 0);
}

// Values are little-endian, e.g. 0x01020304 becomes 04 03 02 01. Strings are a 32-bit count of
// UTF-16 units followed by the units: "Aé€" is a count of 3 then 41 00, E9 00, AC 20.
INSTANTIATE_TEST_SUITE_P(
    Layout, StreamPrimitives,
    ::testing::Values(
        PrimitiveCase{"GuidInWindowsLayout", [](TvStream &s) { s.WriteGUID(kKnownGUID); },
                      hexBytes("E7 51 B2 D3 E0 11 06 4E B4 7A C7 3D FE 93 C0 99"),
                      [](TvStream &s) { return s.ReadGUID() == kKnownGUID; }},
        PrimitiveCase{"EmptyStringIsACountOfZero", [](TvStream &s) { s.WriteString(QString()); },
                      hexBytes("00 00 00 00"), [](TvStream &s) { return s.ReadString().isEmpty(); }},
        PrimitiveCase{"StringIsUtf16Units", [](TvStream &s) { s.WriteString(QStringLiteral("Aé€")); },
                      hexBytes("03 00 00 00 41 00 E9 00 AC 20"),
                      [](TvStream &s) { return s.ReadString() == QStringLiteral("Aé€"); }},
        PrimitiveCase{"Int32", [](TvStream &s) { s.WriteInt32(-2); }, hexBytes("FE FF FF FF"),
                      [](TvStream &s) { return s.ReadInt32() == -2; }},
        PrimitiveCase{"UInt32", [](TvStream &s) { s.WriteUInt32(0x01020304u); }, hexBytes("04 03 02 01"),
                      [](TvStream &s) { return s.ReadUInt32() == 0x01020304u; }},
        PrimitiveCase{"Double", [](TvStream &s) { s.WriteDouble(1.5); }, hexBytes("00 00 00 00 00 00 F8 3F"),
                      [](TvStream &s) { return s.ReadDouble() == 1.5; }},
        PrimitiveCase{"Single", [](TvStream &s) { s.WriteSingle(-2.0f); }, hexBytes("00 00 00 C0"),
                      [](TvStream &s) { return s.ReadSingle() == -2.0f; }},
        PrimitiveCase{"BooleanIsOneByte", [](TvStream &s) { s.WriteBool(true); s.WriteBool(false); },
                      hexBytes("01 00"), [](TvStream &s) { return s.ReadBool() && !s.ReadBool(); }},
        PrimitiveCase{"ColourRedInTheLowByte", [](TvStream &s) { s.WriteInt32(0x000000FF); },
                      hexBytes("FF 00 00 00"), [](TvStream &s) { return s.ReadInt32() == 0xFF; }}),
    [](const ::testing::TestParamInfo<PrimitiveCase> &info) { return std::string(info.param.fName); });

// FF FF FF FF is a count of -1. It reads as an empty string and leaves the two following bytes
// unread, so BytesLeft is 2.
TEST(StreamReading, ANegativeTextCountReadsAsEmptyAndReadsNothingMore)
{
    TvMemoryStream in(hexBytes("FF FF FF FF 41 00"));
    EXPECT_TRUE(in.ReadString().isEmpty());
    EXPECT_EQ(in.BytesLeft(), 2);
}

TEST(StreamReading, CountsThatRunPastTheDataAreRefusedBeforeAllocating)
{
    // A corrupt count of two thousand million characters must not allocate four gigabytes.
    TvMemoryStream text(hexBytes("00 00 00 7F 41 00"));
    EXPECT_THROW(text.ReadString(), EvPersistent);

    // Three 36-byte elements need 108 bytes, but only 72 follow the count, so ReadCount throws. A
    // count of two fits exactly and is returned.
    TvMemoryStream list(hexBytes("03 00 00 00") + QByteArray(2 * 36, '\0'));
    EXPECT_THROW(list.ReadCount(36), EvPersistent);
    EXPECT_EQ(TvMemoryStream(hexBytes("02 00 00 00") + QByteArray(2 * 36, '\0')).ReadCount(36), 2);
}

// Three bytes are too few for every reader in the list: four for Int32, eight for Double, sixteen
// for a GUID, four for ReadBytes(4).
TEST(StreamReading, TruncatedValuesRaiseAReadError)
{
    const QByteArray three = hexBytes("01 02 03");
    for (auto read : std::initializer_list<std::function<void(TvStream &)>>{
             [](TvStream &s) { s.ReadInt32(); }, [](TvStream &s) { s.ReadDouble(); },
             [](TvStream &s) { s.ReadGUID(); }, [](TvStream &s) { s.ReadBytes(4); }}) {
        // A fresh stream for each reader, so one failed read cannot affect the next.
        TvMemoryStream in(three);
        EXPECT_THROW(read(in), EvStreamRead);
    }
}

// One memory stream serves record after record (the database's buffer, copies between objects):
// its reads follow the bytes it holds now, through every refill, growth and rewind, and never run
// past their end.
TEST(StreamReading, AReusedMemoryStreamReadsTheBytesItHoldsNow)
{
    TvMemoryStream stream;
    stream.WriteInt32(7);
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadInt32(), 7);
    // Only four bytes were written. The next read throws rather than reading spare buffer
    // capacity.
    EXPECT_THROW(stream.ReadByte(), EvStreamRead);

    TvMemoryStream source;
    for (int i = 0; i < 4096; ++i)
        source.WriteDouble(i + 0.25);
    // Assign copies 4096 × 8 = 32768 bytes and leaves the position at the start, as the reads from
    // zero below require.
    stream.Assign(source.Data().constData(), source.Data().size());
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(stream.ReadDouble(), i + 0.25) << i;
    EXPECT_THROW(stream.ReadDouble(), EvStreamRead);

    // Refilled shorter, it keeps its larger buffer; what lay beyond the new end is not there.
    stream.Clear();
    stream.WriteString(QStringLiteral("core"));
    stream.WriteDouble(2.5);
    stream.SetPosition(0);
    EXPECT_EQ(stream.ReadString(), QStringLiteral("core"));
    EXPECT_EQ(stream.ReadDouble(), 2.5);
    EXPECT_EQ(stream.BytesLeft(), 0);
    EXPECT_THROW(stream.ReadDouble(), EvStreamRead);

    // Written on past its capacity, the bytes move; reads find them where they are now.
    const qint64 end = stream.Position();
    for (int i = 0; i < 10000; ++i)
        stream.WriteInt32(i);
    stream.SetPosition(end);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(stream.ReadInt32(), i) << i;

    // Two bytes: the Int32 read throws without moving the position, so ReadUInt16 still gets both
    // bytes as 0x0201.
    stream.SetData(hexBytes("01 02"));
    EXPECT_EQ(stream.BytesLeft(), 2);
    EXPECT_THROW(stream.ReadInt32(), EvStreamRead);
    EXPECT_EQ(stream.ReadUInt16(), 0x0201);

    // Bytes read where they lie (a row's Data as SQLite holds it) are never written through.
    const QByteArray row = hexBytes("2A 00 00 00 07");
    // View reads the caller's bytes in place. The write below lands in the stream's own copy.
    stream.View(row.constData(), row.size());
    EXPECT_EQ(stream.ReadInt32(), 42);
    stream.WriteByte(9);
    // The viewed buffer is unchanged, while Data shows the written byte in place of the last byte.
    EXPECT_EQ(row, hexBytes("2A 00 00 00 07"));
    EXPECT_EQ(stream.Data(), hexBytes("2A 00 00 00 09"));
    EXPECT_THROW(stream.ReadByte(), EvStreamRead);
}

TEST(DataMisc, CleaningRemovesControlCharactersOnly)
{
    // Tab, CR, LF and \x01 are removed. The space and the non-ASCII é are kept.
    EXPECT_EQ(vCleanStringSpecialChars(QStringLiteral("a\tb\r\nc\x01 d é")), QStringLiteral("abc d é"));
    EXPECT_EQ(vCleanStringSpecialChars(QString()), QString());
}

TEST(DataMisc, FormatAsMMUsesTheLocaleDecimalSeparator)
{
    // The locale is process-wide for these helpers, so it is set before each group of
    // expectations.
    vSetFormatLocale(QLocale(QLocale::English));
    EXPECT_EQ(FormatAsMM(0.1234, 1), QStringLiteral("123.4 mm"));
    EXPECT_EQ(FormatAsMM(0.05, 0), QStringLiteral("50 mm"));
    vSetFormatLocale(QLocale(QLocale::German));
    EXPECT_EQ(FormatAsMM(0.1234, 1), QStringLiteral("123,4 mm"));
    // Rounds to two decimals with a comma and adds no thousands grouping.
    EXPECT_EQ(vFormatFloat(1234567.891, 2), QStringLiteral("1234567,89")); // no group separators
    vSetFormatLocale(QLocale(QLocale::English));
}

TEST(NumberParsing, AcceptsPlainNumbersInTheLocaleAndNothingElse)
{
    struct Case
    {
        const char *fText;
        bool fOk;
        double fValue;
    };
    const Case dotCases[] = {
        {"12.5", true, 12.5},   {" -0.25 ", true, -0.25}, {"+3", true, 3},     {"1e3", true, 1000},
        {"2.5E-1", true, 0.25}, {".5", true, 0.5},        {"5.", true, 5},     {"", false, 0},
        {"1,5", false, 0},      {"1,000.5", false, 0},    {"nan", false, 0},   {"inf", false, 0},
        {"1e999", false, 0},    {"1.2.3", false, 0},      {"e5", false, 0},    {"1e", false, 0},
        {"--1", false, 0},      {"12abc", false, 0},      {"-", false, 0},     {"1e+", false, 0},
    };
    vSetFormatLocale(QLocale(QLocale::English));
    for (const Case &c : dotCases) {
        // Sentinel: any write on a rejected input would change it, which the else branch detects.
        double value = -99;
        EXPECT_EQ(vTryStrToFloat(QString::fromUtf8(c.fText), value), c.fOk) << c.fText;
        if (c.fOk)
            EXPECT_DOUBLE_EQ(value, c.fValue) << c.fText;
        else
            EXPECT_EQ(value, -99) << c.fText << " must leave the value alone";
    }

    // Every text made of a number's characters reads as strtod reads it, bit for bit: long mantissas,
    // exponents at the ends of the range (subnormal, underflowing to zero), signs on both parts.
    std::mt19937_64 random(11);
    // Returns aCount random decimal digits; leading zeros are possible.
    const auto digits = [&](int aCount) {
        std::string text;
        for (int i = 0; i < aCount; ++i)
            text += char('0' + random() % 10);
        return text;
    };
    std::vector<std::string> texts{"1e-400", "4.9e-324", "2.4703282292062328e-324", "2.2250738585072011e-308",
                                   "1.7976931348623157e308", "-0", "+0.0e+0", "0.1", "123456789012345678901234567890"};
    for (int i = 0; i < 3000; ++i) {
        // A minus sign with chance 1/4, a plus with 3/4 × 1/3 = 1/4, no sign otherwise.
        std::string text = random() % 4 == 0 ? "-" : random() % 3 == 0 ? "+" : "";
        text += digits(1 + int(random() % 25));
        if (random() % 2)
            text.append(".").append(digits(int(random() % 20)));
        if (random() % 2)
            text += std::string("e") + (random() % 2 ? "-" : "") + std::to_string(random() % 340);
        texts.push_back(text);
    }
    for (const std::string &text : texts) {
        // strtod is the reference: a non-finite result means rejection, while underflow to zero
        // still counts as accepted.
        const double expected = std::strtod(text.c_str(), nullptr);
        double value = -99;
        ASSERT_EQ(vTryStrToFloat(QString::fromStdString(text), value), std::isfinite(expected)) << text;
        if (std::isfinite(expected)) {
            // Bits are compared so that -0 differs from +0 and any last-digit rounding difference
            // fails.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(expected)) << text;
        }
    }

    vSetFormatLocale(QLocale(QLocale::German));
    double value = 0;
    // Under German the comma is the decimal separator and the point is refused.
    EXPECT_TRUE(vTryStrToFloat(QStringLiteral("1,5"), value));
    EXPECT_DOUBLE_EQ(value, 1.5);
    EXPECT_FALSE(vTryStrToFloat(QStringLiteral("1.5"), value));
    vSetFormatLocale(QLocale(QLocale::English));
}

// Numbers appended for a writer read exactly as the formatted text: also halfway values (rounded away
// from zero, where the standard library's digits round to even), negative zero, very large and very
// small values, non-finite ones and separators other than the point.
TEST(NumberFormatting, AppendedNumbersReadAsTheFormattedText)
{
    const double cases[] = {0.125,   2.5,     0.5,      -0.125, -0.0,   0.0,     -0.001,  -0.005,   12.0625,
                            3.4375,  0.1,     1.005,    2.675,  1e15,   1e21,    1e300,   -1e300,   5e-324,
                            123456789.125,    9007199254740993.0,       std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(),    -std::numeric_limits<double>::infinity()};
    std::vector<double> values(std::begin(cases), std::end(cases));
    // Eighths, sixteenths and thousandths land on halfway values at some count of decimals.
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000; ++i) {
        // Thousandths from -1000 to 1000. The next line adds sixteenths from -6250 to 6250.
        values.push_back(double(std::int64_t(random() % 2000001) - 1000000) / 1000.0);
        values.push_back(double(std::int64_t(random() % 200001) - 100000) / 16.0);
        // A mantissa of up to 53 bits scaled by 2^-100 to 2^19, covering tiny and large
        // magnitudes.
        values.push_back(std::ldexp(double(random() % (1ull << 53)), int(random() % 120) - 100));
    }
    // One step beside a halfway value rounds the way that step goes, also where the digits are
    // worked out in integers (below a billion, up to nine decimals): halfway at 1 to 12 decimals,
    // near zero and near the billion.
    for (int i = 0; i < 1000; ++i) {
        const int decimals = 1 + int(random() % 12);
        // half is (k + 0.5) / 10^decimals, sometimes multiplied by 10^0 to 10^8, so it lies
        // halfway at some decimal count.
        const double half = (double(random() % 2000000) + 0.5) / std::pow(10.0, decimals)
                            * (random() % 2 ? 1.0 : std::pow(10.0, int(random() % 9)));
        // Steps toward zero and away from zero, since 2 * near has the same sign and a larger
        // magnitude.
        for (const double near : {half, -half})
            for (const double step : {std::nextafter(near, 0.0), std::nextafter(near, 2 * near)})
                values.push_back(step);
    }
    // Values around the billion boundary and at tiny magnitudes, where the formatting path may
    // change.
    for (const double edge : {999999999.9999999, 1e9, std::nextafter(1e9, 0.0), std::ldexp(1.0, -74), std::ldexp(1.0, -75),
                              std::ldexp(3.0, -76), 0.5e-9, std::nextafter(0.5e-9, 1.0), 4.9e-324, -2.5e-310})
        values.push_back(edge);
    // Three locales, so separators other than the point are covered.
    const QLocale locales[] = {QLocale::c(), QLocale(QLocale::German), QLocale(QLocale::Arabic, QLocale::Egypt)};
    for (const QLocale &locale : locales) {
        vSetFormatLocale(locale);
        for (const double value : values)
            for (const int decimals : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 30, 61}) {
                // The "x" prefix checks that appending keeps what the buffer already holds.
                QByteArray appended("x");
                vAppendFormattedFloat(appended, value, decimals);
                // vFormatFloat is the reference: the appended bytes must match its UTF-8 text for
                // every value, decimal count and locale.
                ASSERT_EQ(appended, "x" + vFormatFloat(value, decimals).toUtf8())
                    << locale.name().toStdString() << " " << value << " with " << decimals << " decimals";
            }
    }
    // Resets the shared locale so that later tests see English.
    vSetFormatLocale(QLocale(QLocale::English));
}

} // namespace
