#pragma once

#include "vekDataPersistence.h"

#include <QByteArray>
#include <QUuid>

#include <vector>

// The map grids of a log format as the log format stores them: the map-grid container's record
// (its grids, then the reference grid's GUID). Until the map-grid classes of the path surveys join
// the program, a log format keeps this record as it was read and writes it back unchanged, a new
// log format starts with the standard grid alone, and merging adds every grid whose GUID is
// missing. When the real container arrives it takes this class's place in TvLogFormat.
class TvLogFormatMapGrids : public TvPersistent
{
public:
    static const QUuid cStandardGridGUID;

    TvLogFormatMapGrids();

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

    int Count() const { return int(fGrids.size()); }
    QUuid GridGUID(int aIndex) const { return fGrids.at(size_t(aIndex)).fIDGUID; }
    const QUuid &ReferenceGridGUID() const { return fReferenceGridGUID; }
    bool Contains(const QUuid &aGUID) const;

    // Adds a copy of every grid of aSource whose GUID is not yet present; present ones stay.
    void CloneByGUID(const TvLogFormatMapGrids &aSource);

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &aStream) const override;

private:
    struct Grid
    {
        QUuid fIDGUID;
        QByteArray fRecord; // the grid's whole record, envelope included
    };
    std::vector<Grid> fGrids;
    QUuid fReferenceGridGUID;
};
