#pragma once

#include "TestSupport.h"
#include "persistence/vekExceptions.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

// Builds zip files for tests with libzip: each entry a name and its bytes, written as given (names
// are not checked, so hostile archives can be made too). An entry flagged as a link is stored with
// the Unix symlink mode, its bytes being the link's target.
struct ZipEntry
{
    QString fName;
    QByteArray fData;
    bool fIsSymlink = false;
};
void writeZip(const QString &aFileName, const std::vector<ZipEntry> &aEntries);

// Every file below a folder, relative and sorted: what a backup would pack or a restore wrote.
QStringList filesBelow(const QString &aFolder);

// The names of an archive's entries, sorted.
QStringList zipEntryNames(const QString &aFileName);

// Overwrites the declared uncompressed size of every entry (local and central headers) of a zip
// written with stored entries, as a hostile archive would.
void patchDeclaredSizes(const QString &aFileName, quint32 aSize);

// Runs aProc, which must raise EvFile with a message naming aReason.
template <typename F>
void expectFileError(F &&aProc, const char *aReason)
{
    try {
        aProc();
        ADD_FAILURE() << "no EvFile raised";
    } catch (const EvFile &e) {
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(aReason))) << e.Message().toStdString();
    }
}
