/*
 * Builds, by hand, the stream bytes that the log-format tests expect, so a test can compare what a
 * class saves with what a stored file of a given record version holds. RecordBytes first writes an
 * envelope of class GUID, version and ID GUID into a TvMemoryStream, then each field in the order
 * of the chained calls; every call returns the same builder. The builder turns into its bytes
 * wherever a QByteArray is expected. recordList puts a count before nested records, and guidN
 * makes distinct, predictable identities for them.
 */
#pragma once

#include "picture/vekColor.h"
#include "persistence/vekStream.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

// Colour values given as plain TvColor integers, for tests that set or compare stored colours.
inline constexpr TvColor clBlack = 0x00000000;
inline constexpr TvColor clRed = 0x000000FF;
inline constexpr TvColor clYellow = 0x0000FFFF;

// Class GUIDs of the log-format records, as stored files carry them.
namespace cls {
inline const QUuid FrameDim(QStringLiteral("{2999900B-A180-4805-822B-132315580712}"));
inline const QUuid FrameDimContainer(QStringLiteral("{3499F846-3941-4CF8-A1CD-BD1E61F28D71}"));
inline const QUuid CoreDiam(QStringLiteral("{BBB985AB-2310-417C-97A1-A62017B85C22}"));
inline const QUuid CoreDiamContainer(QStringLiteral("{6DBA0E4C-2EC9-4119-98BC-936A3E257320}"));
inline const QUuid DataMarker(QStringLiteral("{A8911A9A-6E2B-4722-8DC9-4D57DB952561}"));
inline const QUuid DataMarkerContainer(QStringLiteral("{A0126DDE-ED61-4077-9DF2-DEAF735685EC}"));
inline const QUuid TableValue(QStringLiteral("{51C875E7-341C-4302-9591-3594682742AF}"));
inline const QUuid LookupTable(QStringLiteral("{62BD48C1-E276-48DD-A06F-251114FFD677}"));
inline const QUuid LookupTableContainer(QStringLiteral("{07B6F499-B120-4E0D-B63D-D7A396AF29C5}"));
inline const QUuid Template(QStringLiteral("{4EECCA1A-8326-4591-BE6A-286F76887E28}"));
inline const QUuid TemplateColumn(QStringLiteral("{BEAA2CD7-47C0-4204-B973-070F10A44F5D}"));
inline const QUuid TemplateColumnValue(QStringLiteral("{168256AF-C498-45D5-A858-1A52FF8C3FAC}"));
inline const QUuid TemplateRow(QStringLiteral("{B5B242CA-C88F-49C9-8C32-D620C38E6F5F}"));
inline const QUuid TemplateContainer(QStringLiteral("{C2291FAE-FB8E-451E-A46D-76496A3D5336}"));
inline const QUuid ProjectTemplateContainer(QStringLiteral("{6EC8BDE8-4D9F-49E1-A6BF-4E63E12CB5BC}"));
inline const QUuid LogFormat(QStringLiteral("{70D0A8BD-C5AE-47D3-93B0-EF7CF5070ECA}"));
inline const QUuid LogFormatContainer(QStringLiteral("{0BD005FC-21D5-4C0F-84E7-F49DA825EAD6}"));
inline const QUuid MapGridContainer(QStringLiteral("{69B07172-3AA0-4DE9-AB7D-0F157B8AA252}"));
inline const QUuid MapGrid(QStringLiteral("{B8E53EF3-25DA-437A-84F7-64862531E2DF}"));
inline const QUuid KestraneModel(QStringLiteral("{2D5391F7-4A46-4B89-A9D0-760B8D91FDD6}"));
} // namespace cls

// A stream record written field by field, the way a given program version wrote it.
class RecordBytes
{
public:
    // The envelope order is class GUID, version, then the record's own identity; the defaulted aID
    // writes the null QUuid.
    RecordBytes(const QUuid &aClass, quint32 aVersion, const QUuid &aID = QUuid())
    {
        fStream.WriteGUID(aClass);
        fStream.WriteUInt32(aVersion);
        fStream.WriteGUID(aID);
    }
    // A payload without an envelope (the older model file's inner parts).
    RecordBytes() = default;

    RecordBytes &str(const QString &aText)
    {
        fStream.WriteString(aText);
        return *this;
    }
    // Takes an int so that call sites can write u8(0) or pass enum values, and keeps only the low
    // 8 bits: u8(1) writes 0x01, u8(257) also writes 0x01.
    RecordBytes &u8(int aValue)
    {
        fStream.WriteByte(quint8(aValue));
        return *this;
    }
    RecordBytes &i32(qint32 aValue)
    {
        fStream.WriteInt32(aValue);
        return *this;
    }
    RecordBytes &u32(quint32 aValue)
    {
        fStream.WriteUInt32(aValue);
        return *this;
    }
    RecordBytes &dbl(double aValue)
    {
        fStream.WriteDouble(aValue);
        return *this;
    }
    RecordBytes &guid(const QUuid &aGUID)
    {
        fStream.WriteGUID(aGUID);
        return *this;
    }
    RecordBytes &raw(const QByteArray &aBytes)
    {
        fStream.WriteBytes(aBytes);
        return *this;
    }

    // Each call copies the bytes written so far, so more fields can still be chained after a
    // builder has been read.
    QByteArray Data() const { return fStream.Data(); }
    // The implicit conversion lets a builder appear inside recordList, in raw() of another builder
    // or as the argument of LoadFromBytes.
    operator QByteArray() const { return Data(); }

private:
    TvMemoryStream fStream;
};

// A list of records: the count, then the records.
inline QByteArray recordList(std::initializer_list<QByteArray> aRecords)
{
    // Made without an envelope, so the list's bytes start with the count itself; for two records
    // that is the int32 2 followed by both records unchanged.
    RecordBytes list;
    list.i32(qint32(aRecords.size()));
    for (const QByteArray &record : aRecords)
        list.raw(record);
    // Converted through RecordBytes' operator QByteArray.
    return list;
}

// The number fills the last group in decimal, zero-padded to 12 digits: guidN(7) gives
// {00000000-0000-0000-0000-000000000007} and guidN(10) ends in 000000000010.
inline QUuid guidN(int aN) { return QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(aN, 12, 10, QLatin1Char('0'))); }
