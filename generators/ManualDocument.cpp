#include "ManualDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QUrl>

#include <cmath>
#include <stdexcept>

namespace {

// What a block of the laid-out manual is, kept in the block's format.
constexpr int cBlockRole = QTextFormat::UserProperty + 1;
enum TvBlockRole { brContentsLine = 1, brCaption = 2 };
// A contents line's heading level and the index of its heading.
constexpr int cContentsLevel = QTextFormat::UserProperty + 2;

const QString cContentsMarker = QStringLiteral("{contents}");
constexpr double cBodyPoints = 10.0;
// A heading with less than this room below it on its page starts the next page: a heading alone at
// a page's foot is read as belonging to the page before.
constexpr double cHeadingRoom = 110.0;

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

bool holdsImage(const QTextBlock &aBlock)
{
    for (auto it = aBlock.begin(); !it.atEnd(); ++it)
        if (it.fragment().isValid() && it.fragment().charFormat().isImageFormat())
            return true;
    return false;
}

// A heading that goes into the contents: every first-level heading but the title, every second.
bool listedHeading(const QTextBlock &aBlock, bool aIsTitle)
{
    const int level = aBlock.blockFormat().headingLevel();
    return (level == 1 && !aIsTitle) || level == 2;
}

QString anchorOf(int aIndex) { return QStringLiteral("heading-%1").arg(aIndex); }

// Where a block's first line lies on the page, in document units from the page's top, and the page.
std::pair<int, double> placeOf(const QTextDocument &aDocument, const QTextBlock &aBlock)
{
    const QRectF rect = aDocument.documentLayout()->blockBoundingRect(aBlock);
    double top = rect.top();
    if (const QTextLayout *layout = aBlock.layout(); layout && layout->lineCount() > 0)
        top = layout->position().y() + layout->lineAt(0).y();
    const double height = aDocument.pageSize().height();
    const int page = int(std::floor(top / height));
    return {page + 1, top - page * height};
}

// The whole document laid out afresh. The layout follows an edit only from the edited block on, and
// lazily: after a page break put in or a number changed, a block further down can keep the place
// it had before, and the pages drawn would not be the pages counted.
void relayout(QTextDocument &aDocument)
{
    aDocument.markContentsDirty(0, aDocument.characterCount());
    aDocument.documentLayout()->documentSize();
}

std::vector<QTextBlock> listedHeadingBlocks(const QTextDocument &aDocument)
{
    std::vector<QTextBlock> blocks;
    bool title = true;
    for (QTextBlock block = aDocument.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 0)
            continue;
        if (listedHeading(block, title))
            blocks.push_back(block);
        if (block.blockFormat().headingLevel() == 1)
            title = false;
    }
    return blocks;
}

void setBreakBefore(QTextDocument &aDocument, const QTextBlock &aBlock)
{
    QTextCursor cursor(&aDocument);
    cursor.setPosition(aBlock.position());
    QTextBlockFormat format = aBlock.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(format);
}

// Loads each picture, lays it out one pixel to one unit, and puts its caption in a block under it.
void placePictures(QTextDocument &aDocument, const QDir &aFolder)
{
    struct Picture
    {
        int fPosition;
        int fLength;
        QTextImageFormat fFormat;
        QString fCaption;
    };
    std::vector<Picture> pictures;
    forEachImage(aDocument, [&](const QTextFragment &aFragment) {
        const QTextImageFormat format = aFragment.charFormat().toImageFormat();
        pictures.push_back({aFragment.position(), aFragment.length(), format,
                            format.property(QTextFormat::ImageAltText).toString()});
    });
    QTextCursor cursor(&aDocument);
    // From the last, so that a caption put in does not move the pictures still to come.
    for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
        QTextImageFormat format = it->fFormat;
        // Each picture is loaded here rather than left for the layout, which would draw a missing one
        // as an empty box without a word.
        const QImage picture(aFolder.filePath(format.name()));
        if (picture.isNull())
            throw failure(QStringLiteral("the manual's picture %1 cannot be read").arg(format.name()));
        if (picture.width() > cManualTextWidth)
            throw failure(QStringLiteral("the manual's picture %1 is %2 pixels wide, wider than the page's text (%3): "
                                         "crop it, for shrunk its texts could not be read")
                              .arg(format.name())
                              .arg(picture.width())
                              .arg(int(cManualTextWidth)));
        aDocument.addResource(QTextDocument::ImageResource, QUrl(format.name()), picture);
        format.setWidth(picture.width());
        format.setHeight(picture.height());
        cursor.setPosition(it->fPosition);
        cursor.setPosition(it->fPosition + it->fLength, QTextCursor::KeepAnchor);
        cursor.setCharFormat(format);
        if (it->fCaption.isEmpty())
            continue;
        cursor.setPosition(it->fPosition);
        cursor.movePosition(QTextCursor::EndOfBlock);
        QTextBlockFormat captionBlock;
        captionBlock.setProperty(cBlockRole, int(brCaption));
        captionBlock.setTopMargin(2);
        captionBlock.setBottomMargin(10);
        QTextCharFormat captionText;
        captionText.setFontItalic(true);
        captionText.setFontPointSize(cBodyPoints - 1);
        cursor.insertBlock(captionBlock, captionText);
        cursor.insertText(it->fCaption);
    }
}

// Puts the contents where the source says "{contents}": a line for each listed heading, its text a
// link to the heading, its page number at the right margin (0 until the pages are known).
void insertContents(QTextDocument &aDocument)
{
    QTextBlock marker;
    for (QTextBlock block = aDocument.begin(); block.isValid(); block = block.next())
        if (block.text().trimmed() == cContentsMarker)
            marker = block;
    // The headings get their anchors whether or not there are contents to lead to them.
    const std::vector<QTextBlock> headings = listedHeadingBlocks(aDocument);
    QTextCursor cursor(&aDocument);
    for (size_t i = 0; i < headings.size(); ++i) {
        cursor.setPosition(headings[i].position());
        cursor.setPosition(headings[i].position() + headings[i].length() - 1, QTextCursor::KeepAnchor);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorNames({anchorOf(int(i))});
        cursor.mergeCharFormat(anchor);
    }
    if (!marker.isValid())
        return;

    cursor.setPosition(marker.position());
    cursor.setPosition(marker.position() + marker.length() - 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QTextBlockFormat title = marker.blockFormat();
    title.setTopMargin(6);
    title.setBottomMargin(4);
    cursor.setBlockFormat(title);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setFontPointSize(cBodyPoints + 2);
    cursor.insertText(QStringLiteral("Contents"), bold);
    for (size_t i = 0; i < headings.size(); ++i) {
        const int level = headings[i].blockFormat().headingLevel();
        QTextBlockFormat line;
        line.setProperty(cBlockRole, int(brContentsLine));
        line.setProperty(cContentsLevel, level);
        line.setLeftMargin(level == 1 ? 0 : 18);
        line.setTopMargin(level == 1 ? 3 : 0);
        line.setTabPositions({QTextOption::Tab(cManualTextWidth - line.leftMargin() - 4, QTextOption::RightTab)});
        QTextCharFormat text;
        text.setFontPointSize(cBodyPoints);
        text.setFontWeight(level == 1 ? QFont::DemiBold : QFont::Normal);
        text.setAnchor(true);
        text.setAnchorHref(QLatin1Char('#') + anchorOf(int(i)));
        cursor.insertBlock(line, QTextCharFormat());
        cursor.insertText(headings[i].text(), text);
        QTextCharFormat number;
        number.setFontPointSize(cBodyPoints);
        cursor.insertText(QStringLiteral("\t0"), number);
    }
    // The paragraph after the contents keeps its own distance from them.
    cursor.movePosition(QTextCursor::NextBlock);
    QTextBlockFormat after = cursor.blockFormat();
    after.setTopMargin(std::max(after.topMargin(), 12.0));
    cursor.setBlockFormat(after);
}

std::vector<QTextBlock> contentsLines(const QTextDocument &aDocument)
{
    std::vector<QTextBlock> lines;
    for (QTextBlock block = aDocument.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().intProperty(cBlockRole) == brContentsLine)
            lines.push_back(block);
    return lines;
}

// Writes the pages the headings start on into the contents; returns whether any number changed.
bool numberContents(QTextDocument &aDocument)
{
    const std::vector<RvManualEntry> headings = vManualHeadings(aDocument);
    const std::vector<QTextBlock> lines = contentsLines(aDocument);
    bool changed = false;
    QTextCursor cursor(&aDocument);
    for (size_t i = 0; i < lines.size() && i < headings.size(); ++i) {
        const QString text = lines[i].text();
        const int tab = int(text.lastIndexOf(u'\t'));
        const QString shown = text.mid(tab + 1);
        const QString page = QString::number(headings[i].fPage);
        if (shown == page)
            continue;
        cursor.setPosition(lines[i].position() + tab + 1);
        cursor.setPosition(lines[i].position() + int(text.size()), QTextCursor::KeepAnchor);
        cursor.insertText(page);
        changed = true;
    }
    return changed;
}

// Sends to the next page a listed heading with too little room below it, and a picture whose
// caption fell onto the next page. Returns whether it moved anything.
bool keepTogether(QTextDocument &aDocument)
{
    const double bottom = aDocument.pageSize().height() - cManualMargin;
    for (const QTextBlock &heading : listedHeadingBlocks(aDocument)) {
        if (heading.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
            continue;
        const auto [page, top] = placeOf(aDocument, heading);
        if (top + cHeadingRoom > bottom) {
            setBreakBefore(aDocument, heading);
            return true;
        }
    }
    for (QTextBlock block = aDocument.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().intProperty(cBlockRole) != brCaption)
            continue;
        const QTextBlock picture = block.previous();
        if (!picture.isValid() || (picture.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
            continue;
        if (placeOf(aDocument, block).first != placeOf(aDocument, picture).first) {
            setBreakBefore(aDocument, picture);
            return true;
        }
    }
    return false;
}

// The foot of a block's last line, in document units from the document's top.
double bottomOf(const QTextDocument &aDocument, const QTextBlock &aBlock)
{
    if (const QTextLayout *layout = aBlock.layout(); layout && layout->lineCount() > 0) {
        const QTextLine last = layout->lineAt(layout->lineCount() - 1);
        return layout->position().y() + last.y() + last.height();
    }
    return aDocument.documentLayout()->blockBoundingRect(aBlock).bottom();
}

bool isBodyText(const QTextBlock &aBlock)
{
    return aBlock.isValid() && aBlock.blockFormat().headingLevel() == 0 && !holdsImage(aBlock)
        && aBlock.blockFormat().intProperty(cBlockRole) == 0;
}

// Puts a picture and its caption after aThrough, and takes them from where they were.
void movePictureAfter(QTextDocument &aDocument, const QTextBlock &aPicture, const QTextBlock &aLast,
                      const QTextBlock &aThrough)
{
    QTextImageFormat image;
    for (auto it = aPicture.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat())
            image = it.fragment().charFormat().toImageFormat();
    const bool captioned = aLast != aPicture;
    const QTextBlockFormat captionBlock = aLast.blockFormat();
    const QTextCharFormat captionText = aLast.begin().atEnd() ? QTextCharFormat() : aLast.begin().fragment().charFormat();
    const QString caption = aLast.text();
    QTextBlockFormat pictureBlock = aPicture.blockFormat();
    pictureBlock.clearProperty(QTextFormat::ObjectIndex);
    const int from = aPicture.previous().position() + aPicture.previous().length() - 1;
    const int to = aLast.position() + aLast.length() - 1;

    QTextCursor cursor(&aDocument);
    cursor.beginEditBlock();
    cursor.setPosition(aThrough.position() + aThrough.length() - 1);
    cursor.insertBlock(pictureBlock, QTextCharFormat());
    cursor.insertImage(image);
    if (captioned) {
        cursor.insertBlock(captionBlock, captionText);
        cursor.insertText(caption);
    }
    // The block before the picture keeps its format; the picture's block and its caption go.
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
}

// A picture too tall for the room left on a page goes to the next one, and when that leaves a
// large part of the page blank, the text that follows it in the same chapter (a paragraph, or a
// whole list) comes up before it to fill the page, as a printer floats a figure. A heading or
// another picture is never passed: a picture stays in its section and in order with the others.
// Returns whether it moved a picture.
bool floatPictures(QTextDocument &aDocument)
{
    const double height = aDocument.pageSize().height();
    const double blankAllowed = (height - 2 * cManualMargin) / 4;
    for (QTextBlock picture = aDocument.begin(); picture.isValid(); picture = picture.next()) {
        if (!holdsImage(picture) || (picture.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore))
            continue;
        const QTextBlock before = picture.previous();
        if (!before.isValid())
            continue;
        const QTextBlock last =
            picture.next().blockFormat().intProperty(cBlockRole) == brCaption ? picture.next() : picture;
        const double beforeBottom = bottomOf(aDocument, before);
        const int beforePage = int(std::floor(beforeBottom / height)) + 1;
        if (placeOf(aDocument, last).first <= beforePage)
            continue;
        if (beforePage * height - cManualMargin - beforeBottom < blankAllowed)
            continue;
        QTextBlock through = last.next();
        if (!isBodyText(through))
            continue;
        if (through.textList())
            while (isBodyText(through.next()) && through.next().textList())
                through = through.next();
        movePictureAfter(aDocument, picture, last, through);
        return true;
    }
    return false;
}

// The contents' links as jumps within the file. The PDF writer writes every link as a web address,
// "#heading-3" included, which a viewer hands to the desktop's browser; each becomes a destination
// on the heading's page at the heading's height instead. The replacement is padded to the length
// of what it replaces, so that the offsets of the file's cross-reference table still hold.
QByteArray linkHeadings(QByteArray aPdf, const std::vector<std::pair<int, double>> &aHeadingPlaces)
{
    // The page objects in page order, from the page tree's list of kids.
    QList<QByteArray> pages;
    const qsizetype kids = aPdf.indexOf("/Kids");
    const qsizetype open = kids < 0 ? -1 : aPdf.indexOf('[', kids);
    const qsizetype close = open < 0 ? -1 : aPdf.indexOf(']', open);
    if (close < 0)
        throw failure(QStringLiteral("the manual's PDF has no list of pages"));
    for (const QByteArray &ref : aPdf.mid(open + 1, close - open - 1).simplified().split('R'))
        if (!ref.trimmed().isEmpty())
            pages << ref.trimmed() + " R";
    const QByteArray head = "/A <<\n/Type /Action\n/S /URI\n/URI (#heading-";
    for (qsizetype at = aPdf.indexOf(head); at >= 0; at = aPdf.indexOf(head, at + 1)) {
        const qsizetype number = at + head.size();
        const qsizetype end = aPdf.indexOf(">>", number);
        bool ok = false;
        const int index = aPdf.mid(number, aPdf.indexOf(')', number) - number).toInt(&ok);
        if (!ok || end < 0 || index < 0 || size_t(index) >= aHeadingPlaces.size())
            throw failure(QStringLiteral("the manual's PDF has a link to no heading"));
        const auto [page, top] = aHeadingPlaces[size_t(index)];
        if (page < 1 || page > pages.size())
            throw failure(QStringLiteral("the manual's PDF has fewer pages than its contents name"));
        // PDF points from the page's foot; the heading's top a little above its first line.
        const double y = (cManualPageHeight - top) * 72.0 / 96.0 + 4.0;
        QByteArray destination = "/Dest [" + pages[page - 1] + " /XYZ 0 " + QByteArray::number(y, 'f', 1) + " 0]";
        const qsizetype length = end + 2 - at;
        if (destination.size() > length)
            throw failure(QStringLiteral("a link of the manual's PDF has no room for its destination"));
        destination += QByteArray(length - destination.size(), ' ');
        aPdf.replace(at, length, destination);
    }
    return aPdf;
}

} // namespace

std::unique_ptr<QTextDocument> vManualDocument(const QString &aMarkdownFile)
{
    QFile source(aMarkdownFile);
    if (!source.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read the manual's source %1").arg(aMarkdownFile));
    auto document = std::make_unique<QTextDocument>();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(cBodyPoints);
    document->setDefaultFont(font);
    document->setMarkdown(QString::fromUtf8(source.readAll()));
    // Paginated here rather than by the printer, so that the pages, and with them the contents'
    // numbers, are known before anything is written. The root frame's margins repeat on every page.
    document->setPageSize(QSizeF(cManualPageWidth, cManualPageHeight));
    document->setDocumentMargin(cManualMargin);

    placePictures(*document, QFileInfo(aMarkdownFile).absoluteDir());
    insertContents(*document);
    // Each pass moves one heading or picture at most, and a number that grows a digit can move a
    // line: lay out again until nothing moves. A manual of a few dozen pages settles in a few passes.
    for (int pass = 0; pass < 200; ++pass) {
        relayout(*document);
        bool moved = floatPictures(*document);
        if (moved)
            relayout(*document);
        moved = keepTogether(*document) || moved;
        relayout(*document);
        const bool renumbered = numberContents(*document);
        if (!moved && !renumbered)
            break;
    }
    relayout(*document);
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

std::vector<double> vManualPictureWidths(const QTextDocument &aDocument)
{
    std::vector<double> widths;
    forEachImage(aDocument, [&](const QTextFragment &aFragment) {
        widths.push_back(aFragment.charFormat().toImageFormat().width());
    });
    return widths;
}

std::vector<RvManualEntry> vManualHeadings(const QTextDocument &aDocument)
{
    std::vector<RvManualEntry> entries;
    for (const QTextBlock &block : listedHeadingBlocks(aDocument))
        entries.push_back({block.text(), block.blockFormat().headingLevel(), placeOf(aDocument, block).first});
    return entries;
}

std::vector<RvManualEntry> vManualContents(const QTextDocument &aDocument)
{
    std::vector<RvManualEntry> entries;
    for (const QTextBlock &line : contentsLines(aDocument)) {
        const QString text = line.text();
        const int tab = int(text.lastIndexOf(u'\t'));
        entries.push_back({text.left(tab), line.blockFormat().intProperty(cContentsLevel), text.mid(tab + 1).toInt()});
    }
    return entries;
}

QStringList vManualCaptions(const QTextDocument &aDocument)
{
    QStringList captions;
    for (QTextBlock block = aDocument.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().intProperty(cBlockRole) == brCaption && holdsImage(block.previous()))
            captions << block.text();
    return captions;
}

int vManualPageCount(const QTextDocument &aDocument) { return aDocument.pageCount(); }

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
        // The document keeps its margins on every page: the PDF's page itself has none.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Millimeter));
        writer.setResolution(300);
        QPainter painter(&writer);
        // Left to itself the PDF writer stores a picture without transparency as JPEG, whose blur
        // and fringes spoil the program's small texts in the screenshots: keep every pixel.
        painter.setRenderHint(QPainter::LosslessImageRendering);
        // Document units to the writer's dots, as the document's own printing scales a paginated
        // document; the pictures keep their pixels, drawn at 1/96 inch each.
        const double scale = double(writer.width()) / cManualPageWidth;
        QFont numberFont = document->defaultFont();
        numberFont.setPixelSize(qRound(cBodyPoints * 96.0 / 72.0));
        const int pages = document->pageCount();
        for (int page = 0; page < pages; ++page) {
            if (page > 0)
                writer.newPage();
            painter.save();
            painter.scale(scale, scale);
            painter.translate(0, -page * cManualPageHeight);
            const QRectF view(0, page * cManualPageHeight, cManualPageWidth, cManualPageHeight);
            painter.setClipRect(view);
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = view;
            context.palette.setColor(QPalette::Text, Qt::black);
            document->documentLayout()->draw(&painter, context);
            painter.setClipping(false);
            painter.setFont(numberFont);
            painter.drawText(QRectF(0, view.bottom() - cManualMargin * 0.75, cManualPageWidth, cManualMargin * 0.5),
                             Qt::AlignCenter, QString::number(page + 1));
            painter.restore();
        }
    }
    if (QFileInfo(partial).size() == 0)
        throw failure(QStringLiteral("the manual could not be written to %1").arg(aPdfFile));
    {
        std::vector<std::pair<int, double>> places;
        for (const QTextBlock &heading : listedHeadingBlocks(*document))
            places.push_back(placeOf(*document, heading));
        QFile file(partial);
        if (!file.open(QIODevice::ReadWrite))
            throw failure(QStringLiteral("cannot read back %1").arg(partial));
        const QByteArray linked = linkHeadings(file.readAll(), places);
        if (!file.seek(0) || file.write(linked) != linked.size())
            throw failure(QStringLiteral("the manual could not be written to %1").arg(aPdfFile));
    }
    QFile::remove(aPdfFile);
    if (!QFile::rename(partial, aPdfFile))
        throw failure(QStringLiteral("cannot rename the manual to %1").arg(aPdfFile));
}
