#pragma once

#include "vekCore/LogFormatFixtures.h"
#include "items/vekImageElements.h"

#include <gtest/gtest.h>

#include <vector>

// The part that every core-interval record carries before its own fields, as each version wrote it.
// The version prefixes say which: none at all in a record of version 1; {1} for a core-interval level
// of version 1, which carries the element part of version 1; {2, n} for the element part of version n.
// The element part of version 1 had no time stamps, and up to version 2 an element named its template
// instead of its data marker.
struct RvStoredIntervalElement
{
    QUuid fID = guidN(20);
    QUuid fImage;
    QUuid fMarker = guidN(21);
    QUuid fTemplate = guidN(22);
    QByteArray fRow = [] {
        TvTemplateRow row;
        row.changeIDGUID(guidN(23));
        return row.SaveToBytes();
    }();

    static int elementVersion(const std::vector<qint32> &aPrefixes)
    {
        return aPrefixes.size() < 2 ? 1 : aPrefixes[1];
    }

    RecordBytes &write(RecordBytes &aRecord, const std::vector<qint32> &aPrefixes) const
    {
        for (qint32 prefix : aPrefixes)
            aRecord.i32(prefix);
        const int version = elementVersion(aPrefixes);
        if (version >= 2)
            aRecord.dbl(45000.25).str(QStringLiteral("logger")).dbl(45001.5).str(QStringLiteral("checker"));
        return aRecord.guid(fImage).guid(version >= 3 ? fMarker : fTemplate).raw(fRow);
    }

    // Reads the record into the interval, to its last byte, and checks what it holds of the element.
    void load(TvCoreInterval &aInterval, const QByteArray &aRecord, const std::vector<qint32> &aPrefixes) const
    {
        TvMemoryStream stream(aRecord);
        aInterval.LoadFromStream(stream);
        EXPECT_EQ(stream.Position(), stream.Size()) << "read to its last byte";
        const int version = elementVersion(aPrefixes);
        EXPECT_EQ(aInterval.IDGUID(), fID);
        EXPECT_EQ(aInterval.ImageIDGUID(), fImage);
        EXPECT_EQ(aInterval.DataMarkerIDGUID(), version >= 3 ? fMarker : QUuid());
        EXPECT_EQ(aInterval.TemplateIDGUID(), version >= 3 ? QUuid() : fTemplate);
        if (version >= 2) {
            EXPECT_EQ(aInterval.CreationDateTime(), 45000.25);
            EXPECT_EQ(aInterval.CreatedBy(), QStringLiteral("logger"));
            EXPECT_EQ(aInterval.ModificationDateTime(), 45001.5);
            EXPECT_EQ(aInterval.ModifiedBy(), QStringLiteral("checker"));
        }
    }

    // Appends what the interval writes now after the envelope: the current prefixes and the element
    // part with the stamps it holds (a record without stamps takes those of its loading).
    RecordBytes &writeCurrent(RecordBytes &aRecord, const TvCoreInterval &aInterval,
                              const std::vector<qint32> &aReadPrefixes) const
    {
        aRecord.i32(2).i32(3).dbl(aInterval.CreationDateTime()).str(aInterval.CreatedBy())
            .dbl(aInterval.ModificationDateTime()).str(aInterval.ModifiedBy());
        return aRecord.guid(fImage).guid(elementVersion(aReadPrefixes) >= 3 ? fMarker : QUuid()).raw(fRow);
    }
};
