#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QTextDocument;

// The Help manual is kept as Markdown with its pictures beside it, and laid out as a PDF with the
// program's own text classes when the program is built.

// The manual's page: A4 with margins of 20 mm, in the document's own units (1/96 inch, the unit in
// which a picture's pixels are laid out one to one).
inline constexpr double cManualUnitsPerMm = 96.0 / 25.4;
inline constexpr double cManualPageWidth = 210.0 * cManualUnitsPerMm;
inline constexpr double cManualPageHeight = 297.0 * cManualUnitsPerMm;
inline constexpr double cManualMargin = 20.0 * cManualUnitsPerMm;
inline constexpr double cManualTextWidth = cManualPageWidth - 2 * cManualMargin;

// A heading of the laid-out manual, or a line of its contents: the text and its page, from 1.
struct RvManualEntry
{
    QString fText;
    int fLevel = 1;
    int fPage = 0;
    bool operator==(const RvManualEntry &) const = default;
};

// The manual read from its source and laid out on its pages. Each picture is loaded from the
// source's folder and laid out one picture pixel to one unit, never narrowed: a screenshot whose
// texts are the program's own 9-10 pt then reads at that size at 100%. Below each picture its
// caption (the picture's alternative text). A paragraph "{contents}" becomes the contents: every
// chapter (first-level heading) after the title and every section (second-level heading), with
// its page number, each a link to its heading. Chapters run on; a heading that would stand at the
// foot of a page, or a picture parted from its caption, starts the next page instead. A picture
// that does not fit on the rest of a page, leaving a quarter of it or more blank, has the text
// after it in its section (a paragraph or a whole list at a time) brought up before it.
// Raises std::runtime_error when the source or one of its pictures cannot be read, or when a
// picture is wider than the page's text: a manual with a hole where a picture belongs, or with
// a picture shrunk until its texts cannot be read, is not shipped.
std::unique_ptr<QTextDocument> vManualDocument(const QString &aMarkdownFile);

// The texts of the document's first-level headings, in order.
QStringList vManualChapters(const QTextDocument &aDocument);

// The pictures the document shows, by the names its source gives them, in order of appearance.
QStringList vManualPictures(const QTextDocument &aDocument);

// Every picture's laid-out width in document units, in order of appearance.
std::vector<double> vManualPictureWidths(const QTextDocument &aDocument);

// The headings (first and second level, the title left out) with the pages they start on.
std::vector<RvManualEntry> vManualHeadings(const QTextDocument &aDocument);

// The lines of the contents with the page numbers they show.
std::vector<RvManualEntry> vManualContents(const QTextDocument &aDocument);

// The captions under the pictures, in order of appearance.
QStringList vManualCaptions(const QTextDocument &aDocument);

// The number of pages of the laid-out document.
int vManualPageCount(const QTextDocument &aDocument);

// Writes the manual as an A4 PDF to aPdfFile, replacing any file there: the pages as laid out,
// each with its number at its foot.
void vWriteManualPdf(const QString &aMarkdownFile, const QString &aPdfFile);
