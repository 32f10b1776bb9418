#pragma once

#include "spreadsheets/vekWorkbookWriter.h"

#include <QString>

#include <initializer_list>
#include <variant>

// A cell of a test workbook: blank, a number or a text.
using RvCell = std::variant<std::monostate, double, const char *>;

// Writes an .xlsx whose first row is a heading and whose rows follow from row 2, columns from A.
inline void vWriteRowsSheet(const QString &aFileName, std::initializer_list<std::initializer_list<RvCell>> aRows)
{
    TvWorkbookWriter writer(1);
    writer.SetText(0, 1, 1, QStringLiteral("Heading"), 0);
    int row = 2;
    for (const auto &cells : aRows) {
        int col = 1;
        for (const RvCell &cell : cells) {
            if (const double *number = std::get_if<double>(&cell))
                writer.SetNumber(0, row, col, *number, 0);
            else if (const char *const *text = std::get_if<const char *>(&cell))
                writer.SetText(0, row, col, QString::fromLatin1(*text), 0);
            ++col;
        }
        ++row;
    }
    writer.Save(aFileName);
}
