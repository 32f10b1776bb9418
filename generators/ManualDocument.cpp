#include "ManualDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <stdexcept>

namespace {

// The text width of an A4 page with 20 mm margins, in the document's own units (1/96 inch): a
// picture is never laid out wider.
constexpr double cTextWidth = (210.0 - 40.0) / 25.4 * 96.0;

std::runtime_error failure(const QString &aText) { return std::runtime_error(aText.toStdString()); }

template <typename Visit>
void forEachImage(const QTextDocument &aDocument, Visit aVisit)
{
    for (QTextBlock block = aDocument.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isImageFormat())
                aVisit(fragment);
        }
}

} // namespace

std::unique_ptr<QTextDocument> vManualDocument(const QString &aMarkdownFile)
{
    QFile source(aMarkdownFile);
    if (!source.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read the manual's source %1").arg(aMarkdownFile));
    auto document = std::make_unique<QTextDocument>();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10.0);
    document->setDefaultFont(font);
    document->setDocumentMargin(0);
    document->setMarkdown(QString::fromUtf8(source.readAll()));

    // Each picture is loaded here rather than left for the layout, which would draw a missing one
    // as an empty box without a word.
    const QDir folder = QFileInfo(aMarkdownFile).absoluteDir();
    QTextCursor cursor(document.get());
    forEachImage(*document, [&](const QTextFragment &aFragment) {
        QTextImageFormat format = aFragment.charFormat().toImageFormat();
        const QImage picture(folder.filePath(format.name()));
        if (picture.isNull())
            throw failure(QStringLiteral("the manual's picture %1 cannot be read").arg(format.name()));
        document->addResource(QTextDocument::ImageResource, QUrl(format.name()), picture);
        const double width = std::min<double>(picture.width(), cTextWidth);
        format.setWidth(width);
        format.setHeight(width * picture.height() / picture.width());
        cursor.setPosition(aFragment.position());
        cursor.setPosition(aFragment.position() + aFragment.length(), QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
    });

    bool first = true;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() != 1)
            continue;
        if (!first) {
            QTextBlockFormat format = block.blockFormat();
            format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            cursor.setPosition(block.position());
            cursor.setBlockFormat(format);
        }
        first = false;
    }
    return document;
}

QStringList vManualChapters(const QTextDocument &aDocument)
{
    QStringList chapters;
    for (QTextBlock block = aDocument.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() == 1)
            chapters << block.text();
    return chapters;
}

QStringList vManualPictures(const QTextDocument &aDocument)
{
    QStringList pictures;
    forEachImage(aDocument, [&](const QTextFragment &aFragment) {
        pictures << aFragment.charFormat().toImageFormat().name();
    });
    return pictures;
}

void vWriteManualPdf(const QString &aMarkdownFile, const QString &aPdfFile)
{
    const std::unique_ptr<QTextDocument> document = vManualDocument(aMarkdownFile);
    const QFileInfo target(aPdfFile);
    if (!QDir().mkpath(target.absolutePath()))
        throw failure(QStringLiteral("cannot make the folder %1").arg(target.absolutePath()));
    const QString partial = aPdfFile + QStringLiteral(".partial");
    {
        QPdfWriter writer(partial);
        writer.setTitle(QStringLiteral("Quenhollow Kestrane Help Manual"));
        writer.setCreator(QStringLiteral("Quenhollow Kestrane"));
        // The layout keeps a margin of 2 cm of its own around every page: the page itself has none.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Millimeter));
        writer.setResolution(300);
        document->print(&writer);
    }
    if (QFileInfo(partial).size() == 0)
        throw failure(QStringLiteral("the manual could not be written to %1").arg(aPdfFile));
    QFile::remove(aPdfFile);
    if (!QFile::rename(partial, aPdfFile))
        throw failure(QStringLiteral("cannot rename the manual to %1").arg(aPdfFile));
}
