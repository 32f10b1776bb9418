/*
 * Builds the paths of a project's photographs, cleans image names, compares files, copies them,
 * and reads JPEG sizes and pixels. TvPendingCopies::Add writes each copy in full into a
 * TvTempFileBeside, checking the target's disk after every chunk, and keeps it. Commit then
 * commits them in the order they were added, so nothing can reach a target before Commit.
 * vCopyFileOver is one Add followed by Commit. Both JPEG readers raise the QImageReader allocation
 * limit, which is shared by the whole process, before they read.
 */
#include "images/vekImageFiles.h"

#include "persistence/vekExceptions.h"
#include "persistence/vekTempFile.h"
#include "persistence/vekWriteProbe.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace {

// A 48 MP photograph decodes to about 200 MB of pixels; the reader's default limit is 128 MB.
constexpr int cJPEGAllocationLimitMB = 1024;

// The reason is a device's errorString; this raises EvFile and never returns.
[[noreturn]] void throwCopyFailure(const QString &aSource, const QString &aTarget, const QString &aReason)
{
    throw EvFile(QStringLiteral("Cannot copy file \"%1\" to \"%2\". %3").arg(aSource, aTarget, aReason));
}

// A copy that the target's disk refused: the cause, and (a full disk above all) what to do.
[[noreturn]] void throwCopyFailure(const QString &aSource, const QString &aTarget, int aErrno)
{
    // The errno goes to vRaiseWriteFailure along with the message; being noreturn, this never
    // comes back to the copy loop.
    vRaiseWriteFailure(QStringLiteral("Cannot copy file \"%1\" to \"%2\".").arg(aSource, aTarget), aErrno);
}

void allowLargeJPEGs()
{
    // The limit is only ever raised: a default of 128 MB becomes 1024, and any larger limit
    // already set stays.
    if (QImageReader::allocationLimit() < cJPEGAllocationLimitMB)
        QImageReader::setAllocationLimit(cJPEGAllocationLimitMB);
}

} // namespace

QString vProjectFile(const QString &aProjectPath, const QString &aFolder, const QString &aName)
{
    return aProjectPath + QLatin1Char('/') + aFolder + QLatin1Char('/') + aName;
}

QString vFileNamePart(const QString &aPath)
{
    // lastIndexOf gives -1 when a separator is absent, so the larger index is the last separator
    // of either kind; "a\b/c.jpg" cuts at '/' and gives "c.jpg", and a path without separators
    // gives mid(0), the whole path.
    const qsizetype cut = std::max(aPath.lastIndexOf(QLatin1Char('/')), aPath.lastIndexOf(QLatin1Char('\\')));
    return aPath.mid(cut + 1);
}

bool vIsValidImageName(const QString &aName)
{
    return !aName.isEmpty() && !aName.contains(QLatin1Char('/')) && !aName.contains(QLatin1Char('\\'))
        && aName != QLatin1String(".") && aName != QLatin1String("..");
}

QString vCleanImageName(const QString &aName)
{
    const QString name = vFileNamePart(aName);
    // For example "Raw/.." is cut to "..", which is refused, so the result is empty.
    return vIsValidImageName(name) ? name : QString();
}

bool vIsSameFile(const QString &aFileA, const QString &aFileB)
{
    const QFileInfo a(aFileA);
    const QFileInfo b(aFileB);
    // canonicalFilePath is empty for a missing file, so without the exists checks two missing
    // files would compare equal.
    return a.exists() && b.exists() && a.canonicalFilePath() == b.canonicalFilePath();
}

bool vHaveSameBytes(const QString &aFileA, const QString &aFileB)
{
    QFile a(aFileA);
    QFile b(aFileB);
    // Comparing sizes first means files of different lengths are never read.
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    constexpr qint64 cChunk = 1 << 20;
    while (!a.atEnd()) {
        const QByteArray chunk = a.read(cChunk);
        // An empty read before atEnd is a read error and counts as different.
        if (chunk.isEmpty() || b.read(cChunk) != chunk)
            return false;
    }
    return b.atEnd();
}

void vCopyFileOver(const QString &aSource, const QString &aTarget)
{
    TvPendingCopies copy;
    copy.Add(aSource, aTarget);
    copy.Commit();
}

TvPendingCopies::TvPendingCopies() = default;
TvPendingCopies::~TvPendingCopies() = default;

void TvPendingCopies::Add(const QString &aSource, const QString &aTarget)
{
    // A copy onto the same file adds nothing to fCopies, so Commit has nothing to rename for it.
    if (vIsSameFile(aSource, aTarget))
        return;
    QFile source(aSource);
    if (!source.open(QIODevice::ReadOnly))
        throwCopyFailure(aSource, aTarget, source.errorString());
    // The temporary file lies beside the target, in the target's folder, which must already exist.
    auto temp = std::make_unique<TvTempFileBeside>(aTarget);
    {
        TvFileWriter target(temp->Path(), aTarget);
        constexpr qint64 cChunk = 1 << 20;
        while (!source.atEnd()) {
            const QByteArray chunk = source.read(cChunk);
            // An empty chunk without an error is not a failure; the loop simply goes on to atEnd.
            if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
                throwCopyFailure(aSource, aTarget, source.errorString());
            try {
                target.Write(chunk);
            } catch (const EvFile &) {
                throwCopyFailure(aSource, aTarget, target.FailureErrno());
            }
            // A nonzero code from the write probe on the target stops the copy after this chunk,
            // with that code.
            if (const int error = vPassWriteProbe(aTarget))
                throwCopyFailure(aSource, aTarget, error);
        }
        try {
            target.Close();
        } catch (const EvFile &) {
            throwCopyFailure(aSource, aTarget, target.FailureErrno());
        }
    }
    // Only a copy that was written and closed without a throw joins fCopies; on a throw, temp is
    // destroyed here instead.
    fCopies.push_back(std::move(temp));
}

void TvPendingCopies::Commit()
{
    for (const auto &copy : fCopies)
        copy->Commit();
    // Clearing the list leaves the destructor nothing to remove from these committed copies.
    fCopies.clear();
}

QSize vJPEGSize(const QString &aFileName) noexcept
{
    try {
        allowLargeJPEGs();
        // A missing file gives an invalid QSize without creating a reader.
        if (!QFileInfo::exists(aFileName))
            return {};
        QImageReader reader(aFileName, "jpeg");
        reader.setAutoTransform(false);
        return reader.size();
    } catch (...) {
        return {};
    }
}

bool vLoadJPEG(const QString &aFileName, QImage &aImage) noexcept
{
    try {
        if (!QFileInfo::exists(aFileName))
            return false;
        allowLargeJPEGs();
        QImageReader reader(aFileName, "jpeg");
        reader.setAutoTransform(false);
        QImage image = reader.read();
        if (image.isNull())
            return false;
        // aImage is changed only when the decode succeeds.
        aImage = std::move(image);
        return true;
    } catch (...) {
        return false;
    }
}
