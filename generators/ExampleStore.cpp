/*
 * Builds a fixed example log format and writes it as a new store file. The format holds core tray
 * frames, core diameters, lookup tables, one marker per kind with a template for each, and a
 * rotated mine grid. Every item gets a name-based GUID from its kind and name, so each run gives
 * the same identities and projects made with the example still find their items.
 * vFillExampleLogFormat fills a format the caller supplies. vWriteExampleStore makes a store under
 * a partial name, adds and fills one format, saves and closes it, and only then moves it to the
 * requested name.
 */
#include "ExampleStore.h"

#include "logformats/vekLogFormatStore.h"
#include "logformats/vekPathSurveys.h"
#include "logformats/vekTemplates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <numbers>
#include <stdexcept>

// The name under which vWriteExampleStore adds the format; it is also part of the format's GUID
// path, so changing it changes the format's identity.
const QString cExampleLogFormatName = QStringLiteral("Example Diamond Drill Core");

namespace {

using Col = TvTemplateColumn;

// The namespace of the example's identity GUIDs: each item's GUID is the name-based GUID of its
// kind and name under it.
const QUuid cExampleNamespace(QStringLiteral("{5B0E8C61-7A52-4E0B-9C1D-2F6A4E8B7D13}"));

// A version 5 (name-based) GUID depends only on the namespace and the path, so "marker/Core" gives
// the same GUID on every run and every machine.
QUuid stableGUID(const QString &aPath) { return QUuid::createUuidV5(cExampleNamespace, aPath); }

// Colours are stored as 0x00BBGGRR.
constexpr TvColor rgb(unsigned aRed, unsigned aGreen, unsigned aBlue) { return aRed | (aGreen << 8) | (aBlue << 16); }

// One lookup row, a short code and its descriptor, both given as UTF-8 literals.
struct Code
{
    const char *fCode;
    const char *fDescriptor;
};

// Adds a table and gives it and each of its values a GUID built from the table name and the
// value's stored code. Two tables may therefore share a code without sharing an identity: "VN"
// appears in both Lithology and Structure type.
TvLookupTable *addTable(TvLogFormat &aFormat, const QString &aName, std::initializer_list<Code> aCodes)
{
    TvLookupTable *table = aFormat.LookupTableContainer().AddTable(aName);
    table->changeIDGUID(stableGUID(QStringLiteral("table/") + aName));
    for (const Code &code : aCodes) {
        TvLookupTable::TvTableValue *value =
            table->AddTableValue(QString::fromUtf8(code.fCode), QString::fromUtf8(code.fDescriptor));
        value->changeIDGUID(stableGUID(QStringLiteral("table/%1/%2").arg(aName, value->Code())));
    }
    return table;
}

// One manual column as a logger fills it in; a list column when aTable is given.
struct Manual
{
    const char *fName;
    TvLookupTable *fTable = nullptr;
    bool fNumeric = false;
    int fDecimals = 0;
    bool fNotNull = false;
};

// A template of one marker: its automatic columns first, in the order given, then the manual ones.
void addTemplate(TvLogFormat &aFormat, TvDataMarker *aMarker, const QString &aName, std::initializer_list<Col::TvAutomaticType> aAutomatic,
                 std::initializer_list<Manual> aManual)
{
    TvTemplate *made = aFormat.TemplateContainer().AddTemplate(aName, aMarker);
    made->changeIDGUID(stableGUID(QStringLiteral("template/") + aName));
    // The template copies its marker's colour at this moment, so a marker must already be coloured
    // when its template is added; addMarker sets the colour before returning.
    made->setColor(aMarker->Color());
    // last holds the column just added and is passed as the place for the next one, so columns
    // follow in the listed order, automatic ones before manual ones.
    TvTemplateColumn *last = nullptr;
    const auto stable = [&](TvTemplateColumn *aColumn) {
        // The GUID uses the column's name as it is now. The grid position columns renamed at the
        // end of vFillExampleLogFormat keep the identity of their plain caption.
        aColumn->changeIDGUID(stableGUID(QStringLiteral("template/%1/%2").arg(aName, aColumn->Name())));
        last = aColumn;
    };
    for (const Col::TvAutomaticType type : aAutomatic) {
        // A marker kind offers only some automatic types. A list below that pairs a type with the
        // wrong marker kind therefore fails at once with logic_error, instead of adding a column
        // the kind does not have.
        if (std::find(made->AutomaticColumnTypes().begin(), made->AutomaticColumnTypes().end(), type)
            == made->AutomaticColumnTypes().end())
            throw std::logic_error("an automatic column that the marker's kind does not have");
        // An automatic column is named by its type's display string.
        stable(made->AddColumn(type, Col::AutoTypeToString(type), last));
    }
    for (const Manual &manual : aManual) {
        // Every flag is set from the Manual entry, so fields left out of a brace list fall back to
        // the Manual defaults: no table, text, 0 decimals, nulls allowed.
        TvTemplateColumn *column = made->AddColumn(Col::atManual, QString::fromUtf8(manual.fName), last);
        if (manual.fTable)
            column->setLookupTable(manual.fTable);
        column->setIsNumeric(manual.fNumeric);
        column->setDecimalPlaces(manual.fDecimals);
        column->setIsNotNull(manual.fNotNull);
        stable(column);
    }
}

// Adds a visible marker with the given colour and a GUID from its name, e.g. "marker/Core".
TvDataMarker *addMarker(TvLogFormat &aFormat, const QString &aName, TvDataMarker::TvDataType aType, TvColor aColor)
{
    TvDataMarker *marker = aFormat.DataMarkerContainer().AddDataMarker(aName, aType);
    marker->changeIDGUID(stableGUID(QStringLiteral("marker/") + aName));
    marker->setColor(aColor);
    marker->setVisible(true);
    return marker;
}

} // namespace

// Fills aFormat in this order: frames, core diameters, lookup tables, markers, templates, then the
// mine grid and the renaming of its position columns. Templates use the markers and tables made
// before them, and the renaming walks every template, so it must come last.
void vFillExampleLogFormat(TvLogFormat &aFormat)
{
    // Core trays as they come from the suppliers: length, inside width across the channels and the
    // height of the tray's walls, in metres. A frame knows only its size: the channels and the core
    // size of a tray are set with each photograph's parameters, so the names promise neither. Each
    // keeps the identity it had under its former name, which named its usual channels and core size,
    // so that projects made with that example still find their frames.
    struct Tray
    {
        // The tray's former name, used only to build the frame's GUID; the shown name comes from
        // the dimensions.
        const char *fIdentity;
        double fLength, fWidth, fHeight;
    };
    for (const Tray &tray : {Tray{"1.0 m tray, 3 channels (PQ)", 1.0, 0.33, 0.10},
                             Tray{"1.0 m tray, 4 channels (HQ)", 1.0, 0.32, 0.08},
                             Tray{"1.0 m tray, 5 channels (NQ)", 1.0, 0.30, 0.06},
                             Tray{"1.5 m tray, 5 channels (HQ)", 1.5, 0.40, 0.08},
                             Tray{"1.5 m tray, 6 channels (NQ)", 1.5, 0.36, 0.06},
                             Tray{"1.5 m tray, 7 channels (BQ)", 1.5, 0.33, 0.05}}) {
        // The name uses only length and width. For example, 1.5 and 0.36 give "1.5 m x 360 mm
        // tray", with qRound turning 0.36 × 1000 into 360. All six trays listed differ in length
        // or width, so no two names clash.
        const QString name = QStringLiteral("%1 m x %2 mm tray")
                                 .arg(QString::number(tray.fLength, 'f', 1), QString::number(qRound(tray.fWidth * 1000.0)));
        // Length, width and height are passed in metres, as listed.
        TvFrameDim *frame = aFormat.FrameDimContainer().AddFrame(name, tray.fLength, tray.fWidth, tray.fHeight);
        // The identity path uses the former name, e.g. "frame/1.5 m tray, 6 channels (NQ)", not
        // the new shown name.
        frame->changeIDGUID(stableGUID(QStringLiteral("frame/") + QString::fromUtf8(tray.fIdentity)));
    }

    // The wireline core sizes; the triple-tube barrels cut a thinner core of the same hole size.
    struct Size
    {
        const char *fName;
        double fDiamMM;
    };
    for (const Size &size : {Size{"BQ", 36.5}, Size{"NQ", 47.6}, Size{"NQ3", 45.0}, Size{"HQ", 63.5}, Size{"HQ3", 61.1},
                             Size{"PQ", 85.0}, Size{"PQ3", 83.0}}) {
        // The diameter is listed in millimetres and stored in metres, so NQ's 47.6 becomes 0.0476.
        TvCoreDiam *diam = aFormat.CoreDiamContainer().AddCoreDiam(QString::fromUtf8(size.fName), size.fDiamMM / 1000.0);
        // The GUID is built from the stored name, e.g. "diameter/NQ3".
        diam->changeIDGUID(stableGUID(QStringLiteral("diameter/") + diam->Name()));
    }

    // The table pointers are kept so the templates below can hang list columns on them.
    TvLookupTable *lithology = addTable(aFormat, QStringLiteral("Lithology"),
                                        {{"OB", "Overburden"},     {"SST", "Sandstone"},   {"SLT", "Siltstone"},
                                         {"MST", "Mudstone"},      {"SH", "Shale"},        {"CGL", "Conglomerate"},
                                         {"LST", "Limestone"},     {"DOL", "Dolomite"},    {"GRN", "Granite"},
                                         {"GRD", "Granodiorite"},  {"DIO", "Diorite"},     {"GAB", "Gabbro"},
                                         {"BAS", "Basalt"},        {"AND", "Andesite"},    {"RHY", "Rhyolite"},
                                         {"TUF", "Tuff"},          {"QZT", "Quartzite"},   {"SCH", "Schist"},
                                         {"GNS", "Gneiss"},        {"AMP", "Amphibolite"}, {"MBL", "Marble"},
                                         {"BX", "Breccia"},        {"FZ", "Fault zone"},   {"VN", "Vein material"}});
    TvLookupTable *weathering = addTable(aFormat, QStringLiteral("Weathering (ISRM)"),
                                         {{"W1", "I Fresh: no visible sign of weathering"},
                                          {"W2", "II Slightly weathered: discolouration on discontinuity surfaces"},
                                          {"W3", "III Moderately weathered: less than half of the rock decomposed"},
                                          {"W4", "IV Highly weathered: more than half of the rock decomposed"},
                                          {"W5", "V Completely weathered: all rock decomposed, fabric intact"},
                                          {"W6", "VI Residual soil: fabric destroyed"}});
    TvLookupTable *strength = addTable(aFormat, QStringLiteral("Strength (ISRM)"),
                                       {{"R0", "Extremely weak: indented by thumbnail (0.25-1 MPa)"},
                                        {"R1", "Very weak: crumbles under firm blows of the hammer point (1-5 MPa)"},
                                        {"R2", "Weak: peeled by a pocket knife with difficulty (5-25 MPa)"},
                                        {"R3", "Medium strong: fractured by a single firm hammer blow (25-50 MPa)"},
                                        {"R4", "Strong: needs more than one hammer blow to fracture (50-100 MPa)"},
                                        {"R5", "Very strong: needs many hammer blows to fracture (100-250 MPa)"},
                                        {"R6", "Extremely strong: only chipped by the hammer (over 250 MPa)"}});
    TvLookupTable *structureType = addTable(aFormat, QStringLiteral("Structure type"),
                                            {{"JN", "Joint"},     {"VN", "Vein"},       {"BD", "Bedding"},
                                             {"FT", "Fault"},     {"CT", "Contact"},    {"FO", "Foliation"},
                                             {"CL", "Cleavage"},  {"SZ", "Shear zone"}, {"MF", "Mechanical fracture"}});
    TvLookupTable *roughness = addTable(aFormat, QStringLiteral("Roughness (ISRM)"),
                                        {{"RS", "I Rough, stepped"},         {"SS", "II Smooth, stepped"},
                                         {"KS", "III Slickensided, stepped"}, {"RU", "IV Rough, undulating"},
                                         {"SU", "V Smooth, undulating"},     {"KU", "VI Slickensided, undulating"},
                                         {"RP", "VII Rough, planar"},        {"SP", "VIII Smooth, planar"},
                                         {"KP", "IX Slickensided, planar"}});
    TvLookupTable *infill = addTable(aFormat, QStringLiteral("Infill"),
                                     {{"CLN", "Clean, no infill"}, {"CA", "Calcite"},     {"QZ", "Quartz"},
                                      {"CY", "Clay"},              {"CH", "Chlorite"},    {"EP", "Epidote"},
                                      {"FE", "Iron oxide"},        {"PY", "Pyrite"},      {"GY", "Gypsum"},
                                      {"SD", "Sand or silt"},      {"GO", "Fault gouge"}});
    // These codes are digits but are stored as text codes like the others.
    TvLookupTable *intensity = addTable(aFormat, QStringLiteral("Alteration intensity"),
                                        {{"0", "None"}, {"1", "Weak"}, {"2", "Moderate"}, {"3", "Strong"}, {"4", "Intense"}});

    // One marker of every kind, named as a logger calls them.
    TvDataMarker *run = addMarker(aFormat, QStringLiteral("Core Block"), TvDataMarker::dmCoreBlock, rgb(220, 30, 30));
    // rgb packs as 0x00BBGGRR, so rgb(0, 170, 255) is 0xFFAA00.
    TvDataMarker *core = addMarker(aFormat, QStringLiteral("Core"), TvDataMarker::dmSegment, rgb(0, 170, 255));
    TvDataMarker *spacer = addMarker(aFormat, QStringLiteral("Spacer"), TvDataMarker::dmSpacer, rgb(255, 140, 0));
    TvDataMarker *structure = addMarker(aFormat, QStringLiteral("Structure"), TvDataMarker::dmStructure, rgb(230, 0, 230));
    TvDataMarker *sample = addMarker(aFormat, QStringLiteral("Sample"), TvDataMarker::dmPoint, rgb(0, 200, 0));
    // Sample and Photo share the point kind; they differ only by name, colour and template.
    TvDataMarker *photo = addMarker(aFormat, QStringLiteral("Photo"), TvDataMarker::dmPoint, rgb(255, 255, 0));
    TvDataMarker *lith = addMarker(aFormat, QStringLiteral("Lithology"), TvDataMarker::dmContinuousInterval, rgb(139, 69, 19));
    TvDataMarker *weath = addMarker(aFormat, QStringLiteral("Weathering"), TvDataMarker::dmContinuousInterval, rgb(200, 160, 60));
    TvDataMarker *alter = addMarker(aFormat, QStringLiteral("Alteration"), TvDataMarker::dmContinuousInterval, rgb(0, 140, 120));
    TvDataMarker *assay = addMarker(aFormat, QStringLiteral("Sample Interval"), TvDataMarker::dmDiscreteInterval, rgb(60, 90, 255));
    TvDataMarker *note = addMarker(aFormat, QStringLiteral("Note"), TvDataMarker::dmFree, rgb(255, 255, 255));

    // Nine automatic columns in this order, then one free-text manual column. {"Driller's remark"}
    // leaves table, numeric and not-null at their defaults.
    addTemplate(aFormat, run, QStringLiteral("Core Blocks"),
                {Col::atCoreBlockDepth, Col::atAdvance, Col::atStdDepthFrom, Col::atStdDepthTo, Col::atTotalCoreRecovered,
                 Col::atSolidCoreRecovered, Col::atRockQualityDesignationM, Col::atStdTotalCoreLoss, Col::atImageName},
                {{"Driller's remark"}});
    addTemplate(aFormat, core, QStringLiteral("Core"),
                {Col::atStdDepthFrom, Col::atStdDepthTo, Col::atLength, Col::atCoreOrientation, Col::atMatrixRubble,
                 Col::atCoreBreak},
                {{"Comment"}});
    addTemplate(aFormat, spacer, QStringLiteral("Spacers"), {Col::atStdDepthFrom, Col::atStdDepthTo, Col::atLength},
                {{"Reason"}});
    // Type must be filled in and picks from structureType. Aperture is numeric with one decimal
    // place. The X and Y grid positions here are the columns renamed after the grid is made.
    addTemplate(aFormat, structure, QStringLiteral("Structures"),
                {Col::atStdDepth, Col::atAlphaQH, Col::atBetaQH, Col::atStdDip, Col::atStdDipDirection,
                 Col::atRefGridXPositionStd, Col::atRefGridYPositionStd, Col::atRefGridZPositionStd},
                {{"Type", structureType, false, 0, true}, {"Roughness", roughness}, {"Infill", infill},
                 {"Aperture (mm)", nullptr, true, 1}, {"Comment"}});
    // Sample ID must be filled in; Comment takes every default.
    addTemplate(aFormat, sample, QStringLiteral("Samples"), {Col::atStdDepth, Col::atImageName},
                {{"Sample ID", nullptr, false, 0, true}, {"Comment"}});
    addTemplate(aFormat, photo, QStringLiteral("Photos"), {Col::atStdDepth}, {{"Photo number"}, {"Comment"}});
    addTemplate(aFormat, lith, QStringLiteral("Lithology"),
                {Col::atStdDepthFrom, Col::atStdDepthTo, Col::atStdLength},
                {{"Lithology", lithology, false, 0, true}, {"Grain size"}, {"Colour"}, {"Comment"}});
    // The Geotechnical template hangs on the Weathering marker, so its name differs from its
    // marker's; both of its list columns must be filled in.
    addTemplate(aFormat, weath, QStringLiteral("Geotechnical"),
                {Col::atStdDepthFrom, Col::atStdDepthTo, Col::atStdLength, Col::atTotalCoreRecovered,
                 Col::atSolidCoreRecovered, Col::atRockQualityDesignationM, Col::atFracCount},
                {{"Weathering", weathering, false, 0, true}, {"Strength", strength, false, 0, true}, {"Comment"}});
    addTemplate(aFormat, alter, QStringLiteral("Alteration"), {Col::atStdDepthFrom, Col::atStdDepthTo, Col::atStdLength},
                {{"Alteration"}, {"Intensity", intensity}, {"Comment"}});
    addTemplate(aFormat, assay, QStringLiteral("Sample Intervals"),
                {Col::atStdDepthFrom, Col::atStdDepthTo, Col::atStdLength, Col::atTotalCoreRecovered},
                {{"Sample ID", nullptr, false, 0, true}, {"Sample type"}, {"Comment"}});
    // Notes has one automatic column, the image name, and a single free-text field.
    addTemplate(aFormat, note, QStringLiteral("Notes"), {Col::atImageName}, {{"Note"}});

    // A mine grid, 2 degrees east of the standard grid's north, in which positions are reported.
    TvMapGridContainer &grids = aFormat.MapGridContainer();
    // The origin is at easting 452000, northing 7061000, elevation 0. The rotation is given in
    // radians: 2 × π / 180 ≈ 0.0349.
    TvMapGrid *mine = grids.AddMapGrid(QStringLiteral("Mine Grid"), RvVector{452000.0, 7061000.0, 0.0},
                                       2.0 * std::numbers::pi / 180.0);
    // The GUID path "grid/Mine Grid" is built from the name the grid was just given.
    mine->changeIDGUID(stableGUID(QStringLiteral("grid/") + mine->Name()));
    // Making this the reference grid is what the position columns below refer to by name.
    grids.setReferenceGrid(mine);
    // An easting or northing reported there differs from one typed in the standard grid: the columns
    // that hold them name the grid, in the Data Input and Logs grids and as the headers of the
    // exported tables. Their identities stay those of the plain captions.
    for (TvTemplate *made : aFormat.TemplateContainer().Templates())
        for (TvTemplateColumn *column : made->Columns())
            switch (column->AutomaticType()) {
            // Only X and Y positions get the suffix; the Z position column in Structures keeps its
            // caption. A caption C becomes "C (Mine Grid)".
            case Col::atRefGridXPositionStd:
            case Col::atRefGridYPositionStd:
            case Col::atRefGridXPositionStacked:
            case Col::atRefGridYPositionStacked:
                column->setName(QStringLiteral("%1 (%2)").arg(column->Name(), mine->Name()));
                break;
            default:
                break;
            }
}

// Saves under a sibling partial name and moves it to aFileName only after SaveProject and
// CloseProject have finished. Failures throw std::runtime_error with the folder or file name.
void vWriteExampleStore(const QString &aFileName)
{
    const QFileInfo target(aFileName);
    // Makes the parent folder and any missing folders above it; nothing is written if that fails.
    if (!QDir().mkpath(target.absolutePath()))
        throw std::runtime_error("cannot make the folder " + target.absolutePath().toStdString());
    // completeBaseName drops only the last suffix. For "/out/a.b.x" the partial is
    // "/out/a.b-partial" followed by the extension TvLFProject reports.
    const QString partial = target.absoluteDir().filePath(target.completeBaseName() + QStringLiteral("-partial")
                                                          + TvLFProject().GetFileExtension());
    {
        TvLFProjectContainer store;
        store.MakeNewProject(partial);
        TvLogFormat *format = store.Project()->LogFormatContainer().AddLogFormat(cExampleLogFormatName);
        format->setIDGUID(stableGUID(QStringLiteral("logformat/") + cExampleLogFormatName));
        vFillExampleLogFormat(*format);
        store.SaveProject();
        store.CloseProject();
    }
    // QFile::rename does not replace an existing file, so the target is removed first. A failed
    // remove is not checked and shows up as a failed rename.
    QFile::remove(aFileName);
    if (!QFile::rename(partial, aFileName))
        throw std::runtime_error("cannot rename the store to " + aFileName.toStdString());
}
