#pragma once

#include "persistence/vekDataPersistence.h"

#include <QStringList>

// The project file: one SQLite database per borehole with twelve tables, the log format's, the
// project's own row, the images', one per kind of logged element and the path surveys'. The columns
// carry no declared types; keys are GUID blobs and Data holds each object's record.
class TvKRDatabase : public TvDatabase
{
public:
    // The tables in the order they are made and upgraded.
    static const QStringList &TableNames();

    int GetVersion() const override { return 1; }

protected:
    void doMakeTables() override;
    bool doHoldsOwnKind(TvSQLiteConnection &aReader) override;
    void upgradeDB() override;

private:
    void upgradeDBVersionZeroToOne();
};
