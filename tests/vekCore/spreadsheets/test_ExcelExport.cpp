/*
 * Tests the spreadsheet export and import classes and the CSV writer. Each test builds a workbook
 * or CSV file in a scratch folder and writes it through TvExcelExporter or TvCSVWriter. It then
 * checks the result by reading it back through TvExcelImporter, through an openpyxl script, or as
 * raw bytes. The exporter keeps a write position (active sheet, row, column) that WriteText,
 * WriteNumber, NextLine and IncrementActiveSheet move, and Save turns everything written into one
 * file. Disk failures are made on purpose, by a seccomp filter or by a small mount seen by one
 * thread, so that Save meets them where a real disk would. The importer tests feed hand-written
 * zip parts and broken files, and check the preview TvXlsFileDisplay puts on a table view, tab bar
 * and label.
 */
#include "OwnMounts.h"
#include "TestSupport.h"
#include "ZipFixtures.h"

#include "SheetFixtures.h"
#include "persistence/vekExceptions.h"
#include "spreadsheets/vekExcelExport.h"
#include "persistence/vekNumberFormat.h"
#include "platform/vekUiServices.h"

#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTabBar>
#include <QTableView>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------------------------------------------------
// Exporter

TEST(ExcelExporterTest, SheetNamesAreMadeAcceptable)
{
    // One naming case. The other names are given to sheets 2 and 3 first, so the name asked for
    // sheet 1 must make way for them.
    struct Case
    {
        const char *fOtherName; // the name another sheet already has, or null
        // The name sheet 3 already has, or null; it lets a first suffix collide again.
        const char *fSecondOtherName;
        // The name passed to SetSheetName, and the name SheetName is expected to report
        // afterwards.
        QString fAsked;
        QString fGiven;
    };
    // Forty characters, nine past the 31 a sheet name may hold, so the first 31 are kept.
    const QString forty = QStringLiteral("0123456789012345678901234567890123456789");
    // An emoji is two code units; a cut between them would leave half a character.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Thirty-two code units: keeping 31 would end on the first half of the emoji, so the whole
    // emoji goes and 30 'a' remain.
    const QString emojiAt31 = QString(30, u'a') + emoji;
    // Thirty code units. When this must take a " 1" suffix, the base is cut to 28 units, which
    // ends inside the emoji, so the emoji goes too and 27 'b' plus " 1" remain.
    const QString emojiAt28 = QString(27, u'b') + emoji + u'c';
    // The expected names show the rules: forbidden characters become underscores; a clash is found
    // regardless of case and answered with " 1". A name that still clashes takes a further suffix,
    // so "Depth Log" against "Depth Log" and "Depth Log 1" gives "Depth Log 1 2". A 31-digit clash
    // gives 28 digits plus " 1".
    const Case cases[] = {
        {nullptr, nullptr, QStringLiteral("Depth/Log*2025"), QStringLiteral("Depth_Log_2025")},
        {nullptr, nullptr, QStringLiteral("a+b\\c'd?e[f]g:h"), QStringLiteral("a_b_c_d_e_f_g_h")},
        {nullptr, nullptr, forty, forty.left(31)},
        {"Depth Log", nullptr, QStringLiteral("depth log"), QStringLiteral("depth log 1")},
        {"Depth Log", "Depth Log 1", QStringLiteral("Depth Log"), QStringLiteral("Depth Log 1 2")},
        {"0123456789012345678901234567890", nullptr, forty, forty.left(28) + QStringLiteral(" 1")},
        {nullptr, nullptr, emojiAt31, QString(30, u'a')},
        {nullptr, nullptr, QString(29, u'a') + emoji, QString(29, u'a') + emoji},
        {"bbbbbbbbbbbbbbbbbbbbbbbbbbb\xF0\x9F\x98\x80" "c", nullptr, emojiAt28, QString(27, u'b') + " 1"},
    };
    // One folder for all cases; each case saves to the same file name, so each Save replaces the
    // previous case's workbook.
    TestDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fAsked.toStdString());
        // A fresh exporter of three sheets per case, so names from one case cannot clash with the
        // next.
        TvExcelExporter exporter(dir.File(QStringLiteral("sheets.xlsx")), 3);
        if (c.fOtherName) {
            exporter.SetActiveSheet(2);
            exporter.SetSheetName(QString::fromUtf8(c.fOtherName));
        }
        if (c.fSecondOtherName) {
            exporter.SetActiveSheet(3);
            exporter.SetSheetName(QString::fromUtf8(c.fSecondOtherName));
        }
        // Sheet 1 is named last, after the names it must avoid already exist.
        exporter.SetActiveSheet(1);
        exporter.SetSheetName(c.fAsked);
        EXPECT_EQ(exporter.SheetName(), c.fGiven);
        // The 31 is measured in UTF-16 code units, as QString::size counts them.
        EXPECT_LE(exporter.SheetName().size(), 31);
        // Every name given must also be one the file can hold.
        EXPECT_NO_THROW(exporter.Save());
    }
}

// The exporter is never saved, so its file name is never created.
TEST(ExcelExporterTest, WritePositionMovesAndWrapsAroundTheSheets)
{
    TvExcelExporter exporter(QStringLiteral("unused.xlsx"), 2);
    // The title fills row 1 and is followed by one empty row, so the column titles go to row 3.
    exporter.WriteSheetTitle(QStringLiteral("Title"));
    // Writing a column title moves the position one column right, from 1 to 2, within the same
    // row.
    exporter.WriteColTitle(QStringLiteral("Depth"));
    EXPECT_EQ(exporter.CurrentRow(), 3) << "one empty row follows the title";
    EXPECT_EQ(exporter.CurrentCol(), 2);

    // Positions are 1-based: from sheet 1, the next sheet is 2.
    exporter.IncrementActiveSheet();
    EXPECT_EQ(exporter.ActiveSheet(), 2);
    exporter.WriteText(QStringLiteral("x"), true);
    exporter.NextLine();
    // Incrementing past the last sheet wraps around to sheet 1. The write position there is
    // expected at row 1, column 1, not at row 3, column 2 where sheet 1 was left.
    exporter.IncrementActiveSheet();
    EXPECT_EQ(exporter.ActiveSheet(), 1) << "the last sheet is followed by the first";
    EXPECT_EQ(exporter.CurrentRow(), 1);
    EXPECT_EQ(exporter.CurrentCol(), 1);
}

// Everything openpyxl sees of a workbook: sheet names, the active sheet, per cell its value, number
// format, left border style and colour, fill type and colour, and custom column widths.
const char *cDumpWorkbook = R"(
import sys, json, math, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {"sheets": wb.sheetnames, "active": wb.index(wb.active), "cells": {}, "widths": {}}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and not c.has_style:
                continue
            b = c.border
            sides = [b.left.style, b.right.style, b.top.style, b.bottom.style]
            cells[c.coordinate] = {
                "value": c.value, "format": c.number_format,
                "border": b.left.style if len(set(sides)) == 1 else "mixed",
                "borderColor": b.left.color.rgb if b.left.color is not None else None,
                "fill": c.fill.fill_type, "fillColor": c.fill.fgColor.rgb if c.fill.fill_type else None}
    out["cells"][ws.title] = cells
    out["widths"][ws.title] = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
print(json.dumps(out))
)";

// Runs the dump script with the workbook as its only argument and parses what it prints. If the
// output is not JSON, the object is empty, so later lookups give null values and the checks fail
// instead of crashing.
QJsonObject dumpWorkbook(const QString &aFileName)
{
    return QJsonDocument::fromJson(runPython(cDumpWorkbook, {aFileName})).object();
}

// Writes a two-sheet workbook and reads it back with openpyxl, a reader independent of the
// exporter. Row 1 holds the title, row 2 stays empty, row 3 holds the column titles, and rows 4 to
// 6 hold data.
TEST(ExcelExporterTest, WorkbookOpensInAnotherReaderWithTheSameCellsAndFormats)
{
    TestDir dir;
    const QString fileName = dir.File(QStringLiteral("export.xlsx"));
    // Two sheets, so the workbook must record which one was active at Save.
    TvExcelExporter exporter(fileName, 2);
    exporter.SetSheetName(QStringLiteral("Project Details"));
    exporter.WriteSheetTitle(QStringLiteral("Borehole KB-7"));
    exporter.WriteColTitle(QStringLiteral("Depth"));
    exporter.WriteColTitle(QStringLiteral("Comment"));
    exporter.NextLine();
    // Three decimals: the cell shows 12.346 through format "0.000" but keeps 12.3456, as the check
    // on A4 proves.
    exporter.WriteNumber(12.3456, 3, true);
    // Text with a non-ASCII letter, a comma and quotes, to show none of them is escaped away in
    // the workbook.
    exporter.WriteText(QStringLiteral("ölig, \"fein\""), true);
    exporter.NextLine();
    // The false flag marks the cells of row 5 invalid; the dump expects them filled solid red.
    exporter.WriteNumber(1.5, 3, false);
    exporter.WriteText(QStringLiteral("missing"), false);
    exporter.NextLine();
    // NaN and infinity cannot be stored as numbers. The test expects their cells left empty but
    // still red, though written as valid.
    exporter.WriteNumber(std::numeric_limits<double>::quiet_NaN(), 2, true);
    exporter.WriteNumber(std::numeric_limits<double>::infinity(), 0, true);
    // Fits the first two columns to their widest content. Column A includes the title, which makes
    // it wider than column B.
    exporter.AutoFitColumns(2);
    exporter.IncrementActiveSheet();
    exporter.SetSheetName(QStringLiteral("Depth Log"));
    // Decimals 0 to 5 go to columns A to F of row 1, one format per count of decimals.
    for (int d = 0; d <= 5; ++d)
        exporter.WriteNumber(2.5, d, true);
    exporter.Save();

    const QJsonObject book = dumpWorkbook(fileName);
    EXPECT_EQ(book["sheets"].toArray(), (QJsonArray{"Project Details", "Depth Log"}));
    // Zero-based in openpyxl: index 1 is "Depth Log", the sheet active when Save ran.
    EXPECT_EQ(book["active"].toInt(), 1) << "the sheet active at Save";

    const QJsonObject details = book["cells"]["Project Details"].toObject();
    EXPECT_EQ(details["A1"]["value"].toString(), "Borehole KB-7");
    // An empty border style means openpyxl found no border on the title cell.
    EXPECT_EQ(details["A1"]["border"].toString(), "") << "a title has the default format";
    for (const char *ref : {"A3", "B3"}) {
        SCOPED_TRACE(ref);
        EXPECT_EQ(details[ref]["border"].toString(), "thin");
        // The border colour in ARGB: fully opaque black.
        EXPECT_EQ(details[ref]["borderColor"].toString(), "FF000000");
        EXPECT_TRUE(details[ref]["fill"].isNull());
    }
    EXPECT_DOUBLE_EQ(details["A4"]["value"].toDouble(), 12.3456) << "the number is stored whole";
    EXPECT_EQ(details["A4"]["format"].toString(), "0.000");
    EXPECT_TRUE(details["A4"]["fill"].isNull());
    EXPECT_EQ(details["B4"]["value"].toString(), QStringLiteral("ölig, \"fein\"")) << "workbook text is kept whole";
    EXPECT_EQ(details["A5"]["format"].toString(), "0.000");
    EXPECT_EQ(details["A5"]["fill"].toString(), "solid");
    EXPECT_EQ(details["A5"]["fillColor"].toString(), "FFFF0000") << "invalid cells are red";
    EXPECT_EQ(details["B5"]["fillColor"].toString(), "FFFF0000");
    for (const char *ref : {"A6", "B6"}) {
        SCOPED_TRACE(ref);
        EXPECT_TRUE(details[ref]["value"].isNull()) << "NaN and infinity leave the cell empty";
        EXPECT_EQ(details[ref]["fillColor"].toString(), "FFFF0000");
    }
    const QJsonObject widths = book["widths"]["Project Details"].toObject();
    ASSERT_TRUE(widths.contains("A") && widths.contains("B"));
    EXPECT_GT(widths["A"].toDouble(), 10) << "the title is the widest text of column A";
    EXPECT_GT(widths["A"].toDouble(), widths["B"].toDouble());

    const QJsonObject depthLog = book["cells"]["Depth Log"].toObject();
    const char *formats[] = {"0", "0.0", "0.00", "0.000", "0.0000", "0.00000"};
    for (int d = 0; d <= 5; ++d) {
        // Builds "A1" to "F1": 'A' plus the count of decimals gives the column letter, and row 1
        // is fixed.
        const QString ref = QStringLiteral("%1%2").arg(QChar(u'A' + d)).arg(1);
        EXPECT_EQ(depthLog[ref]["format"].toString(), formats[d]);
        EXPECT_DOUBLE_EQ(depthLog[ref]["value"].toDouble(), 2.5);
    }
}

// A fitted column is as wide for a number as for the text that the number shows.
TEST(ExcelExporterTest, FittedWidthOfANumberIsThatOfItsShownText)
{
    // Values whose shown text differs in length from a naive guess. 9.9996 at three decimals shows
    // "10.000", one digit longer through rounding; 1e17 at two decimals shows eighteen digits
    // before the point. Minus signs and zero decimals are covered too.
    const std::pair<double, int> cases[] = {{0, 0},        {-0.0004, 3},  {9.9996, 3},   {-9.9996, 3},   {123456.5, 0},
                                           {-1234.5678, 1}, {99999.99999, 5}, {0.5, 5},   {-1, 2},        {1e17, 2}};
    for (const auto &[value, decimals] : cases) {
        SCOPED_TRACE(std::to_string(value) + " with " + std::to_string(decimals));
        TvExcelExporter exporter(QStringLiteral("unused.xlsx"), 1);
        // The number goes to column 1 and the same number, formatted by Qt to the same decimals,
        // goes to column 2 as text.
        exporter.WriteNumber(value, decimals, true);
        exporter.WriteText(QString::number(value, 'f', decimals), true);
        exporter.AutoFitColumns(2);
        // The fitted widths of both columns must match, so the width of a number is taken from the
        // text it shows.
        EXPECT_EQ(exporter.XlsFile().ColWidth(0, 1), exporter.XlsFile().ColWidth(0, 2));
        // Rules out two widths that match only because neither column was fitted.
        EXPECT_GT(exporter.XlsFile().ColWidth(0, 1), 1.0);
    }
}

// The text of one cell of the first sheet of a workbook, as read back from its file; "(none)" when
// the cell cannot be read.
QString cellText(const QString &aFileName, int aRow, int aCol)
{
    // A fresh importer per read. SetFileName opening the file is what the read relies on.
    TvExcelImporter importer;
    importer.SetFileName(aFileName);
    QString text;
    // A failed read reports "(none)" so a failed read cannot be mistaken for an empty cell.
    return importer.ReadCellText(aRow, aCol, text) ? text : QStringLiteral("(none)");
}

TEST(ExcelExporterTest, SaveReplacesAnOldFileAndReportsAnUnwritableOne)
{
    TestDir dir;
    const QString fileName = dir.File(QStringLiteral("export.xlsx"));
    {
        // Puts a file that is no workbook at all under the export's name, so Save must replace it,
        // not update it.
        QFile old(fileName);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older export");
    }
    TvExcelExporter exporter(fileName, 1);
    exporter.WriteText(QStringLiteral("new"), true);
    exporter.Save();
    EXPECT_EQ(cellText(fileName, 1, 1), "new");
    // The folder holds only the export afterwards, so whatever Save writes beside it is gone by
    // the time it returns.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"export.xlsx"}) << "no temporary file is left";

    // The folder "missing" is never created, so this Save cannot create its file.
    TvExcelExporter nowhere(dir.File(QStringLiteral("missing/export.xlsx")), 1);
    EXPECT_THROW(nowhere.Save(), EvFile);
}

// Makes the write calls of the calling thread into files fail with aErrno, as the system fails
// it on a full disk (ENOSPC) or a used-up share of it (EDQUOT): the error meets the libraries'
// own writes where a real disk gives it. The standard streams stay writable for the sanitizers.
// The filter ends with the thread; it needs no privileges.
bool failFileWritesOfThisThread(int aErrno)
{
#if defined(__x86_64__)
    // The filter checks the architecture word of each call, so the syscall numbers below are read
    // for the right table.
    constexpr __u32 cArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr __u32 cArch = AUDIT_ARCH_AARCH64;
#else
    // On another architecture no filter is set; the caller takes false as a reason to skip.
    return false;
#endif
    // The errno goes in the data bits of the return action; the mask keeps an oversized value out
    // of the action bits.
    const auto refused = __u32(SECCOMP_RET_ERRNO | (__u32(aErrno) & SECCOMP_RET_DATA));
    // Flow of the program: a call from another architecture, or any call but the five write calls,
    // is allowed. Each write jump lands on the load of args[0]. Only a write to a descriptor above
    // 2 with a size of 512 or more reaches the refusal. The 32-bit loads take the low halves of
    // the arguments on these little-endian machines.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, cArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 5, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwrite64, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_writev, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pwritev2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The descriptor: past standard input, output and error.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 2, 0, 3),
        // The size: the sanitizers probe whether memory is readable by writing a few bytes of it
        // into a pipe of their own; the files of the workbook are written a buffer at a time.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 512, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, refused),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The length is the count of instructions, not of bytes.
    const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    // Setting no-new-privs first lets an unprivileged thread install a filter. With no flags the
    // filter binds the calling thread only. The && stops at the first failing step.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// Mounts a file system of one page at aFolder, full, seen by the calling thread alone (a mount
// namespace of its own, which ends with the thread). Needs the right to mount (root).
bool mountFullFolderForThisThread(const QString &aFolder)
{
    // Mount calls take the path in the file system's encoding, not as UTF-16.
    const QByteArray folder = QFile::encodeName(aFolder);
    // After unsharing, "/" is made private recursively, so the tmpfs mount below does not
    // propagate back to the mounts other processes see. A single page of tmpfs is all that is
    // mounted.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount("tmpfs", folder.constData(), "tmpfs", 0, "size=4k") != 0)
        return false;
    QFile filler(aFolder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    // Fills the one page; its result is not checked, since the probe below shows whether the
    // folder is full.
    filler.write(QByteArray(4096, 'x'));
    filler.close();
    // Full: not one byte more goes in.
    QFile probe(aFolder + QStringLiteral("/probe"));
    // QFile buffers the single byte, so the write succeeds. Flushing it to a full file system must
    // fail, and only that makes the function return true.
    return probe.open(QIODevice::WriteOnly) && probe.write("x", 1) == 1 && !probe.flush();
}

// A full disk, or a used-up share of it, met by the library's own write calls as it puts the
// workbook together: told by its cause, naming the workbook, with what to do; the earlier export
// stays as it was and nothing is left beside it.
TEST(ExcelExporterTest, AWorkbookWithoutRoomIsToldByItsCauseAndLeavesTheEarlierOne)
{
    // Each errno the filter returns, with the sentence the expected message carries for it.
    const struct
    {
        int fErrno;
        const char *fWords;
    } cases[] = {
        {ENOSPC, "The disk is full."},
        {EDQUOT, "Your share of the disk is used up."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWords);
        // A fresh folder per case, so one case's leftovers cannot pass or fail the next.
        TestDir dir;
        const QString fileName = dir.File(QStringLiteral("export.xlsx"));
        writeFile(fileName, "an older export");
        TvExcelExporter exporter(fileName, 1);
        // Two hundred rows, enough text that writing the workbook's parts takes writes the filter
        // refuses.
        for (int row = 0; row < 200; ++row) {
            exporter.WriteText(QStringLiteral("Interval %1").arg(row), true);
            exporter.NextLine();
        }
        QString message;
        int error = 0;
        // The first lambda installs the filter on a new thread and the second runs Save there. The
        // filter binds that thread alone, so this test thread keeps writing. A false result means
        // the filter could not be set, and the test skips.
        const bool ran = vRunOnThreadOfItsOwn([&] { return failFileWritesOfThisThread(c.fErrno); }, [&] {
            try {
                exporter.Save();
            } catch (const EvDiskFull &e) {
                message = e.Message();
                error = e.Errno();
            }
        });
        if (!ran)
            GTEST_SKIP() << "the system takes no filter of write calls";
        EXPECT_EQ(error, c.fErrno);
        // Expected form: the native path in quotes, the system's text for the errno, then the
        // case's sentence and what the user can do.
        EXPECT_EQ(message, QStringLiteral("Cannot create file \"%1\". %2. %3 Nothing saved is lost: free some space on the "
                                          "disk, or choose another disk, and try again.")
                               .arg(QDir::toNativeSeparators(fileName), QString::fromLocal8Bit(std::strerror(c.fErrno)),
                                    QLatin1String(c.fWords)));
        // The earlier export must survive byte for byte, so a failed Save wrote nothing under its
        // name.
        EXPECT_EQ(readFile(fileName), "an older export");
        EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"export.xlsx"}) << "nothing is left beside it";
    }
}

// The library puts each part of the workbook together in a scratch file and does not check those
// writes: a disk that fills up there (for real, or a limit on the size of files) cuts a sheet short
// in a zip that is otherwise sound. Such a workbook is never reported written: the failure is told
// by its cause, naming the workbook, and nothing is left under its name or beside it.
TEST(ExcelExporterTest, AWorkbookWhosePartsTheDiskCutShortIsToldByItsCauseAndNotLeft)
{
    // Five thousand rows of two columns make sheet data far larger than the 32768-byte file limit
    // or the 64 KiB disk below.
    const auto fill = [](TvExcelExporter &aExporter) {
        for (int row = 1; row <= 5000; ++row) {
            aExporter.WriteText(QStringLiteral("Interval %1").arg(row), true);
            aExporter.WriteNumber(row * 0.25, 2, true);
            aExporter.NextLine();
        }
    };
    // The advice shared by the full-disk messages; the file-size case has advice of its own.
    const QString tryAgain = QStringLiteral(" Nothing saved is lost: free some space on the disk, or choose another disk, "
                                            "and try again.");
    const struct
    {
        const char *fWhat;
        int fErrno;
        QString fWords;
        // Runs the save on such a disk; false when this system cannot make one.
        std::function<bool(const QString &aFolder, const std::function<void()> &aSave)> fOnDisk;
    } cases[] = {
        {"a limit on the size of files", EFBIG,
         QStringLiteral("The file is too large for this disk or for the limit this program runs under. Nothing saved "
                        "is lost: choose another disk, one that takes larger files, and try again."),
         [](const QString &, const std::function<void()> &aSave) {
             // Lowers the file size limit for the span of the save. A write past 32768 bytes then
             // fails with EFBIG.
             const ScopedFileSizeLimit limit(32768);
             aSave();
             return true;
         }},
        {"a small disk that fills up", ENOSPC, QStringLiteral("The disk is full.") + tryAgain,
         [](const QString &aFolder, const std::function<void()> &aSave) {
             // Mounts a 64 KiB disk at the folder where only this save sees it. It returns false
             // where mounting is not allowed.
             return vRunWithMountsOfItsOwn([&] { return vMountSmallDisk(aFolder, 64 * 1024); }, aSave);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fWhat);
        TestDir dir;
        const QString folder = dir.File(QStringLiteral("Exports"));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString fileName = folder + QStringLiteral("/export.xlsx");
        TvExcelExporter exporter(fileName, 1);
        fill(exporter);
        std::optional<QString> message;
        int error = 0;
        QStringList left;
        // The listing is taken inside the save. The small disk is seen only there, so listing
        // afterwards would show the folder beneath it.
        const bool ran = c.fOnDisk(folder, [&] {
            try {
                exporter.Save();
            } catch (const EvDiskFull &e) {
                message = e.Message();
                error = e.Errno();
            }
            // Hidden files count too, so a scratch file with a leading dot would fail the check.
            left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        });
        if (!ran) {
            SCOPED_TRACE("no right to mount here");
            continue;
        }
        // A save that threw nothing leaves the optional empty, which means a cut-short workbook
        // was taken as written.
        ASSERT_TRUE(message.has_value()) << "a workbook cut short was reported written";
        EXPECT_EQ(error, c.fErrno);
        EXPECT_EQ(*message, QStringLiteral("Cannot create file \"%1\". %2. %3")
                                .arg(QDir::toNativeSeparators(fileName), QString::fromLocal8Bit(std::strerror(c.fErrno)),
                                     c.fWords));
        EXPECT_EQ(left, QStringList()) << "nothing is left under the workbook's name or beside it";
    }
    // With room, the same workbook is written whole.
    TestDir dir;
    const QString fileName = dir.File(QStringLiteral("export.xlsx"));
    // The same content on an ordinary disk, to show the failures above come from the disk and not
    // from the workbook's size.
    TvExcelExporter exporter(fileName, 1);
    fill(exporter);
    exporter.Save();
    // The last row written is row 5000, so reading it back shows the sheet is complete.
    EXPECT_EQ(cellText(fileName, 5000, 1), "Interval 5000");
}

// The workbook is put together beside itself, not in the system's temporary folder: a full
// temporary folder on another disk neither fails the export nor cuts a sheet of it short.
TEST(ExcelExporterTest, AFullTemporaryFolderLeavesTheWorkbookWhole)
{
    TestDir dir;
    const QString temporary = dir.File(QStringLiteral("temporary"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    const QString fileName = dir.File(QStringLiteral("export.xlsx"));
    TvExcelExporter exporter(fileName, 1);
    for (int row = 1; row <= 200; ++row) {
        exporter.WriteText(QStringLiteral("Interval %1").arg(row), true);
        exporter.NextLine();
    }
    // TMPDIR is pointed at a folder that the save's thread sees as full. A scratch file there
    // would fail or be cut short.
    const QByteArray previous = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    bool ran = false;
    // The catch reports an exception as a failure instead of letting it leave, so TMPDIR is
    // restored on every path.
    try {
        // Mounting needs root. Without it, ran is false and the test skips after TMPDIR is put
        // back.
        ran = vRunOnThreadOfItsOwn([&] { return mountFullFolderForThisThread(temporary); }, [&] { exporter.Save(); });
    } catch (const EvException &e) {
        ADD_FAILURE() << e.Message().toStdString();
    }
    qputenv("TMPDIR", previous);
    if (!ran)
        GTEST_SKIP() << "mounting a full folder needs root";

    // Row 200 read back in full shows the scratch files went elsewhere than the full folder.
    EXPECT_EQ(cellText(fileName, 200, 1), "Interval 200");
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"export.xlsx"}) << "no scratch file is left";
}


TEST(ExcelExporterTest, OpeningTheExportGoesThroughTheDesktop)
{
    // Scripted UI services record the URLs asked to be opened instead of opening them.
    ScopedScriptedUi ui;
    TvExcelExporter exporter(QStringLiteral("/tmp/some export.xlsx"), 1);
    // No Save before: opening only hands the path to the desktop, whether or not the file exists.
    exporter.OpenExportedFileInExcel();
    ASSERT_EQ(ui->fOpened.size(), 1);
    // The space in the path survives the trip through a URL and back.
    EXPECT_EQ(ui->fOpened[0].toLocalFile(), "/tmp/some export.xlsx");
}

// ---------------------------------------------------------------------------------------------------
// Importer

// A workbook as another program may write it: sheet parts named freely and found through the
// relations, one path absolute, shared strings with rich runs and phonetic hints, inline strings,
// cells and rows without references, formula cells with cached values, booleans and errors, column
// widths and a row height, the second sheet active and written with namespace prefixes.
void writeHandmadeWorkbook(const QString &aFileName)
{
    // The root relations point at the workbook part in "book", not at the usual location, so the
    // importer must follow them.
    const QByteArray rels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="book/main.xml"/>
</Relationships>)";
    // The sheets are listed First, then Second, with sheet ids out of order. The zero-based
    // activeTab 1 makes Second the active sheet, which the importer numbers 2.
    const QByteArray workbook = R"(<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<bookViews><workbookView activeTab="1"/></bookViews>
<sheets><sheet name="First" sheetId="4" r:id="rId7"/><sheet name="Second" sheetId="1" r:id="rId3"/></sheets>
</workbook>)";
    // rId3 is absolute from the package root, and rId7 is relative to the workbook's folder
    // "book". Both resolve into "book".
    const QByteArray workbookRels = R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/book/far/away.xml"/>
<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="sheets/data.xml"/>
<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="strings.xml"/>
</Relationships>)";
    // String 0 is plain; string 1 joins two rich runs into "ab cd" and excludes the phonetic hint.
    // The tab of string 2 and the escaped character of string 3 are both expected to be dropped
    // from the text read.
    const QByteArray strings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                               "<si><t>plain</t></si>"
                               "<si><r><rPr><b/></rPr><t>ab</t></r><r><t xml:space=\"preserve\"> cd</t></r>"
                               "<rPh sb=\"0\" eb=\"1\"><t>hint</t></rPh></si>"
                               "<si><t>a\tb</t></si>"
                               "<si><t>line_x000D_end</t></si>"
                               "</sst>";
    // Row 2 and its cells have no references, so they follow row 1 and take columns A and B. Cell
    // I1 has a formula but no cached value, D5 has only a style, and columns B and C are 20 wide.
    const QByteArray data = R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<sheetFormatPr defaultRowHeight="15"/>
<cols><col min="2" max="3" width="20" customWidth="1"/></cols>
<sheetData>
<row r="1">
<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1"><v>2.5</v></c><c r="D1" t="b"><v>1</v></c>
<c r="E1" t="e"><v>#DIV/0!</v></c><c r="F1"><f>SUM(1,2)</f><v>3</v></c><c r="G1" t="str"><f>"x"&amp;"y"</f><v>xy</v></c>
<c r="H1" t="inlineStr"><is><t>inline</t></is></c><c r="I1"><f>NOW()</f></c><c r="J1" t="s"><v>3</v></c>
</row>
<row><c><v>10</v></c><c t="s"><v>2</v></c></row>
<row r="5" ht="30" customHeight="1"><c r="C5"><v>0.1</v></c><c r="D5" s="1"/><c r="E5"><v>1e20</v></c></row>
</sheetData>
</worksheet>)";
    // The only cell sits at the sheet's last row and column, XFD1048576, and its elements carry an
    // "x:" prefix.
    const QByteArray far = R"(<?xml version="1.0" encoding="UTF-8"?>
<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<x:sheetData><x:row r="1048576"><x:c r="XFD1048576"><x:v>7</x:v></x:c></x:row></x:sheetData>
</x:worksheet>)";
    writeZip(aFileName, {{"_rels/.rels", rels},
                         {"book/main.xml", workbook},
                         {"book/_rels/main.xml.rels", workbookRels},
                         {"book/strings.xml", strings},
                         {"book/sheets/data.xml", data},
                         {"book/far/away.xml", far}});
}

class HandmadeWorkbookTest : public ::testing::Test
{
protected:
    // Each test gets its own folder and workbook; the importer opens it before the test body runs.
    void SetUp() override
    {
        writeHandmadeWorkbook(fDir.File(QStringLiteral("handmade.xlsx")));
        fImporter.SetFileName(fDir.File(QStringLiteral("handmade.xlsx")));
    }
    TestDir fDir;
    TvExcelImporter fImporter;
};

TEST_F(HandmadeWorkbookTest, ReadsTheActiveSheetAndEveryCellKind)
{
    // The importer reports the active sheet 1-based: the file's activeTab 1 becomes 2.
    EXPECT_EQ(fImporter.ActiveSheet(), 2);
    EXPECT_EQ(fImporter.SheetName(), "Second");
    double number = -1;
    // XFD is column 16384, so the far cell reads as row 1048576, column 16384.
    EXPECT_TRUE(fImporter.ReadCellNumber(1048576, 16384, number)) << "a cell at XFD1048576";
    EXPECT_EQ(number, 7);

    fImporter.SetActiveSheet(1);
    EXPECT_EQ(fImporter.SheetName(), "First");
    struct TextCase
    {
        int fRow, fCol;
        bool fPresent;
        QString fText;
    };
    // Absent cells have no text: I1 has no value, D5 only a style, and row 3 does not exist. Row
    // or column 0 lies before the first. A boolean reads as "TRUE", and 1e20 reads as "1e+20".
    const TextCase texts[] = {
        {1, 1, true, "plain"},   {1, 2, true, "ab cd"},       {1, 3, true, "2.5"},  {1, 4, true, "TRUE"},
        {1, 5, true, "#DIV/0!"}, {1, 6, true, "3"},           {1, 7, true, "xy"},   {1, 8, true, "inline"},
        {1, 9, false, ""},       {1, 10, true, "lineend"},    {2, 1, true, "10"},   {2, 2, true, "ab"},
        {5, 3, true, "0.1"},     {5, 4, false, ""},           {5, 5, true, "1e+20"}, {0, 1, false, ""},
        {1, 0, false, ""},       {3, 1, false, ""},
    };
    for (const TextCase &c : texts) {
        SCOPED_TRACE(QStringLiteral("row %1 col %2").arg(c.fRow).arg(c.fCol).toStdString());
        // The reader must overwrite "stale" on every read, empty when the cell is absent.
        QString text = QStringLiteral("stale");
        EXPECT_EQ(fImporter.ReadCellText(c.fRow, c.fCol, text), c.fPresent);
        EXPECT_EQ(text, c.fText);
    }
    struct NumberCase
    {
        int fRow, fCol;
        bool fPresent;
        double fValue;
    };
    // Only numeric cells, including a formula's cached 3, read as numbers. A shared string, a
    // boolean, an error, row 0 and a styled empty cell fail.
    const NumberCase numbers[] = {
        {1, 3, true, 2.5}, {1, 6, true, 3}, {5, 3, true, 0.1}, {2, 1, true, 10}, {1, 1, false, 0},
        {1, 4, false, 0},  {1, 5, false, 0}, {0, 3, false, 0},  {5, 4, false, 0},
    };
    for (const NumberCase &c : numbers) {
        SCOPED_TRACE(QStringLiteral("row %1 col %2").arg(c.fRow).arg(c.fCol).toStdString());
        // Starting at -1 shows that a failed read sets the value to 0, not leaves it.
        double value = -1;
        EXPECT_EQ(fImporter.ReadCellNumber(c.fRow, c.fCol, value), c.fPresent);
        EXPECT_EQ(value, c.fValue);
    }
}

TEST_F(HandmadeWorkbookTest, DisplayShowsSheetsSparselyWithTheirSizes)
{
    QTableView grid;
    QTabBar tabs;
    QLabel label;
    TvXlsFileDisplay display(&grid, &tabs, &label, &fImporter);
    int shown = 0;
    // The callback receives the display and counts each time a sheet is shown, once when the file
    // is first displayed.
    display.SetOnSetActiveSheet([&](TvXlsFileDisplay *aSender) {
        EXPECT_EQ(aSender, &display);
        ++shown;
    });
    display.DisplayFile();
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(tabs.tabText(0), "First");
    EXPECT_EQ(tabs.currentIndex(), 1);
    EXPECT_EQ(label.text(), "Second");
    EXPECT_EQ(shown, 1);
    // The far cell makes a table of a million rows that holds one value, not a billion cells.
    EXPECT_EQ(grid.model()->rowCount(), 1048577);
    EXPECT_EQ(grid.model()->columnCount(), 16385);
    EXPECT_EQ(grid.model()->index(1048575, 16383).data().toString(), "7");
    // Section 16383 is the 16384th column, so the header carries the sheet's column letters,
    // "XFD".
    EXPECT_EQ(grid.model()->headerData(16383, Qt::Horizontal).toString(), "XFD");

    // Choosing another tab makes the importer's active sheet follow, calls the callback a second
    // time and rebuilds the grid.
    tabs.setCurrentIndex(0);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(label.text(), "First");
    EXPECT_EQ(fImporter.ActiveSheet(), 1);
    // First uses rows 1 to 5 and columns A to J, which gives 6 rows and 11 columns.
    EXPECT_EQ(grid.model()->rowCount(), 6);
    EXPECT_EQ(grid.model()->columnCount(), 11);
    EXPECT_EQ(grid.model()->index(0, 1).data().toString(), "ab cd");
    EXPECT_EQ(grid.model()->headerData(4, Qt::Vertical).toString(), "5");
    // Section 27 is the 28th column, "AB", past the single letters.
    EXPECT_EQ(grid.model()->headerData(27, Qt::Horizontal).toString(), "AB");
    // Column B takes its width of 20 from the sheet, and column D takes the default 8.43. Row 5
    // takes its custom 30, and row 1 the sheet's default of 15.
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(1), TvXlsFileDisplay::ColWidthToPixels(20));
    EXPECT_EQ(grid.horizontalHeader()->sectionSize(3), TvXlsFileDisplay::ColWidthToPixels(8.43));
    EXPECT_EQ(grid.verticalHeader()->sectionSize(4), TvXlsFileDisplay::RowHeightToPixels(30));
    EXPECT_EQ(grid.verticalHeader()->sectionSize(0), TvXlsFileDisplay::RowHeightToPixels(15));
    EXPECT_GT(grid.horizontalHeader()->sectionSize(1), grid.horizontalHeader()->sectionSize(3));
}

// A sheet of default widths cuts sample numbers short ("DDH001-0..."): the preview widens a column to
// the values it shows, as far as a column of long remarks may grow, and leaves columns whose values
// fit as the sheet has them.
TEST(WorkbookPreview, ColumnsWidenToTheValuesTheyShow)
{
    TestDir dir;
    const QString file = dir.File(QStringLiteral("samples.xlsx"));
    const std::string remark(200, 'r');
    // Three rows of four columns: sample numbers too long for a default column, short numbers,
    // remarks of up to 200 letters, and single letters.
    vWriteRowsSheet(file, {{"DDH001-0001", 1.5, remark.c_str(), "A"},
                           {"DDH001-0002", 2.25, "short", "B"},
                           {"DDH001-0117-DUPLICATE", 3.0, "", "C"}});
    TvExcelImporter importer;
    importer.SetFileName(file);
    QTableView grid;
    QTabBar tabs;
    QLabel label;
    TvXlsFileDisplay display(&grid, &tabs, &label, &importer);
    display.DisplayFile();
    const QHeaderView &columns = *grid.horizontalHeader();
    const int sheetWidth = TvXlsFileDisplay::ColWidthToPixels(8.43);
    QAbstractItemView &view = grid;
    // Forty average characters, the widest the test lets a widened column grow.
    const int widestAllowed = grid.fontMetrics().averageCharWidth() * 40;

    struct Case
    {
        int fSection;
        const char *fWhat;
        bool fWidened;
    };
    // Sections 0 and 2 are expected wider than the sheet's width. Sections 1 and 3 fit within it
    // and keep it.
    for (const Case &c : {Case{0, "sample numbers", true}, Case{1, "short numbers", false},
                          Case{2, "long remarks, held back", true}, Case{3, "one letter", false}}) {
        SCOPED_TRACE(c.fWhat);
        if (!c.fWidened) {
            EXPECT_EQ(columns.sectionSize(c.fSection), sheetWidth);
            continue;
        }
        // A widened column is at least as wide as its content asks, unless the content asks for
        // more than forty characters.
        EXPECT_GE(columns.sectionSize(c.fSection), std::min(view.sizeHintForColumn(c.fSection), widestAllowed));
        EXPECT_LE(columns.sectionSize(c.fSection), widestAllowed);
    }
    // The 200-letter remark is held back by the cap, so its column stays narrower than its content
    // asks.
    EXPECT_LT(columns.sectionSize(2), view.sizeHintForColumn(2)) << "a remark of 200 letters is not shown whole";
    EXPECT_GT(columns.sectionSize(0), sheetWidth);
}

// The dialogs keep the preview while the user picks another file; a file that cannot be read frees
// the importer's workbook, and the grid must not paint it afterwards.
TEST_F(HandmadeWorkbookTest, APreviewOutlivesTheWorkbookOfAFailedOpen)
{
    QTableView grid;
    QTabBar tabs;
    QLabel label;
    TvXlsFileDisplay display(&grid, &tabs, &label, &fImporter);
    display.DisplayFile();
    // A visible size, so the grab below paints real cells.
    grid.resize(300, 200);
    // The failed open frees the importer's workbook, but the display keeps its model.
    EXPECT_THROW(fImporter.SetFileName(fDir.File(QStringLiteral("missing.xlsx"))), EvFile);
    ASSERT_NE(grid.model(), nullptr);
    // The old model still answers with the old cell after the workbook it was built from is gone.
    EXPECT_EQ(grid.model()->index(1048575, 16383).data().toString(), "7");
    // Painting after the failed open must not read the freed workbook.
    EXPECT_FALSE(grid.grab().isNull());

    // Displaying again with no workbook empties the grid, the tabs and the label.
    display.DisplayFile();
    EXPECT_EQ(grid.model(), nullptr);
    EXPECT_EQ(tabs.count(), 0);
    EXPECT_TRUE(label.text().isEmpty());

    // Opening the good file again restores the full preview, so the failed open left nothing
    // behind.
    fImporter.SetFileName(fDir.File(QStringLiteral("handmade.xlsx")));
    display.DisplayFile();
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_EQ(label.text(), "Second");
}

// Dates: an .xlsx stores the day number; an .xls is read through a library that hands dates over as
// text, which must become the same day numbers again.
TEST(ExcelImporterTest, DatesReadAsDayNumbersFromBothFormats)
{
    TestDir dir;
    // The script writes the same date, noon on that date and 2.5 to an .xlsx and an .xls. It also
    // writes a tab in a text cell and a second sheet marked active in the .xls.
    runPython(R"(
import sys, datetime, openpyxl, xlwt
wb = openpyxl.Workbook(); ws = wb.active
ws["A1"] = datetime.date(2025, 3, 14); ws["B1"] = datetime.datetime(2025, 3, 14, 12, 0); ws["C1"] = 2.5
wb.save(sys.argv[1])
book = xlwt.Workbook(); first = book.add_sheet("Alpha"); second = book.add_sheet("Beta")
first.write(0, 0, datetime.date(2025, 3, 14), xlwt.easyxf(num_format_str="YYYY-MM-DD"))
first.write(0, 1, datetime.datetime(2025, 3, 14, 12, 0), xlwt.easyxf(num_format_str="YYYY-MM-DD HH:MM:SS"))
first.write(0, 2, 2.5); first.write(1, 0, "a\tb"); first.write(1, 1, 42)
second.write(2, 3, "far")
book.active_sheet = 1
book.save(sys.argv[2])
)",
              {dir.File(QStringLiteral("dates.xlsx")), dir.File(QStringLiteral("dates.xls"))});
    for (const char *name : {"dates.xlsx", "dates.xls"}) {
        SCOPED_TRACE(name);
        TvExcelImporter importer;
        importer.SetFileName(dir.File(QString::fromUtf8(name)));
        double value = 0;
        EXPECT_TRUE(importer.ReadCellNumber(1, 1, value));
        // The date reads as its day number, 45730, and noon adds half a day, 45730.5; both formats
        // must agree.
        EXPECT_EQ(value, 45730);
        EXPECT_TRUE(importer.ReadCellNumber(1, 2, value));
        EXPECT_EQ(value, 45730.5);
        EXPECT_TRUE(importer.ReadCellNumber(1, 3, value));
        EXPECT_EQ(value, 2.5);
    }
    TvExcelImporter xls;
    xls.SetFileName(dir.File(QStringLiteral("dates.xls")));
    // The .xls says its second sheet is active, but the importer opens its first.
    EXPECT_EQ(xls.ActiveSheet(), 1) << "the first sheet, whatever the file says";
    EXPECT_EQ(xls.SheetName(), "Alpha");
    QString text;
    EXPECT_TRUE(xls.ReadCellText(2, 1, text));
    // The tab is dropped from the text, as with the .xlsx strings above.
    EXPECT_EQ(text, "ab");
    double number = 0;
    EXPECT_TRUE(xls.ReadCellNumber(2, 2, number));
    EXPECT_EQ(number, 42);
    xls.SetActiveSheet(2);
    // The script's zero-based cell 2, 3 is the importer's 1-based row 3, column 4.
    EXPECT_TRUE(xls.ReadCellText(3, 4, text));
    EXPECT_EQ(text, "far");
}

TEST(ExcelImporterTest, UnreadableFilesRaiseAndLeaveNoWorkbook)
{
    TestDir dir;
    // Writes raw bytes under a name in the folder and returns the full path.
    const auto file = [&](const char *aName, const QByteArray &aBytes) {
        QFile f(dir.File(QString::fromUtf8(aName)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(aBytes);
        return f.fileName();
    };
    writeZip(dir.File(QStringLiteral("bomb.xlsx")), {{"_rels/.rels", QByteArray(64, ' ')},
                                                      {"xl/workbook.xml", QByteArray(64, ' ')}});
    // Both entries hold 64 bytes. The declared sizes are patched to a huge value here, and to 8 in
    // the next file, below what the entry holds.
    patchDeclaredSizes(dir.File(QStringLiteral("bomb.xlsx")), 0xF0000000u);
    writeZip(dir.File(QStringLiteral("lies.xlsx")), {{"_rels/.rels", QByteArray(64, ' ')},
                                                     {"xl/workbook.xml", QByteArray(64, ' ')}});
    patchDeclaredSizes(dir.File(QStringLiteral("lies.xlsx")), 8);
    // A workbook with no sheets, and one whose XML stops before its elements close.
    writeZip(dir.File(QStringLiteral("nosheet.xlsx")), {{"xl/workbook.xml", "<workbook><sheets/></workbook>"}});
    writeZip(dir.File(QStringLiteral("badxml.xlsx")), {{"xl/workbook.xml", "<workbook><sheets>"}});

    // Each file is paired with a phrase its error message is expected to carry.
    const std::pair<QString, const char *> files[] = {
        {dir.File(QStringLiteral("missing.xlsx")), "missing.xlsx"},
        {file("corrupt.xlsx", QByteArray("PK\x03\x04") + QByteArray(200, '\x7f')), "zip archive"},
        {file("text.xls", "Depth;RQD\n1;2\n"), "neither an .xls nor an .xlsx"},
        {file("corrupt.xls", hexBytes("D0CF11E0A1B11AE1") + QByteArray(600, '\0')), "not a readable .xls"},
        {dir.File(QStringLiteral("bomb.xlsx")), "too large"},
        {dir.File(QStringLiteral("lies.xlsx")), "more than it declares"},
        {dir.File(QStringLiteral("nosheet.xlsx")), "no worksheet"},
        {dir.File(QStringLiteral("badxml.xlsx")), "damaged"},
    };
    for (const auto &[name, reason] : files) {
        SCOPED_TRACE(name.toStdString());
        TvExcelImporter importer;
        expectFileError([&] { importer.SetFileName(name); }, reason);
        // After a failed open the importer holds no workbook, and reads fail with the value reset
        // to 0.
        EXPECT_EQ(importer.XlsFile(), nullptr);
        double value = 1;
        EXPECT_FALSE(importer.ReadCellNumber(1, 1, value));
        EXPECT_EQ(value, 0);
    }
}

TEST(ExcelImporterTest, ReadsBackWhatTheExporterWrote)
{
    TestDir dir;
    const QString fileName = dir.File(QStringLiteral("roundtrip.xlsx"));
    TvExcelExporter exporter(fileName, 2);
    exporter.WriteText(QStringLiteral("Depth"), true);
    // Two decimals are shown, but all fifteen significant digits are stored.
    exporter.WriteNumber(1234.56789012345, 2, true);
    exporter.IncrementActiveSheet();
    // Written to sheet 2, which is still active at Save, so the importer opens on it.
    exporter.WriteNumber(-1234.5678, 1, false);
    exporter.Save();

    TvExcelImporter importer;
    importer.SetFileName(fileName);
    EXPECT_EQ(importer.ActiveSheet(), 2);
    double value = 0;
    EXPECT_TRUE(importer.ReadCellNumber(1, 1, value));
    EXPECT_EQ(value, -1234.5678) << "the stored number, not its shown one decimal";
    importer.SetActiveSheet(1);
    // The writing library keeps 16 significant digits: every number with 15 comes back exactly.
    EXPECT_TRUE(importer.ReadCellNumber(1, 2, value));
    EXPECT_EQ(value, 1234.56789012345);
    QString text;
    EXPECT_TRUE(importer.ReadCellText(1, 2, text));
    // The text of a numeric cell is the stored number in full, not its two shown decimals.
    EXPECT_EQ(text, "1234.56789012345");
}

// ---------------------------------------------------------------------------------------------------
// CSV

QByteArray readAll(const QString &aFileName)
{
    // Failing to open is reported as a test failure; readAll then returns empty bytes.
    QFile file(aFileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(CSVWriterTest, QuotesEveryFieldAndDropsQuotesAndCommasFromText)
{
    TestDir dir;
    const QString fileName = dir.File(QStringLiteral("out.csv"));
    {
        // The block ends the writer's life after Close, before the file is read.
        TvCSVWriter writer(fileName);
        writer.WriteField(QStringLiteral("1,5"));
        writer.WriteField(QStringLiteral("say \"ö\""));
        writer.NewLine();
        // With -1 decimals, 2.5 is written as "2.50". One decimal rounds 2.345 to "2.3", and 0
        // decimals gives "7".
        writer.WriteNumber(2.5, -1);
        writer.WriteNumber(2.345, 1);
        writer.WriteNumber(7, 0);
        writer.NewLine();
        writer.Close();
    }
    // Every field is quoted, text is written as UTF-8, and lines end in CR LF. The comma and the
    // quotes are gone from the text fields.
    EXPECT_EQ(readAll(fileName), QByteArray("\"15\",\"say \xC3\xB6\"\r\n\"2.50\",\"2.3\",\"7\"\r\n"));
}

// With a decimal comma, the number's own comma stays inside its quotes: deleting it would turn 2,50
// into 250.
TEST(CSVWriterTest, NumbersKeepADecimalComma)
{
    TestDir dir;
    const QString fileName = dir.File(QStringLiteral("comma.csv"));
    // The format locale is set to German, so numbers are written with a decimal comma; the C
    // locale is put back before the check.
    vSetFormatLocale(QLocale(QLocale::German, QLocale::Germany));
    {
        TvCSVWriter writer(fileName);
        writer.WriteNumber(2.5, -1);
        writer.WriteField(QStringLiteral("3,75"));
        writer.NewLine();
    }
    vSetFormatLocale(QLocale::c());
    // The number keeps its comma as "2,50", while the comma of the text field is dropped, giving
    // "375".
    EXPECT_EQ(readAll(fileName), QByteArray("\"2,50\",\"375\"\r\n"));
}

// Fields are gathered before they reach the file: a file many times the size of what is gathered
// comes out whole and in order, text that turns non-ASCII midway included.
TEST(CSVWriterTest, LargeFileComesOutWhole)
{
    TestDir dir;
    const QString fileName = dir.File(QStringLiteral("large.csv"));
    QByteArray expected;
    {
        TvCSVWriter writer(fileName);
        // Twenty thousand rows, many times what the writer gathers before writing. Each row is
        // also added to the expected bytes, so order and the UTF-8 of the letter after the row
        // number are checked too.
        for (int row = 0; row < 20000; ++row) {
            writer.WriteField(QStringLiteral("S-%1 Ölschiefer").arg(row));
            writer.WriteNumber(row * 0.25, 2);
            writer.NewLine();
            expected += "\"S-" + QByteArray::number(row) + " \xC3\x96lschiefer\",\"" + QByteArray::number(row * 0.25, 'f', 2) + "\"\r\n";
        }
        writer.Close();
    }
    EXPECT_EQ(readAll(fileName), expected);
}

// A disk that takes no more bytes is reported when the file is closed, not passed over: as a full
// disk, with the file, the cause and what to do.
TEST(CSVWriterTest, FullDiskRaises)
{
    // Writes to /dev/full fail with ENOSPC, which makes it a disk that never has room.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full here";
    TvCSVWriter writer(QStringLiteral("/dev/full"));
    writer.WriteField(QStringLiteral("lost"));
    writer.NewLine();
    try {
        // The bytes were only gathered before, so the failure must surface at Close.
        writer.Close();
        ADD_FAILURE() << "a full disk passed over";
    } catch (const EvDiskFull &e) {
        EXPECT_EQ(e.Errno(), ENOSPC);
        // Opening the file succeeded, so the message says "write", where a failed Save of a
        // workbook says "create".
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot write file \"/dev/full\". %1. The disk is full. Nothing saved is "
                                              "lost: free some space on the disk, or choose another disk, and try again.")
                                   .arg(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    }
}

TEST(CSVWriterTest, UncreatableFileRaises)
{
    TestDir dir;
    // The folder does not exist, so the constructor itself must raise.
    EXPECT_THROW(TvCSVWriter(dir.File(QStringLiteral("missing/out.csv"))), EvFile);
}

} // namespace
