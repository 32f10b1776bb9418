#include "project/vekKRProjectExport.h"

#include "persistence/vekExceptions.h"
#include "spreadsheets/vekExcelExport.h"
#include "platform/vekFilesMisc.h"
#include "images/vekImageGeometry.h"
#include "project/vekKRProject.h"
#include "persistence/vekNumberFormat.h"
#include "mesh/vekSort.h"
#include "platform/vekUiServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>
#include <utility>

namespace {

TvLogKind logKindOf(TvTemplate::TvDataType aDataType)
{
    switch (aDataType) {
    case TvTemplate::dtPoint:
        return TvLogKind::lkPointItems;
    case TvTemplate::dtStructure:
        return TvLogKind::lkStructures;
    case TvTemplate::dtContinuousInterval:
        return TvLogKind::lkContIntervals;
    case TvTemplate::dtDiscreteInterval:
        return TvLogKind::lkDiscreteIntervals;
    case TvTemplate::dtCoreBlock:
        return TvLogKind::lkCoreBlocks;
    case TvTemplate::dtSegment:
        return TvLogKind::lkSegments;
    case TvTemplate::dtSpacer:
        return TvLogKind::lkSpacers;
    case TvTemplate::dtFree:
    default:
        return TvLogKind::lkFreeItems;
    }
}

QString frameText(const TvFrameDim *aFrame)
{
    if (!aFrame)
        return {};
    const auto mm = [](double aMetres) { return QString::number(aMetres * 1000.0, 'f', 0); };
    return aFrame->Name() +
           QStringLiteral(" [%1 mm, %2 mm, %3 mm]").arg(mm(aFrame->LengthM()), mm(aFrame->WidthM()), mm(aFrame->BlockHeightM()));
}

// One column of the depth log: its title and what it shows of a core block.
struct RvDepthColumn
{
    const char *fTitle;
    double (*fValue)(const TvCoreBlock &aBlock);
};

const RvIntervalFigures &figures(const TvCoreBlock &aBlock) { return aBlock.IntervalStats().Figures(); }

const RvDepthColumn cBlockDepth{"Core Block depth [m]", [](const TvCoreBlock &b) { return b.CoreBlockDepthM(); }};
const RvDepthColumn cAdvance{"Advance [m]", [](const TvCoreBlock &b) { return figures(b).fStdAdvanceM; }};
const RvDepthColumn cTCR{"TCR [m]", [](const TvCoreBlock &b) { return figures(b).fTotalCoreRecoveredM; }};
const RvDepthColumn cSCR{"SCR [m]", [](const TvCoreBlock &b) { return figures(b).fSolidCoreRecoveredM; }};
// Core loss is shown negative, as the Depth Log page shows it.
const RvDepthColumn cStdTCL{"Std TCL/G [m]", [](const TvCoreBlock &b) { return -figures(b).fStdTotalCoreLossM; }};
const RvDepthColumn cStackedTCL{"Stacked TCL/G [m]",
                                [](const TvCoreBlock &b) { return -figures(b).fStackedTotalCoreLossM; }};
const RvDepthColumn cRQD{"RQD [m]", [](const TvCoreBlock &b) { return figures(b).fRockQualityDesignationM; }};
const RvDepthColumn cRQDMech{"RQD_Mech [m]",
                             [](const TvCoreBlock &b) { return figures(b).fRockQualityDesignationM_Mechanical; }};
const RvDepthColumn cStdFrom{"Std Depth From [m]", [](const TvCoreBlock &b) { return figures(b).fStdStartDepthM; }};
const RvDepthColumn cStdTo{"Std Depth To [m]", [](const TvCoreBlock &b) { return figures(b).fStdEndDepthM; }};
const RvDepthColumn cStdLength{"Std Length [m]", [](const TvCoreBlock &b) { return figures(b).fStdAdvanceM; }};
const RvDepthColumn cStackedFrom{"Stacked Depth From [m]",
                                 [](const TvCoreBlock &b) { return figures(b).fStackedStartDepthM; }};
const RvDepthColumn cStackedTo{"Stacked Depth To [m]", [](const TvCoreBlock &b) { return figures(b).fStackedEndDepthM; }};
const RvDepthColumn cStackedLength{"Stacked Length [m]",
                                   [](const TvCoreBlock &b) { return figures(b).fStackedAdvanceM; }};

const std::vector<const RvDepthColumn *> cSpreadsheetDepthColumns{
    &cBlockDepth, &cAdvance, &cTCR,      &cSCR,         &cStdTCL,    &cStackedTCL,   &cRQD,
    &cRQDMech,    &cStdFrom, &cStdTo,    &cStdLength,   &cStackedFrom, &cStackedTo, &cStackedLength};
const std::vector<const RvDepthColumn *> cCSVDepthColumns{
    &cBlockDepth,  &cAdvance,   &cStdFrom,       &cStdTo, &cStdLength, &cStdTCL,  &cStackedFrom,
    &cStackedTo, &cStackedLength, &cStackedTCL, &cTCR,   &cSCR,       &cRQD,     &cRQDMech};

// The rows of a long table lie all over the heap, each with its values in a block of its own and
// every text in another: taken one after another, each row waits for memory three times over. So the
// rows a little ahead of the one being written are fetched in stages: the row, then its values, then
// their texts. A fetch changes nothing and never faults.
void prefetchRowsAhead(const std::vector<TvTemplateRow *> &aRows, size_t aRow)
{
    constexpr size_t cRowAhead = 16;
    constexpr size_t cValuesAhead = 8;
    constexpr size_t cTextsAhead = 4;
    constexpr size_t cLine = 64;
    if (aRow + cRowAhead < aRows.size())
        __builtin_prefetch(&aRows[aRow + cRowAhead]->GUIDDic());
    if (aRow + cValuesAhead < aRows.size()) {
        const TvGUIDDictionary &values = aRows[aRow + cValuesAhead]->GUIDDic();
        if (!values.empty()) {
            const char *first = reinterpret_cast<const char *>(&*values.begin());
            const char *last = first + values.size() * sizeof(TvGUIDDictionary::value_type);
            for (const char *line = first; line < last; line += cLine)
                __builtin_prefetch(line);
        }
    }
    if (aRow + cTextsAhead < aRows.size())
        for (const auto &value : aRows[aRow + cTextsAhead]->GUIDDic())
            __builtin_prefetch(value.second.constData());
}

constexpr int cDepthDecimals = 3;

// A figure the program worked out (a depth, a recovery, a diameter in millimetres) as it is shown
// with aDecimals decimals: a workbook cell then holds 4.21 where the CSV file reads "4.210", not
// 4.209833353543916 behind a format that shows 4.210. Zero loses the sign a rounded small loss keeps.
double roundedAsShown(double aValue, int aDecimals)
{
    if (!std::isfinite(aValue))
        return aValue;
    const double rounded = QString::number(aValue, 'f', aDecimals).toDouble();
    return rounded == 0.0 ? 0.0 : rounded;
}
constexpr int cColumnsToFit = 12;

} // namespace

// --- TvKRProjectExporter -------------------------------------------------------------------------

void TvKRProjectExporter::populateTemplateRows(const TvTemplate &aTemplate)
{
    fTemplateRows = fProject.Log(logKindOf(aTemplate.DataType())).TemplateRowsOf(aTemplate.DataMarker());
}

void TvKRProjectExporter::calculateIfDue()
{
    // The statistics and numbers are written as they stand: they must be those of a calculation
    // made after the last edit.
    if (!fProject.Core().CalculationUpToDate())
        fProject.Core().DoFullCalculation();
}

void TvKRProjectExporter::writeBHIDTitle(TvTableSink &aSink) const
{
    if (fIncludeBHID)
        aSink.Title(fBHIDColTitle);
}

void TvKRProjectExporter::writeBHID(TvTableSink &aSink) const
{
    if (fIncludeBHID)
        aSink.Text(fBHID, true);
}

void TvKRProjectExporter::writeCoverPage(TvTableSink &aSink) const
{
    writeBHIDTitle(aSink);
    for (const char *title : {"Image name", "Image no.", "Frame", "Core channels", "Core diameter [mm]",
                              "Offset [mm]", "Calibration mode", "Undistorted?"})
        aSink.Title(QString::fromLatin1(title));
    aSink.NextLine();
    for (const TvImage *image : fProject.ImageContainer().Images()) {
        writeBHID(aSink);
        aSink.Text(image->Name(), true);
        aSink.Number(image->getNumber(), 0, true);
        aSink.Text(frameText(image->FrameDim()), true);
        aSink.Number(image->CoreTrayDividers()->getChannelCount(), 0, true);
        aSink.Number(roundedAsShown(image->Geometry()->CoreDiamM() * 1000.0, 1), 1, true);
        aSink.Number(roundedAsShown(image->Geometry()->CoreOffsetM() * 1000.0, 0), 0, true);
        aSink.Text(image->Geometry()->CalibrationMode() == TvImage::cmCalculateObserverPosition ? QStringLiteral("Frame")
                                                                                                : QStringLiteral("No frame"),
                   true);
        aSink.Text(image->UndistortedImageExists() ? QStringLiteral("Yes") : QStringLiteral("No"), true);
        aSink.NextLine();
    }
}

void TvKRProjectExporter::writeDepthLog(TvTableSink &aSink, TvDepthLogLayout aLayout) const
{
    const auto &columns = aLayout == TvDepthLogLayout::dlSpreadsheet ? cSpreadsheetDepthColumns : cCSVDepthColumns;
    writeBHIDTitle(aSink);
    for (const RvDepthColumn *column : columns)
        aSink.Title(QString::fromLatin1(column->fTitle));
    aSink.NextLine();

    std::vector<TvCoreBlock *> blocks;
    for (TvCoreBlock *block : fProject.CoreBlockLog().Elements())
        blocks.push_back(block);
    vStableMergeSort(blocks, [](const TvCoreBlock *aA, const TvCoreBlock *aB) { return vCompareCoreIntervals(*aA, *aB) < 0; });
    for (const TvCoreBlock *block : blocks) {
        writeBHID(aSink);
        for (const RvDepthColumn *column : columns)
            aSink.Number(roundedAsShown(column->fValue(*block), cDepthDecimals), cDepthDecimals, true);
        aSink.NextLine();
    }
}

void TvKRProjectExporter::writeTemplateTable(TvTableSink &aSink, const TvTemplate &aTemplate)
{
    std::vector<TvTemplateColumn *> columns;
    for (TvTemplateColumn *column : aTemplate.Columns())
        if (column->Visible())
            columns.push_back(column);
    writeBHIDTitle(aSink);
    for (const TvTemplateColumn *column : columns)
        aSink.Title(column->Name());
    aSink.NextLine();

    populateTemplateRows(aTemplate);
    const bool showsValidity = aSink.ShowsValidity();
    QString computed;
    for (size_t r = 0; r < fTemplateRows.size(); ++r) {
        prefetchRowsAhead(fTemplateRows, r);
        TvTemplateRow *row = fTemplateRows[r];
        writeBHID(aSink);
        for (TvTemplateColumn *column : columns) {
            const bool valid = !showsValidity || row->ValidAtCol(column);
            // A value the row holds is read where it lies; a computed one, or the default a row takes
            // on its first reading, through the row.
            const QString *held = column->IsAutomatic() ? nullptr : row->GUIDDic().find(column->IDGUID());
            if (!held)
                computed = row->ValueAtCol(column);
            const QString &value = held ? *held : computed;
            double number = 0.0;
            if (column->IsNumeric() && vTryStrToFloat(value, number))
                aSink.Number(number, column->DecimalPlaces(), valid);
            else
                aSink.Text(value, valid);
        }
        aSink.NextLine();
    }
}

// --- TvKRProjectExcelExporter --------------------------------------------------------------------

namespace {

class TvWorkbookSink : public TvKRProjectExporter::TvTableSink
{
public:
    explicit TvWorkbookSink(TvExcelExporter &aExporter) : fExporter(aExporter) {}
    void Title(const QString &aTitle) override { fExporter.WriteColTitle(aTitle); }
    void Text(const QString &aText, bool aValid) override { fExporter.WriteText(aText, aValid); }
    void Number(double aNumber, int aDecimalPlaces, bool aValid) override
    {
        fExporter.WriteNumber(aNumber, aDecimalPlaces, aValid);
    }
    void NextLine() override { fExporter.NextLine(); }

private:
    TvExcelExporter &fExporter;
};

class TvCSVSink : public TvKRProjectExporter::TvTableSink
{
public:
    explicit TvCSVSink(TvCSVWriter &aWriter) : fWriter(aWriter) {}
    void Title(const QString &aTitle) override { fWriter.WriteField(aTitle); }
    void Text(const QString &aText, bool) override { fWriter.WriteField(aText); }
    void Number(double aNumber, int aDecimalPlaces, bool) override
    {
        if (std::isfinite(aNumber))
            fWriter.WriteNumber(aNumber, aDecimalPlaces);
        else
            fWriter.WriteField(QString());
    }
    void NextLine() override { fWriter.NewLine(); }
    bool ShowsValidity() const override { return false; }

private:
    TvCSVWriter &fWriter;
};

} // namespace

TvKRProjectExcelExporter::TvKRProjectExcelExporter(TvKRProject &aProject, const QString &aFileName,
                                                   RvExportOptions aExportOptions,
                                                   std::vector<const TvTemplate *> aExportDataTemplates)
    : TvKRProjectExporter(aProject), fFileName(aFileName), fExportOptions(aExportOptions),
      fExportDataTemplates(std::move(aExportDataTemplates))
{
}

TvKRProjectExcelExporter::~TvKRProjectExcelExporter() = default;

void TvKRProjectExcelExporter::ExportProject()
{
    fOpenedByDesktop = false;
    const int sheets = int(fExportOptions.IncludeCoverPage) + int(fExportOptions.IncludeDepthLog) +
                       int(fExportDataTemplates.size());
    struct Release
    {
        std::unique_ptr<TvExcelExporter> &fExporter;
        ~Release() { fExporter.reset(); }
    } release{fExporter};
    fExporter = std::make_unique<TvExcelExporter>(fFileName, sheets);
    TvExcelExporter &x = *fExporter;
    TvWorkbookSink sink(x);
    x.SetActiveSheet(1);
    calculateIfDue();
    if (fExportOptions.IncludeCoverPage) {
        x.SetSheetName(QStringLiteral("Project Details"));
        x.WriteSheetTitle(QStringLiteral("Project: ") + fProject.Name());
        writeCoverPage(sink);
        x.AutoFitColumns(cColumnsToFit);
        x.IncrementActiveSheet();
    }
    if (fExportOptions.IncludeDepthLog) {
        x.SetSheetName(QStringLiteral("Depth Log"));
        writeDepthLog(sink, TvDepthLogLayout::dlSpreadsheet);
        x.AutoFitColumns(cColumnsToFit);
        x.IncrementActiveSheet();
    }
    for (const TvTemplate *tmpl : fExportDataTemplates) {
        x.SetSheetName(tmpl->Name());
        writeTemplateTable(sink, *tmpl);
        x.IncrementActiveSheet();
    }
    x.SetActiveSheet(1);
    x.Save();
    fOpenedByDesktop = x.OpenExportedFileInExcel();
}

// --- TvKRProjectCSVExporter ----------------------------------------------------------------------

TvKRProjectCSVExporter::TvKRProjectCSVExporter(TvKRProject &aProject, const QString &aExportDir, bool aIncludeCoverPage,
                                               bool aIncludeDepthLog, std::vector<const TvTemplate *> aExportTemplates)
    : TvKRProjectExporter(aProject),
      fExportDir(QDir::cleanPath(QString(aExportDir).replace(u'\\', u'/')) + u'/' + aProject.Name() +
                 QStringLiteral(" Export")),
      fIncludeCoverPage(aIncludeCoverPage), fIncludeDepthLog(aIncludeDepthLog),
      fExportTemplates(std::move(aExportTemplates))
{
}

TvKRProjectCSVExporter::~TvKRProjectCSVExporter() = default;

template <typename Write>
void TvKRProjectCSVExporter::writeFile(const QString &aName, Write &&aWrite)
{
    struct Release
    {
        std::unique_ptr<TvCSVWriter> &fWriter;
        ~Release() { fWriter.reset(); }
    } release{fCSVWriter};
    const QString fileName = getUniqueCSVFileName(aName);
    // Named before the writer creates it: a file that cannot be finished is one this export began.
    fBegunFiles.push_back(fileName);
    fCSVWriter = std::make_unique<TvCSVWriter>(fileName);
    TvCSVSink sink(*fCSVWriter);
    aWrite(sink);
    fCSVWriter->Close();
}

void TvKRProjectCSVExporter::ExportProject()
{
    // The folders this export makes, outermost first, so that a failed export takes them away again.
    fOpenedByDesktop = false;
    const QStringList madeFolders = vMissingFolders(fExportDir);
    fBegunFiles.clear();
    try {
        if (!vForceDirectories(fExportDir))
            throw EvFile(QStringLiteral("Cannot create the export folder %1.").arg(fExportDir));
        calculateIfDue();
        if (fIncludeCoverPage)
            writeFile(QStringLiteral("Cover Page"), [this](TvTableSink &aSink) { writeCoverPage(aSink); });
        if (fIncludeDepthLog)
            writeFile(QStringLiteral("Depth Log"),
                      [this](TvTableSink &aSink) { writeDepthLog(aSink, TvDepthLogLayout::dlCSV); });
        for (const TvTemplate *tmpl : fExportTemplates)
            writeFile(tmpl->Name(), [this, tmpl](TvTableSink &aSink) { writeTemplateTable(aSink, *tmpl); });
    } catch (...) {
        // A disk that filled half-way, or a folder that refused a file: the export did not happen, so
        // nothing of it stays behind to pass for one, neither the files it finished nor the one it
        // was writing, nor the folders it made. Every name was free when the export took it, so no
        // file of the user's goes with them; a folder that someone filled meanwhile stays.
        for (const QString &file : std::as_const(fBegunFiles))
            QFile::remove(file);
        for (auto folder = madeFolders.crbegin(); folder != madeFolders.crend(); ++folder)
            QDir().rmdir(*folder);
        fBegunFiles.clear();
        throw;
    }
    fOpenedByDesktop = openExportFolder();
}

QString TvKRProjectCSVExporter::getUniqueCSVFileName(const QString &aName) const
{
    QString name;
    for (const QChar c : aName)
        if (c.unicode() >= 32)
            name += c;
    name = name.mid(name.lastIndexOf(QRegularExpression(QStringLiteral("[/\\\\:]"))) + 1);
    if (name.isEmpty())
        name = QStringLiteral("Unknown");
    // The counter goes before the extension that ".csv" replaces, so that every candidate differs
    // also for names with dots in them.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot < 0 ? name : name.left(dot);
    QString candidate = fExportDir + u'/' + base + QStringLiteral(".csv");
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = fExportDir + u'/' + base + QStringLiteral(" (%1).csv").arg(n);
    return candidate;
}

bool TvKRProjectCSVExporter::openExportFolder() const
{
    return vUi().OpenWithShell(QUrl::fromLocalFile(fExportDir));
}
