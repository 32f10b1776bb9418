#pragma once

#include "spreadsheets/vekWorkbookReader.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The cells of an .xls workbook that the .xls library leaves empty or reads as plain numbers:
// formula results (numbers, texts, booleans and errors, as last calculated), booleans and error
// values. They are read here from the workbook's own records. A formula whose text result cannot
// be found comes back as an Unreadable cell, so that the import names it instead of reading it as
// empty.
struct RvXlsRecordCell
{
    int fRow = 0; // 1-based
    int fCol = 0; // 1-based
    TvCellValue fValue;
};

struct RvXlsRecordSheet
{
    QString fName;
    std::vector<RvXlsRecordCell> fCells;
};

// The worksheets of the file (whole, as it is on disk), in the workbook's order. Raises EvFile with
// the reason when the container or its records are damaged; counts and offsets read from the file
// are all checked against what is there.
std::vector<RvXlsRecordSheet> vReadXlsRecordCells(const QByteArray &aFile);
