#pragma once

#include "mesh/vekOwnedList.h"

// The depth log of older single-stream project files: a list of depths, one per core block. It is
// only read, while such a file is converted, and then dropped; the depths become core blocks.
class TvDepthLogEntry : public TvPersistent
{
public:
    double DepthM() const { return fDepthM; }

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    // Older files are converted, never written: a saved entry carries its envelope only.
    void doSaveToStream(TvStream &) const override {}

private:
    double fDepthM = 0.0;
};

class TvDepthLog : public TvPersistent
{
public:
    const TvOwnedList<TvDepthLogEntry> &Entries() const { return fEntries; }

    QUuid GetClassGUID() const override;
    quint32 GetVersion() const override { return 1; }

protected:
    // Clears the list, then reads the count and every entry's whole record.
    void doLoadFromStream(TvStream &aStream, quint32 aVersion) override;
    void doSaveToStream(TvStream &) const override {}

private:
    TvOwnedList<TvDepthLogEntry> fEntries;
};
