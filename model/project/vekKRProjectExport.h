#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TvCSVWriter;
class TvExcelExporter;
class TvKRProject;
class TvTemplate;
class TvTemplateRow;

// Writes a project's logged data as tables: a cover page listing the images, the depth log (one row
// per core block with its interval statistics) and one table per chosen template (one row per
// logged item of the template's data marker, one column per visible template column). Every data
// row may start with a borehole identifier.
class TvKRProjectExporter
{
public:
    explicit TvKRProjectExporter(TvKRProject &aProject) : fProject(aProject) {}
    virtual ~TvKRProjectExporter() = default;
    TvKRProjectExporter(const TvKRProjectExporter &) = delete;
    TvKRProjectExporter &operator=(const TvKRProjectExporter &) = delete;

    virtual void ExportProject() = 0;
    // Whether the desktop opened what the last export wrote; false before any, and when nothing on
    // this computer opens it (the export itself is complete then).
    bool OpenedByDesktop() const { return fOpenedByDesktop; }

    // The template rows of the template's data marker, in the order its kind lists them.
    void populateTemplateRows(const TvTemplate &aTemplate);
    const std::vector<TvTemplateRow *> &TemplateRows() const { return fTemplateRows; }

    bool fIncludeBHID = false;
    QString fBHID;
    QString fBHIDColTitle;

    // Where a table's cells go, one line after another.
    class TvTableSink
    {
    public:
        virtual ~TvTableSink() = default;
        virtual void Title(const QString &aTitle) = 0;
        virtual void Text(const QString &aText, bool aValid) = 0;
        // A number that is not finite is written as an empty cell (an invalid one where the format
        // can show it).
        virtual void Number(double aNumber, int aDecimalPlaces, bool aValid) = 0;
        virtual void NextLine() = 0;
        // Whether the format marks invalid cells; where it does not, their validity is not worked out.
        virtual bool ShowsValidity() const { return true; }
    };
    enum class TvDepthLogLayout { dlSpreadsheet, dlCSV };

protected:
    // Has the core calculate unless the figures of its last calculation still stand.
    void calculateIfDue();
    void writeCoverPage(TvTableSink &aSink) const;
    void writeDepthLog(TvTableSink &aSink, TvDepthLogLayout aLayout) const;
    void writeTemplateTable(TvTableSink &aSink, const TvTemplate &aTemplate);

    TvKRProject &fProject;
    bool fOpenedByDesktop = false;

private:
    void writeBHIDTitle(TvTableSink &aSink) const;
    void writeBHID(TvTableSink &aSink) const;

    std::vector<TvTemplateRow *> fTemplateRows;
};

class TvKRProjectExcelExporter : public TvKRProjectExporter
{
public:
    struct RvExportOptions
    {
        bool IncludeCoverPage = false;
        bool IncludeDepthLog = false;
    };

    TvKRProjectExcelExporter(TvKRProject &aProject, const QString &aFileName, RvExportOptions aExportOptions,
                             std::vector<const TvTemplate *> aExportDataTemplates);
    ~TvKRProjectExcelExporter() override;

    // Has the core calculate where it is due, writes the workbook and opens it with the desktop. The
    // workbook takes its name only when it is whole: a failure leaves no file, or the earlier one.
    void ExportProject() override;

private:
    QString fFileName;
    RvExportOptions fExportOptions;
    std::vector<const TvTemplate *> fExportDataTemplates;
    std::unique_ptr<TvExcelExporter> fExporter;
};

class TvKRProjectCSVExporter : public TvKRProjectExporter
{
public:
    // Writes into aExportDir/<project name> Export.
    TvKRProjectCSVExporter(TvKRProject &aProject, const QString &aExportDir, bool aIncludeCoverPage,
                           bool aIncludeDepthLog, std::vector<const TvTemplate *> aExportTemplates);
    ~TvKRProjectCSVExporter() override;

    const QString &ExportDir() const { return fExportDir; }
    // Has the core calculate where it is due, writes one file per table and opens the folder with
    // the desktop. An export that fails removes every file and folder it made, and raises.
    void ExportProject() override;
    // A file name in the export folder that no file has yet: the name cleaned, with ".csv" in place
    // of its extension, and " (1)", " (2)"... before it while that is taken.
    QString getUniqueCSVFileName(const QString &aName) const;
    // False when nothing on this computer opens folders.
    bool openExportFolder() const;

private:
    template <typename Write>
    void writeFile(const QString &aName, Write &&aWrite);

    QString fExportDir;
    bool fIncludeCoverPage;
    bool fIncludeDepthLog;
    std::vector<const TvTemplate *> fExportTemplates;
    std::unique_ptr<TvCSVWriter> fCSVWriter;
    // The files the running export has created, finished or not.
    QStringList fBegunFiles;
};
