// Writes the seeds of the stream target and the reader's answer for the .xls seeds:
//   fuzz-make-seeds <fuzz folder>
// The workbook and archive seeds are plain files made by other programs and committed as they are.
#include "logformats/vekLogFormatStore.h"
#include "logformats/vekTemplates.h"
#include "project/vekKRProject.h"
#include "spreadsheets/vekWorkbookReader.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace {

void write(const QString &aPath, const QByteArray &aBytes)
{
    QFile file(aPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(aBytes) != aBytes.size())
        qFatal("cannot write %s", qPrintable(aPath));
}

// A log format with a marker of every kind, a template with a column of each automatic kind, and a
// lookup table.
void fillLogFormat(TvLogFormat &aFormat)
{
    aFormat.setName(QStringLiteral("Seed format"));
    TvDataMarker *first = nullptr;
    for (int kind = 0; kind < 8; ++kind) {
        TvDataMarker *marker = aFormat.DataMarkerContainer().AddDataMarker(QStringLiteral("Marker %1").arg(kind),
                                                                           TvDataMarker::TvDataType(kind));
        if (!first)
            first = marker;
    }
    TvTemplate *templ = aFormat.TemplateContainer().AddTemplate(QStringLiteral("Seed template"), first);
    const TvTemplateColumn *behind = nullptr;
    for (int type = 0; type < 4; ++type)
        behind = templ->AddColumn(TvTemplateColumn::TvAutomaticType(type), QStringLiteral("Column %1").arg(type), behind);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2)
        qFatal("usage: fuzz-make-seeds <fuzz folder>");
    const QDir fuzz(QString::fromLocal8Bit(argv[1]));
    const QString stream = fuzz.filePath(QStringLiteral("corpus/stream"));
    QDir().mkpath(stream);

    TvKRProject emptyProject;
    write(stream + QStringLiteral("/project-empty"), QByteArray(1, '\0') + emptyProject.SaveToBytes());
    TvKRProject project;
    fillLogFormat(project.LogFormat());
    write(stream + QStringLiteral("/project-format"), QByteArray(1, '\0') + project.SaveToBytes());

    TvLogFormat format;
    fillLogFormat(format);
    write(stream + QStringLiteral("/logformat"), QByteArray(1, '\1') + format.SaveToBytes());

    TvKestraneModel model;
    fillLogFormat(*model.LogFormatContainer().AddLogFormat(QStringLiteral("Stored")));
    write(stream + QStringLiteral("/older-store"), QByteArray(1, '\2') + model.SaveToBytes());

    // What the reader process answers for each .xls seed: the seeds of this side of the pipe.
    const QDir xls(fuzz.filePath(QStringLiteral("corpus/xls")));
    for (const QString &name : xls.entryList({QStringLiteral("*.xls")}, QDir::Files))
        write(xls.filePath(name + QStringLiteral(".reply")), vXlsReply(xls.filePath(name)));
    return 0;
}
