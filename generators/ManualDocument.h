#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QTextDocument;

// The Help manual is kept as Markdown with its pictures beside it, and laid out as a PDF with the
// program's own text classes when the program is built.

// The manual read from its source, pictures loaded from the source's folder and narrowed to the
// page's width, every chapter (a first-level heading) after the first starting a new page.
// Raises std::runtime_error when the source or one of its pictures cannot be read: a manual with a
// hole where a picture belongs is not shipped.
std::unique_ptr<QTextDocument> vManualDocument(const QString &aMarkdownFile);

// The texts of the document's first-level headings, in order.
QStringList vManualChapters(const QTextDocument &aDocument);

// The pictures the document shows, by the names its source gives them, in order of appearance.
QStringList vManualPictures(const QTextDocument &aDocument);

// Writes the manual as an A4 PDF to aPdfFile, replacing any file there.
void vWriteManualPdf(const QString &aMarkdownFile, const QString &aPdfFile);
