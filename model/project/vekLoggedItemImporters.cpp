/*
 * Imports worksheet rows as logged items of one data marker, with one subclass per marker kind:
 * point, continuous-interval end point, discrete interval and structure. Subclass constructors
 * register their depth and angle inputs with addColMapping and keep the returned indices. Import
 * wraps performDataImport in one nested database transaction. Each row passes through importRow,
 * which has the subclass's doImportRow map depths and place the item, copies the template columns
 * through TvTemplateRowImporter, and writes the item with saveImported. Placed elements gather in
 * fImported so that a cancel can hand them to dropImported after the transaction is abandoned.
 */
#include "project/vekLoggedItemImporters.h"

#include "maths/vekAngleConversions.h"
#include "spreadsheets/vekExcelExport.h"
#include "items/vekIntervalItems.h"
#include "project/vekKRProject.h"
#include "items/vekStructures.h"
#include "persistence/vekNumberFormat.h"

#include "persistence/vekDataPersistence.h"
#include "persistence/vekExceptions.h"

#include <algorithm>
#include <exception>

namespace {

// The beta used when a row's alpha reads but its beta cell gives no number; the row still imports,
// and a message says so.
constexpr double cDefaultBeta = 0.0;

} // namespace

// --- TvTemplateRowImporter ---------------------------------------------------------------------

void TvTemplateRowImporter::AddColMapping(TvTemplateColumn *aCol, int aExcelColIdx)
{
    // A template column that is already mapped has its spreadsheet column replaced instead of
    // gaining a second entry, so ColMapping and ImportRow see each column once.
    for (auto &mapping : fColMappings) {
        if (mapping.first == aCol) {
            mapping.second = aExcelColIdx;
            return;
        }
    }
    fColMappings.emplace_back(aCol, aExcelColIdx);
}

int TvTemplateRowImporter::ColMapping(const TvTemplateColumn *aCol) const
{
    // Linear scan over the mappings; because AddColMapping keeps one entry per column, the first
    // match is the only one.
    for (const auto &[column, excelColIdx] : fColMappings)
        if (column == aCol)
            return excelColIdx;
    return -1;
}

QString TvTemplateRowImporter::shared(std::size_t aMapping, const QString &aText) const
{
    // The sets are created lazily, one per mapping and at the same index as in fColMappings. The
    // resize runs again after ForgetSharedTexts or after more mappings are added, so aMapping only
    // has to be below fColMappings.size().
    if (fSharedTexts.size() < fColMappings.size())
        fSharedTexts.resize(fColMappings.size());
    QSet<QString> &texts = fSharedTexts[aMapping];
    // Returning the stored QString lets the item hold the set's implicitly shared data rather than
    // a copy of its own.
    if (const auto found = texts.constFind(aText); found != texts.cend())
        return *found;
    // A full set still shares the texts it holds, but new ones pass through unshared. For example,
    // after 1024 distinct sample numbers a new value "A" is returned as it came.
    if (texts.size() < cMostSharedTexts)
        texts.insert(aText);
    return aText;
}

void TvTemplateRowImporter::ImportRow(TvTemplateRow &aTemplateRow, int aExcelRowIdx) const
{
    // An index loop rather than a range loop, because shared() needs the mapping's position.
    for (std::size_t mapping = 0; mapping < fColMappings.size(); ++mapping) {
        const auto &[column, excelColIdx] = fColMappings[mapping];
        // Below 1 is unassigned: the -1 default, or 0.
        if (excelColIdx < 1)
            continue;
        // A number cell holds a number, not a text: a numeric column takes it as the user would have
        // typed it, with the locale's decimal separator, so that it is valid in a decimal-comma
        // locale too. Every digit the cell holds is kept.
        double number = 0;
        // For example, a cell holding 0.1 gives "0.1" rather than a long binary expansion, and in
        // a decimal-comma locale it becomes "0,1".
        if (column->IsNumeric() && fExcelImporter.ReadCellNumber(aExcelRowIdx, excelColIdx, number)) {
            QString text = QString::number(number, 'g', QLocale::FloatingPointShortest);
            text.replace(QLatin1Char('.'), vDecimalSeparator());
            aTemplateRow.setValueAtCol(column, shared(mapping, text));
            continue;
        }
        // A non-numeric column, or a numeric one whose cell holds no number, takes the cell's
        // text. When that read fails, the template value is left untouched.
        QString text;
        if (fExcelImporter.ReadCellText(aExcelRowIdx, excelColIdx, text))
            aTemplateRow.setValueAtCol(column, shared(mapping, text));
    }
}

// --- TvDataMarkerImporter ----------------------------------------------------------------------

TvDataMarkerImporter::TvDataMarkerImporter(const TvExcelImporter &aExcelImporter, TvKRProject &aProject,
                                           TvDataMarker *aDataMarker, QStringList &aLog)
    : fProject(aProject), fDataMarker(aDataMarker), fLog(aLog), fExcelImporter(aExcelImporter),
      fTemplateRowImporter(aExcelImporter)
{
}

TvDataMarkerImporter::~TvDataMarkerImporter() = default;

int TvDataMarkerImporter::addColMapping(const QString &aName)
{
    // The returned index is the mapping's position in fColMappings, in constructor order. For
    // points, Std Depth is 0 and Stacked Depth is 1. Each stays at -1 until the user sets
    // ExcelColIdx through ColMappings().
    fColMappings.push_back({aName, -1});
    return int(fColMappings.size()) - 1;
}

bool TvDataMarkerImporter::readNumber(int aExcelRowIdx, int aMappingIdx, double &aValue) const
{
    // assigned() indexes fColMappings without a check, so aMappingIdx must come from
    // addColMapping. The short-circuit keeps an unassigned column from being read.
    return assigned(aMappingIdx)
        && fExcelImporter.ReadCellFigure(aExcelRowIdx, fColMappings[size_t(aMappingIdx)].ExcelColIdx, aValue);
}

bool TvDataMarkerImporter::readText(int aExcelRowIdx, int aMappingIdx, QString &aText) const
{
    return assigned(aMappingIdx)
        && fExcelImporter.ReadCellText(aExcelRowIdx, fColMappings[size_t(aMappingIdx)].ExcelColIdx, aText);
}

void TvDataMarkerImporter::logError(int aRowIdx, const QString &aErrorString)
{
    // aRowIdx is the 1-based worksheet row, as the import loop passes it.
    fLog.append(QStringLiteral("Error at row: ") + QString::number(aRowIdx) + QLatin1Char(' ') + aErrorString);
}

bool TvDataMarkerImporter::tryPlace(int aExcelRowIdx, int aDepthMappingIdx, bool aUseStdDepth, RvPlace &aPlace) const
{
    // An unassigned, empty or non-numeric depth cell fails here with no problem recorded; only
    // off-core depths are told.
    if (!readNumber(aExcelRowIdx, aDepthMappingIdx, aPlace.fDepth))
        return false;
    const TvSegmentLog &segments = fProject.SegmentLog();
    // On success there is either a segment, or a null segment with the image of a gap.
    bool mapped = aUseStdDepth
        ? segments.TryMapStdDepthToSegmentOrImage(aPlace.fDepth, aPlace.fSegment, aPlace.fImage, aPlace.fPoint)
        : segments.TryMapStackedDepthToSegmentOrImage(aPlace.fDepth, aPlace.fSegment, aPlace.fImage, aPlace.fPoint);
    // A depth in a gap between two segments lies on the image where the core was lost; past the
    // last segment there is no core at all, and the line of that segment would carry the item on
    // across the tray and off the photograph.
    if (mapped && !aPlace.fSegment && segments.Count() > 0) {
        const TvSegment *last = segments.Elements()[segments.Count() - 1];
        const double end = aUseStdDepth ? last->StdDepthInterval().fEndDepthM : last->StackedDepthInterval().fEndDepthM;
        mapped = !(aPlace.fDepth > end);
    }
    if (!mapped)
        fRowProblems.append((aUseStdDepth ? QStringLiteral("Std depth ") : QStringLiteral("Stacked depth "))
                            + QString::number(aPlace.fDepth, 'g', QLocale::FloatingPointShortest) + QStringLiteral(" lies off every segment of the core"));
    return mapped;
}

bool TvDataMarkerImporter::tryPlaceStdThenStacked(int aExcelRowIdx, int aStdMappingIdx, int aStackedMappingIdx,
                                                  RvPlace &aPlace) const
{
    // Reset before each route so that a segment, image or depth from the Std attempt cannot leak
    // into the Stacked result.
    aPlace = {};
    if (tryPlace(aExcelRowIdx, aStdMappingIdx, true, aPlace))
        return true;
    aPlace = {};
    return tryPlace(aExcelRowIdx, aStackedMappingIdx, false, aPlace);
}

TvRadio *TvDataMarkerImporter::itemLog() const
{
    TvKRItemLogs &logs = fProject.ItemLogs();
    // Kinds without a case give null; Import then neither blocks nor transmits any log.
    switch (fDataMarker->DataType()) {
    case TvDataMarker::dmPoint:
        return &logs.PointItemLog();
    case TvDataMarker::dmStructure:
        return &logs.StructureLog();
    case TvDataMarker::dmContinuousInterval:
        return &logs.ContIntervalLog();
    case TvDataMarker::dmDiscreteInterval:
        return &logs.DiscreteIntervalLog();
    default:
        return nullptr;
    }
}

void TvDataMarkerImporter::Import(int aStartRow, const TvWorkProgress &aProgress)
{
    TvCore &core = fProject.Core();
    // Recalculating and sorting before any depth is mapped keeps segment intervals current, and it
    // lets tryPlace take the sorted list's last element as the end of the core.
    core.DoFullCalculation();
    fProject.SegmentLog().SortSegmentsByCoreIdx();
    TvRadio *log = itemLog();
    std::exception_ptr failure;
    fImported.clear();
    {
        // The depth block and the log's blocked transmission both end at this scope's closing
        // brace, before the final recalculation and Transmit.
        TvDepthAssignmentBlock depthBlock(core);
        if (log)
            log->BlockTransmission();
        // The rows are written in one transaction: each item in a transaction of its own waits for
        // the disk every time, which made a sheet of some thousand samples take minutes. A crash
        // part-way now leaves the file without any of the import, never with half of it.
        TvDatabase *db = fProject.Database();
        // With no open database, items are placed in memory only and no transaction is used.
        // outermost records whether this import opened the first transaction, and AbandonNested is
        // told so.
        const bool inFile = db && db->IsOpen();
        const bool outermost = inFile && !db->InTransaction();
        bool begun = false;
        try {
            if (inFile) {
                db->BeginNested();
                // Set only once BeginNested has returned, so a throw from BeginNested leads to
                // neither commit nor abandon.
                begun = true;
            }
            try {
                performDataImport(aStartRow, aProgress);
            } catch (const EvCancelled &) {
                // A cancelled import leaves nothing behind. Its rows go with its transaction, which
                // leaves the file as it was, size and all (deleting them one by one, each with its
                // own write, left every row in the file marked deleted and took minutes for a large
                // sheet); the items it placed leave the project in one step.
                if (begun) {
                    // Cleared so that the commit below is skipped for a cancel.
                    begun = false;
                    db->AbandonNested(outermost);
                }
                // Runs after the abandon, as dropImported expects the rollback to have taken back
                // the items' rows already.
                dropImported(fImported);
                fLog.append(QStringLiteral("Import cancelled: no items were imported."));
                // Caught by the outer catch and kept in failure, so the cleanup below still runs
                // and the cancel reaches the caller last.
                throw;
            }
        } catch (...) {
            // Every exception ends up here, including the rethrown cancel and a failure of
            // BeginNested.
            failure = std::current_exception();
        }
        // Committed also after a failure: what was placed before the failing row stays, in the
        // project and in its file.
        if (begun) {
            try {
                // If the commit throws, the transaction is abandoned; the commit's exception is
                // reported only when no row had already failed.
                db->CommitNested();
            } catch (...) {
                db->AbandonNested(outermost);
                if (!failure)
                    failure = std::current_exception();
            }
        }
        // Cleared whatever the outcome, so no element pointers or shared texts are kept between
        // imports.
        fImported.clear();
        fTemplateRowImporter.ForgetSharedTexts();
        if (log)
            log->UnblockTransmission();
    }
    if (!failure) {
        core.DoFullCalculation();
        if (log)
            log->Transmit();
        return;
    }
    // What was placed before the failing row stays: it gets its depths and numbers and is announced
    // like any other import's items, and then the failure passes on.
    try {
        core.DoFullCalculation();
        if (log)
            log->Transmit();
    } catch (...) {
        // The first failure is the one to report.
    }
    // Rethrows the original exception with its type, so a cancel still reaches the caller as
    // EvCancelled.
    std::rethrow_exception(failure);
}

void TvDataMarkerImporter::performDataImport(int aStartRow, const TvWorkProgress &aProgress)
{
    fLog.append(QStringLiteral("Importing Data Marker: ") + fDataMarker->Name());
    fLog.append(QString());
    int successes = 0;
    int failures = 0;
    const int lastRow = fExcelImporter.ActiveSheetRowCount();
    // The number of rows to import, at least 1. With start 2 and last row 101 there are 100 rows,
    // and progress after row 51 is 0.5.
    const double rows = std::max(1.0, double(lastRow) - aStartRow + 1);
    // Asking at 0 lets the caller cancel before any item is placed.
    if (aProgress && !aProgress(0.0))
        throw EvCancelled();
    for (int row = aStartRow; row <= lastRow; ++row) {
        if (importRow(row)) {
            ++successes;
        } else {
            fLog.append(QStringLiteral("Failed to import row: ") + QString::number(row));
            ++failures;
        }
        if (aProgress && !aProgress(std::min(1.0, (row - aStartRow + 1) / rows)))
            throw EvCancelled();
    }
    // With an empty range the loop never ran, so 1.0 is reported here; otherwise the last loop
    // step has already reported it.
    if (aProgress && lastRow < aStartRow && !aProgress(1.0))
        throw EvCancelled();
    fLog.append(QString());
    fLog.append(QStringLiteral("Successfully imported ") + QString::number(successes) + QStringLiteral(" rows."));
    fLog.append(QStringLiteral("Failed to import ") + QString::number(failures) + QStringLiteral(" rows."));
    if (successes == 0)
        fLog.append(QStringLiteral("No items were imported."));
}

bool TvDataMarkerImporter::importRow(int aExcelRowIdx)
{
    // Cleared for each row, so a failure tells only this row's problems.
    fRowProblems.clear();
    TvImageElement *element = nullptr;
    // Problems are logged one per line before performDataImport adds its own "Failed to import
    // row" line. Subclasses may also log through logError directly.
    if (!doImportRow(aExcelRowIdx, element)) {
        for (const QString &problem : std::as_const(fRowProblems))
            logError(aExcelRowIdx, problem);
        return false;
    }
    // For discrete intervals this is the start point's template row.
    fTemplateRowImporter.ImportRow(element->TemplateRow(), aExcelRowIdx);
    // Placing wrote the bare item; what the row adds is written at once too, so that a crash
    // before the next save loses no value and leaves no structure with a pole it was not given.
    saveImported(*element);
    // Only rows that produced an item are kept, in row order.
    fImported.push_back(element);
    return true;
}

// The default writes the element itself; discrete intervals write the whole interval instead.
void TvDataMarkerImporter::saveImported(TvImageElement &aImageElement) { aImageElement.SaveToDB(fProject.Database()); }

// --- TvPointImporter ---------------------------------------------------------------------------

TvPointImporter::TvPointImporter(const TvExcelImporter &aExcelImporter, TvKRProject &aProject,
                                 TvDataMarker *aDataMarker, QStringList &aLog)
    : TvDataMarkerImporter(aExcelImporter, aProject, aDataMarker, aLog),
      fStdDepthIdx(addColMapping(QStringLiteral("Std Depth"))),
      fStackedDepthIdx(addColMapping(QStringLiteral("Stacked Depth")))
{
}

// One depth column is enough; each row tries Std first and then Stacked.
bool TvPointImporter::CanImport() const { return assigned(fStdDepthIdx) || assigned(fStackedDepthIdx); }

void TvPointImporter::LogHint()
{
    fLog.append(QStringLiteral("Either the Std Depth column or the Stacked depth column mustbe filled in before "
                               "import can proceed."));
}

bool TvPointImporter::doImportRow(int aExcelRowIdx, TvImageElement *&aImageElement)
{
    RvPlace place;
    if (!tryPlaceStdThenStacked(aExcelRowIdx, fStdDepthIdx, fStackedDepthIdx, place))
        return false;
    TvPointItemLog &log = fProject.ItemLogs().PointItemLog();
    // The segment overload is used when the depth fell on a segment, and the image overload when
    // it fell in a gap.
    aImageElement = place.fSegment ? log.PlacePointItem(fDataMarker, place.fSegment, place.fPoint)
                                   : log.PlacePointItem(fDataMarker, place.fImage, place.fPoint);
    // A null placement fails the row with no problem text.
    return aImageElement != nullptr;
}

void TvPointImporter::dropImported(const std::vector<TvImageElement *> &aElements)
{
    std::vector<TvPointItem *> items;
    items.reserve(aElements.size());
    for (TvImageElement *element : aElements)
        items.push_back(static_cast<TvPointItem *>(element));
    fProject.ItemLogs().PointItemLog().DropRolledBack(items);
}

// --- TvContinuousIntervalImporter --------------------------------------------------------------

TvContinuousIntervalImporter::TvContinuousIntervalImporter(const TvExcelImporter &aExcelImporter,
                                                           TvKRProject &aProject, TvDataMarker *aDataMarker,
                                                           QStringList &aLog)
    : TvDataMarkerImporter(aExcelImporter, aProject, aDataMarker, aLog),
      fStdDepthToIdx(addColMapping(QStringLiteral("Std Depth To"))),
      fStackedDepthToIdx(addColMapping(QStringLiteral("Stacked Depth To")))
{
}

bool TvContinuousIntervalImporter::CanImport() const
{
    // Only To depths are read, because each row places one end point of the continuous interval.
    return assigned(fStdDepthToIdx) || assigned(fStackedDepthToIdx);
}

void TvContinuousIntervalImporter::LogHint()
{
    fLog.append(QStringLiteral("Either the Std Depth To column or the Stacked Depth To column mustbe filled in "
                               "before import can proceed."));
}

bool TvContinuousIntervalImporter::doImportRow(int aExcelRowIdx, TvImageElement *&aImageElement)
{
    RvPlace place;
    if (!tryPlaceStdThenStacked(aExcelRowIdx, fStdDepthToIdx, fStackedDepthToIdx, place))
        return false;
    TvContIntervalEndPointLog &log = fProject.ItemLogs().ContIntervalLog();
    // Segment or gap, as for point items.
    aImageElement = place.fSegment ? log.PlaceEndPoint(fDataMarker, place.fSegment, place.fPoint)
                                   : log.PlaceEndPoint(fDataMarker, place.fImage, place.fPoint);
    return aImageElement != nullptr;
}

void TvContinuousIntervalImporter::dropImported(const std::vector<TvImageElement *> &aElements)
{
    std::vector<TvContinuousIntervalEndPoint *> endPoints;
    endPoints.reserve(aElements.size());
    for (TvImageElement *element : aElements)
        endPoints.push_back(static_cast<TvContinuousIntervalEndPoint *>(element));
    fProject.ItemLogs().ContIntervalLog().DropRolledBack(endPoints);
}

// --- TvDiscreteIntervalImporter ----------------------------------------------------------------

TvDiscreteIntervalImporter::TvDiscreteIntervalImporter(const TvExcelImporter &aExcelImporter, TvKRProject &aProject,
                                                       TvDataMarker *aDataMarker, QStringList &aLog)
    : TvDataMarkerImporter(aExcelImporter, aProject, aDataMarker, aLog),
      fStdDepthFromIdx(addColMapping(QStringLiteral("Std Depth From"))),
      fStdDepthToIdx(addColMapping(QStringLiteral("Std Depth To"))),
      fStackedDepthFromIdx(addColMapping(QStringLiteral("Stacked Depth From"))),
      fStackedDepthToIdx(addColMapping(QStringLiteral("Stacked Depth To")))
{
}

bool TvDiscreteIntervalImporter::CanImport() const
{
    // Both ends of one route are needed; a Std From with only a Stacked To is not enough.
    return (assigned(fStdDepthFromIdx) && assigned(fStdDepthToIdx))
        || (assigned(fStackedDepthFromIdx) && assigned(fStackedDepthToIdx));
}

void TvDiscreteIntervalImporter::LogHint()
{
    fLog.append(QStringLiteral("Either pair of Std Depth To/From or Stacked Depth To/From must be filled in before "
                               "import can proceed."));
}

bool TvDiscreteIntervalImporter::tryGetIntervalDepths(int aExcelRowIdx, int aFromIdx, int aToIdx, bool aUseStdDepth,
                                                      RvPlace &aFrom, RvPlace &aTo) const
{
    aFrom = {};
    aTo = {};
    // The To cell is not read when From fails, and each tryPlace records its own off-core problem.
    return tryPlace(aExcelRowIdx, aFromIdx, aUseStdDepth, aFrom) && tryPlace(aExcelRowIdx, aToIdx, aUseStdDepth, aTo);
}

bool TvDiscreteIntervalImporter::doImportRow(int aExcelRowIdx, TvImageElement *&aImageElement)
{
    RvPlace from;
    RvPlace to;
    // Both ends always come from the same route, and the Stacked pair is tried only when the Std
    // pair fails. One end may fall on a segment and the other in a gap.
    if (!tryGetIntervalDepths(aExcelRowIdx, fStdDepthFromIdx, fStdDepthToIdx, true, from, to)
        && !tryGetIntervalDepths(aExcelRowIdx, fStackedDepthFromIdx, fStackedDepthToIdx, false, from, to))
        return false;
    fPlacedInterval = nullptr;
    TvDiscreteInterval *interval = fProject.ItemLogs().DiscreteIntervalLog().PlaceInterval(
        fDataMarker, from.fSegment, from.fImage, from.fPoint, to.fSegment, to.fImage, to.fPoint);
    // Kept for saveImported, which importRow calls for this row after copying the template values
    // into the start point.
    fPlacedInterval = interval;
    if (!interval)
        return false;
    // The interval's values live in its start point's template row.
    aImageElement = &interval->StartPoint();
    return true;
}

void TvDiscreteIntervalImporter::saveImported(TvImageElement &)
{
    // Null when this row's placement failed, in which case importRow does not reach the save.
    if (fPlacedInterval)
        fPlacedInterval->SaveToDB(fProject.Database());
}

void TvDiscreteIntervalImporter::dropImported(const std::vector<TvImageElement *> &aElements)
{
    // Each element is the start point of its interval.
    std::vector<TvDiscreteInterval *> intervals;
    intervals.reserve(aElements.size());
    for (TvImageElement *element : aElements)
        intervals.push_back(&static_cast<TvDiscreteInterval::TvDIPointItem *>(element)->Interval());
    fProject.ItemLogs().DiscreteIntervalLog().DropRolledBack(intervals);
}

// --- TvStructureImporter -----------------------------------------------------------------------

TvStructureImporter::TvStructureImporter(const TvExcelImporter &aExcelImporter, TvKRProject &aProject,
                                         TvDataMarker *aDataMarker, QStringList &aLog)
    : TvDataMarkerImporter(aExcelImporter, aProject, aDataMarker, aLog),
      fStdDepthIdx(addColMapping(QStringLiteral("Std Depth"))),
      fStackedDepthIdx(addColMapping(QStringLiteral("Stacked Depth"))),
      fAlphaQIdx(addColMapping(QStringLiteral("Alpha_Q"))),
      fBetaQIdx(addColMapping(QStringLiteral("Beta_Q"))),
      fAlphaBTIdx(addColMapping(QStringLiteral("Alpha_B/T"))),
      fBetaBTIdx(addColMapping(QStringLiteral("Beta_B/T"))),
      fCoreStickIdx(addColMapping(QStringLiteral("Corestick (T/B)"))),
      fDipIdx(addColMapping(QStringLiteral("Dip"))),
      fDipDirectionIdx(addColMapping(QStringLiteral("Dip direction")))
{
}

bool TvStructureImporter::CanImport() const
{
    // Both the depth and the angle columns are needed. The dip route also needs an active survey,
    // which tryGetInSituPlane checks again for each row.
    const bool depthColAssigned = assigned(fStdDepthIdx) || assigned(fStackedDepthIdx);
    const bool alphabetaQColsAssigned = assigned(fAlphaQIdx) && assigned(fBetaQIdx);
    const bool alphabetaBTColsAssigned = assigned(fAlphaBTIdx) && assigned(fBetaBTIdx) && assigned(fCoreStickIdx);
    const bool dipColsAssigned = assigned(fDipIdx) && assigned(fDipDirectionIdx);
    const bool projectSurveyAssigned = fProject.ActivePathSurvey() != nullptr;
    return depthColAssigned
        && (alphabetaQColsAssigned || alphabetaBTColsAssigned || (dipColsAssigned && projectSurveyAssigned));
}

void TvStructureImporter::LogHint()
{
    fLog << QStringLiteral("Either: ") << QStringLiteral("- Fill in Alpha_Q and Beta_Q to import Quenhollow Angles.")
         << QStringLiteral("- Fill in Alpha_B/T, Beta_B/T and Core Stick to import goniometer angles.")
         << QStringLiteral("  (Core Stick must be coded as T or B).")
         << QStringLiteral("- Fill in Dip and Dip Direction to import dip / dip directions.")
         << QStringLiteral("  If you import structures defined by dip/dip direction then ")
         << QStringLiteral("  * The project must have an active survey selected.")
         << QStringLiteral("  * The dip/dip direction values should be relative to the Log Format reference map grid.");
}

bool TvStructureImporter::tryGetAlphaBeta(int aExcelRowIdx, int aAlphaIdx, int aBetaIdx, double &aAlpha,
                                          double &aBeta, QStringList &aMessages) const
{
    // Alpha is required; a missing beta only defaults, and the row still succeeds.
    if (!readNumber(aExcelRowIdx, aAlphaIdx, aAlpha))
        return false;
    if (!readNumber(aExcelRowIdx, aBetaIdx, aBeta)) {
        aBeta = cDefaultBeta;
        aMessages << QStringLiteral("Could not read Beta, defaulting to 0");
    }
    return true;
}

bool TvStructureImporter::tryGetAlphaBetaBT(int aExcelRowIdx, RvVector &aPole, QStringList &aMessages) const
{
    double alpha = 0.0;
    double beta = 0.0;
    if (!tryGetAlphaBeta(aExcelRowIdx, fAlphaBTIdx, fBetaBTIdx, alpha, beta, aMessages))
        return false;
    QString stick;
    // An unreadable cell becomes a non-code text, so it falls into the default-B branch along with
    // the message.
    if (!readText(aExcelRowIdx, fCoreStickIdx, stick))
        stick = QStringLiteral("Error");
    // Upper-casing accepts lower-case codes: "t" is read as T.
    stick = stick.toUpper();
    if (stick != QLatin1String("T") && stick != QLatin1String("B")) {
        stick = QStringLiteral("B");
        aMessages << QStringLiteral("Could not read core stick, defaulting to B");
    }
    double alphaQH = 0.0;
    double betaQH = 0.0;
    // The B/T angles are turned into Q angles here, so both angle routes end in the same pole
    // conversion.
    if (stick == QLatin1String("T"))
        AlphaBetaTStickToQH(alpha, beta, alphaQH, betaQH);
    else
        AlphaBetaBStickToQH(alpha, beta, alphaQH, betaQH);
    AlphaBetaQHtoAxisPlanePole(alphaQH, betaQH, aPole);
    return true;
}

bool TvStructureImporter::tryGetInSituPlane(int aExcelRowIdx, const RvPlace &aPlace, RvVector &aPole,
                                            QStringList &aMessages) const
{
    double dip = 0.0;
    double dipDirection = 0.0;
    const TvPathSurvey *survey = fProject.ActivePathSurvey();
    RvVector reference;
    // Reading stops at the first failure, with no message. The survey is asked for its reference
    // direction at the route's depth, so a Stacked retry can succeed where Std failed.
    if (!readNumber(aExcelRowIdx, fDipIdx, dip) || !readNumber(aExcelRowIdx, fDipDirectionIdx, dipDirection)
        // The row's depth is the Std or the Stacked one, as its route read it.
        || !survey || !survey->TryRefDirectionAtDepth(aPlace.fDepth, reference))
        return false;
    TvCoreOrientation orientation = TvCoreOrientation::coBottomside;
    if (!aPlace.fSegment) {
        aMessages << QStringLiteral("Unable to determine core orientation - no segment of appropriate depth found. "
                                    "Defaulting to bottom side");
    } else if (aPlace.fSegment->CoreOrientation() == TvCoreOrientation::coUnoriented) {
        aMessages << QStringLiteral("Segment is unoriented - defaulting to bottom side.");
    } else {
        orientation = aPlace.fSegment->CoreOrientation();
    }
    RvVector inSituPole;
    // The dip and azimuth give the pole in situ, which the orientation and the survey's reference
    // turn into a pole relative to the core axis.
    DipAzimuthToInSituPlanePole(dip, dipDirection, inSituPole);
    aPole = InSituPlanePoleToAxisPlanePole(orientation, inSituPole, reference);
    return true;
}

bool TvStructureImporter::tryGetPlanePole(int aExcelRowIdx, const RvPlace &aPlace, RvVector &aPole,
                                          QStringList &aMessages) const
{
    // Each way adds its messages only once it has succeeded, so only that way's defaults are told.
    double alpha = 0.0;
    double beta = 0.0;
    // Ways are tried in order: Q angles, then B/T, then dip. A row that fills several ways uses
    // the first one that reads.
    if (tryGetAlphaBeta(aExcelRowIdx, fAlphaQIdx, fBetaQIdx, alpha, beta, aMessages)) {
        AlphaBetaQHtoAxisPlanePole(alpha, beta, aPole);
        return true;
    }
    return tryGetAlphaBetaBT(aExcelRowIdx, aPole, aMessages) || tryGetInSituPlane(aExcelRowIdx, aPlace, aPole, aMessages);
}

bool TvStructureImporter::doImportRow(int aExcelRowIdx, TvImageElement *&aImageElement)
{
    RvPlace place;
    RvVector pole;
    QStringList messages;
    bool useStdDepth = true;
    // The Std route fails when its depth is off the core or no pole is found at its place. The
    // whole Stacked route is then tried with a fresh place, since the in-situ pole depends on the
    // depth.
    if (!tryPlace(aExcelRowIdx, fStdDepthIdx, true, place)
        || !tryGetPlanePole(aExcelRowIdx, place, pole, messages)) {
        place = {};
        useStdDepth = false;
        if (!tryPlace(aExcelRowIdx, fStackedDepthIdx, false, place)
            || !tryGetPlanePole(aExcelRowIdx, place, pole, messages))
            return false;
    }
    TvStructureLog &log = fProject.ItemLogs().StructureLog();
    TvStructure *structure = nullptr;
    if (place.fSegment) {
        structure = log.PlaceStructure(fDataMarker, place.fSegment, place.fPoint);
        // The offset is measured from the segment's start in the route's depth kind. A depth of
        // 12.35 on a segment starting at 12.00 gives an offset of 0.35.
        const double start = useStdDepth ? place.fSegment->StdDepthInterval().fStartDepthM
                                         : place.fSegment->StackedDepthInterval().fStartDepthM;
        // A plane along the core crosses it at no depth, and on a core without thickness no plane
        // can be drawn: the row fails rather than leave a structure whose angles are not the ones
        // given.
        if (structure && !structure->SetOffsetPole(place.fDepth - start, pole)) {
            // Removing the structure leaves nothing of the row in the project. The row is then
            // logged both by this line and by importRow's failure line.
            log.RemoveStructure(structure);
            logError(aExcelRowIdx, QStringLiteral("The plane cannot be drawn on the segment: it runs along the core, "
                                                  "or the core has no thickness there"));
            return false;
        }
    } else {
        structure = log.PlaceStructure(fDataMarker, place.fImage, place.fPoint);
        // A gap has no segment to measure an offset along, so the pole is set directly.
        if (structure)
            structure->setAxisPlanePole(pole);
    }
    // Default messages are logged against the row even though it succeeded.
    for (const QString &message : messages)
        logError(aExcelRowIdx, message);
    aImageElement = structure;
    return structure != nullptr;
}

void TvStructureImporter::dropImported(const std::vector<TvImageElement *> &aElements)
{
    std::vector<TvStructure *> structures;
    structures.reserve(aElements.size());
    for (TvImageElement *element : aElements)
        structures.push_back(static_cast<TvStructure *>(element));
    fProject.ItemLogs().StructureLog().DropRolledBack(structures);
}
