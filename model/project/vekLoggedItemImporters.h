#pragma once

#include "maths/vekAlgebra.h"
#include "spreadsheets/vekWorkbookReader.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class TvDataMarker;
class TvDiscreteInterval;
class TvExcelImporter;
class TvImage;
class TvImageElement;
class TvPointItem;
class TvKRProject;
class TvRadio;
class TvSegment;
class TvTemplateColumn;
class TvTemplateRow;

// Copies the cells of a worksheet row into an item's template row, by the spreadsheet column the
// user gave each template column (1-based; below 1 means not assigned).
class TvTemplateRowImporter
{
public:
    explicit TvTemplateRowImporter(const TvExcelImporter &aExcelImporter) : fExcelImporter(aExcelImporter) {}

    // Adds the template column with that spreadsheet column, or gives it that column.
    void AddColMapping(TvTemplateColumn *aCol, int aExcelColIdx);
    // The spreadsheet column given to the template column; -1 when it has none.
    int ColMapping(const TvTemplateColumn *aCol) const;
    // Every assigned column whose cell holds a value takes the cell's text as it stands, except that a
    // numeric column takes a number cell's number in the locale's form; empty cells leave their
    // values as they were.
    void ImportRow(TvTemplateRow &aTemplateRow, int aExcelRowIdx) const;
    // Lets go of the texts kept for sharing; for the end of an import.
    void ForgetSharedTexts() { fSharedTexts.clear(); }

private:
    // The text as kept for the mapping's column: a value that repeats down the column (a rock code,
    // a lithology) is held once and shared by every item that has it; a text of its own for each
    // item cost a sheet of a million rows about 50 MB. A column whose values mostly differ (sample
    // numbers) stops being gathered once it has given cMostSharedTexts of them.
    QString shared(std::size_t aMapping, const QString &aText) const;
    static constexpr qsizetype cMostSharedTexts = 1024;

    const TvExcelImporter &fExcelImporter;
    std::vector<std::pair<TvTemplateColumn *, int>> fColMappings;
    mutable std::vector<QSet<QString>> fSharedTexts;
};

// Brings the rows of a worksheet in as items of one data marker: each row's depth is mapped onto
// the core's segments, the item placed through the project's log, and the user's template columns
// copied in. Progress and row errors go to a list of lines.
class TvDataMarkerImporter
{
public:
    // One input of the importer and the spreadsheet column the user gave it (1-based, -1 when none).
    struct TvColMapping
    {
        QString Name;
        int ExcelColIdx = -1;
        bool Assigned() const { return ExcelColIdx > 0; }
    };

    virtual ~TvDataMarkerImporter();
    TvDataMarkerImporter(const TvDataMarkerImporter &) = delete;
    TvDataMarkerImporter &operator=(const TvDataMarkerImporter &) = delete;

    TvDataMarker *DataMarker() const { return fDataMarker; }
    std::vector<TvColMapping> &ColMappings() { return fColMappings; }
    TvTemplateRowImporter &TemplateRowImporter() { return fTemplateRowImporter; }

    // Imports the rows from aStartRow (1-based) to the worksheet's last row; the caller has asked
    // CanImport. aProgress hears the share of the rows done after each row. The core is recalculated
    // and the item log transmits once at the end, also when a row raises: the items placed before
    // stay, and the failure passes on after that. When aProgress says stop, the import's transaction
    // is rolled back, which leaves the file as it was, every item the import placed leaves the
    // project in one step, and EvCancelled passes on.
    void Import(int aStartRow, const TvWorkProgress &aProgress = {});
    virtual bool CanImport() const = 0;
    // The lines that tell the user which columns the import needs.
    virtual void LogHint() = 0;

protected:
    TvDataMarkerImporter(const TvExcelImporter &aExcelImporter, TvKRProject &aProject, TvDataMarker *aDataMarker,
                         QStringList &aLog);

    // Reads one row and places its item; false when the row gives none.
    virtual bool doImportRow(int aExcelRowIdx, TvImageElement *&aImageElement) = 0;
    // Writes the row's item once its template values and angles are in.
    virtual void saveImported(TvImageElement &aImageElement);
    // Takes the items of a cancelled import out of the project in one step, once the rollback of the
    // import's transaction has taken back their rows; each is an element that doImportRow gave.
    virtual void dropImported(const std::vector<TvImageElement *> &aElements) = 0;

    int addColMapping(const QString &aName);
    bool assigned(int aMappingIdx) const { return fColMappings[size_t(aMappingIdx)].Assigned(); }
    // The mapping's cell as a number; false when unassigned, empty or no number.
    bool readNumber(int aExcelRowIdx, int aMappingIdx, double &aValue) const;
    bool readText(int aExcelRowIdx, int aMappingIdx, QString &aText) const;
    void logError(int aRowIdx, const QString &aErrorString);

    // Where a depth lies: on a segment, or on an image in the gap after a segment.
    struct RvPlace
    {
        double fDepth = 0.0;
        TvSegment *fSegment = nullptr;
        TvImage *fImage = nullptr;
        RvFPoint fPoint;
    };
    // Reads the depth column and maps it with the Std or the Stacked depths. A depth above the first
    // segment or past the end of the last one lies off the core: it maps nowhere, and the row's
    // failure says so.
    bool tryPlace(int aExcelRowIdx, int aDepthMappingIdx, bool aUseStdDepth, RvPlace &aPlace) const;
    // The Std route, else the Stacked one.
    bool tryPlaceStdThenStacked(int aExcelRowIdx, int aStdMappingIdx, int aStackedMappingIdx, RvPlace &aPlace) const;

    TvKRProject &fProject;
    TvDataMarker *fDataMarker;
    QStringList &fLog;

private:
    bool importRow(int aExcelRowIdx);
    void performDataImport(int aStartRow, const TvWorkProgress &aProgress);
    // The project's log of the data marker's kind; null for a kind that is not imported.
    TvRadio *itemLog() const;

    const TvExcelImporter &fExcelImporter;
    std::vector<TvColMapping> fColMappings;
    TvTemplateRowImporter fTemplateRowImporter;
    // Why the row being read could not be placed; told only when the row fails.
    mutable QStringList fRowProblems;
    // What the import running has placed, in row order, for a cancel to take out again.
    std::vector<TvImageElement *> fImported;
};

class TvPointImporter : public TvDataMarkerImporter
{
public:
    TvPointImporter(const TvExcelImporter &aExcelImporter, TvKRProject &aProject, TvDataMarker *aDataMarker,
                    QStringList &aLog);
    bool CanImport() const override;
    void LogHint() override;

protected:
    bool doImportRow(int aExcelRowIdx, TvImageElement *&aImageElement) override;
    void dropImported(const std::vector<TvImageElement *> &aElements) override;

private:
    int fStdDepthIdx;
    int fStackedDepthIdx;
};

class TvContinuousIntervalImporter : public TvDataMarkerImporter
{
public:
    TvContinuousIntervalImporter(const TvExcelImporter &aExcelImporter, TvKRProject &aProject,
                                 TvDataMarker *aDataMarker, QStringList &aLog);
    bool CanImport() const override;
    void LogHint() override;

protected:
    bool doImportRow(int aExcelRowIdx, TvImageElement *&aImageElement) override;
    void dropImported(const std::vector<TvImageElement *> &aElements) override;

private:
    int fStdDepthToIdx;
    int fStackedDepthToIdx;
};

class TvDiscreteIntervalImporter : public TvDataMarkerImporter
{
public:
    TvDiscreteIntervalImporter(const TvExcelImporter &aExcelImporter, TvKRProject &aProject,
                               TvDataMarker *aDataMarker, QStringList &aLog);
    bool CanImport() const override;
    void LogHint() override;

protected:
    bool doImportRow(int aExcelRowIdx, TvImageElement *&aImageElement) override;
    void dropImported(const std::vector<TvImageElement *> &aElements) override;
    // The interval's row holds both its ends and its values.
    void saveImported(TvImageElement &aImageElement) override;

private:
    bool tryGetIntervalDepths(int aExcelRowIdx, int aFromIdx, int aToIdx, bool aUseStdDepth, RvPlace &aFrom,
                              RvPlace &aTo) const;

    int fStdDepthFromIdx;
    int fStdDepthToIdx;
    int fStackedDepthFromIdx;
    int fStackedDepthToIdx;
    TvDiscreteInterval *fPlacedInterval = nullptr;
};

class TvStructureImporter : public TvDataMarkerImporter
{
public:
    TvStructureImporter(const TvExcelImporter &aExcelImporter, TvKRProject &aProject, TvDataMarker *aDataMarker,
                        QStringList &aLog);
    bool CanImport() const override;
    void LogHint() override;

protected:
    bool doImportRow(int aExcelRowIdx, TvImageElement *&aImageElement) override;
    void dropImported(const std::vector<TvImageElement *> &aElements) override;

private:
    // The plane's core-axis pole by the first of the three ways that the row fills (for the in-situ
    // way, at the route's depth); the messages of defaults taken on that way are added to aMessages.
    bool tryGetPlanePole(int aExcelRowIdx, const RvPlace &aPlace, RvVector &aPole, QStringList &aMessages) const;
    bool tryGetAlphaBeta(int aExcelRowIdx, int aAlphaIdx, int aBetaIdx, double &aAlpha, double &aBeta,
                         QStringList &aMessages) const;
    bool tryGetAlphaBetaBT(int aExcelRowIdx, RvVector &aPole, QStringList &aMessages) const;
    bool tryGetInSituPlane(int aExcelRowIdx, const RvPlace &aPlace, RvVector &aPole, QStringList &aMessages) const;

    int fStdDepthIdx;
    int fStackedDepthIdx;
    int fAlphaQIdx;
    int fBetaQIdx;
    int fAlphaBTIdx;
    int fBetaBTIdx;
    int fCoreStickIdx;
    int fDipIdx;
    int fDipDirectionIdx;
};
