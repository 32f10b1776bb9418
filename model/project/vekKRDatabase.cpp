#include "project/vekKRDatabase.h"

namespace {

// Each table with its key column and the owners its rows name. Every element table names the
// project and the image the element lies on; the path surveys name the project only.
struct RvTableSpec
{
    const char *fTable;
    const char *fKey;
    const char *fOwners;
};

constexpr const char *cProjectOwner = ", ProjectID REFERENCES Projects(ProjectID)";
constexpr const char *cElementOwners =
    ", ProjectID REFERENCES Projects(ProjectID), ImageID REFERENCES Images(ImageID)";

const RvTableSpec cTables[] = {
    {"_LogFormats", "LogFormatID", ""},
    {"Projects", "ProjectID", ", LogFormatID REFERENCES _LogFormats(LogFormatID)"},
    {"Images", "ImageID", cProjectOwner},
    {"FreeItems", "FreeItemID", cElementOwners},
    {"Segments", "SegmentID", cElementOwners},
    {"CoreBlocks", "CoreBlockID", cElementOwners},
    {"Spacers", "SpacerID", cElementOwners},
    {"Structures", "StructureID", cElementOwners},
    {"PointItems", "PointItemID", cElementOwners},
    {"ContIntervals", "ContIntervalID", cElementOwners},
    {"DiscIntervals", "DiscIntervalID", cElementOwners},
    {"PathSurveys", "PathSurveyID", cProjectOwner},
};

} // namespace

const QStringList &TvKRDatabase::TableNames()
{
    static const QStringList names = [] {
        QStringList list;
        for (const RvTableSpec &table : cTables)
            list << QString::fromLatin1(table.fTable);
        return list;
    }();
    return names;
}

void TvKRDatabase::doMakeTables()
{
    // A whole-project save rewrites every row of a file of tens of megabytes; with SQLite's small
    // default page cache it would read most pages back from disk once per row.
    Execute(QStringLiteral("PRAGMA cache_size = -131072;"));
    for (const RvTableSpec &table : cTables)
        Execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2 PRIMARY KEY NOT NULL, Data, Version, RowOrder%3);")
                    .arg(QLatin1String(table.fTable), QLatin1String(table.fKey), QLatin1String(table.fOwners)));
    // Writing an image's row replaces it, and with foreign keys on SQLite then looks for the element
    // rows that name it: without an index on their ImageID, every image row written would read every
    // element table whole.
    for (const RvTableSpec &table : cTables)
        if (table.fOwners == cElementOwners)
            Execute(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_ImageID ON %1 (ImageID);").arg(QLatin1String(table.fTable)));
}

bool TvKRDatabase::doHoldsOwnKind(TvSQLiteConnection &aReader)
{
    // Files of older versions lack some of the later tables, which opening them adds; every project
    // file has these three. Their project row may be missing: a new project's file gets its tables
    // before its first save, which a crash or a full disk can cut off, and such a file opens as an
    // empty project.
    TvStatement tables = aReader.Prepare(QStringLiteral(
        "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('_LogFormats', 'Projects', 'Images');"));
    return tables.Step() && tables.ColumnInt(0) == 3;
}

void TvKRDatabase::upgradeDB()
{
    if (checkDBVersion() == 0)
        upgradeDBVersionZeroToOne();
}

// Every table gains the column that marks a row deleted; tables that have it already keep theirs.
void TvKRDatabase::upgradeDBVersionZeroToOne()
{
    for (const QString &table : TableNames())
        addTableColumn(table, QStringLiteral("deleted"));
    writeDBVersion(1);
}
