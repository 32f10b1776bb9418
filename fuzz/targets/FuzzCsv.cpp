// The CSV writer on any text: every field comes out in quotes, with the quotes and commas of the
// text dropped and nothing else changed, so that another program splits the rows as we wrote them.
//
// The input is rows split by 0x1E and fields by 0x1F, each field UTF-16 as it comes (lone
// surrogates included); a field that starts with 0x01 0x00 is a number instead: a double from the
// next eight bytes and a decimal count from the one after.
#include "FuzzTargets.h"

#include "persistence/vekExceptions.h"
#include "spreadsheets/vekExcelExport.h"

#include <QFile>

#include <cmath>
#include <cstring>

namespace {

struct Field
{
    bool fIsNumber = false;
    QByteArray fExpected; // of a text field
};

} // namespace

int vFuzzCsv(const uint8_t *aData, size_t aSize)
{
    const QString fileName = vFuzzScratchFolder() + QStringLiteral("/output.csv");
    const QString input = QString(reinterpret_cast<const QChar *>(aData), qsizetype(aSize / 2));
    std::vector<std::vector<Field>> rows;
    {
        TvCSVWriter writer(fileName);
        for (const QString &rowText : input.split(QChar(0x1E))) {
            rows.emplace_back();
            for (const QString &fieldText : rowText.split(QChar(0x1F))) {
                Field field;
                if (fieldText.startsWith(QChar(0x01)) && fieldText.size() >= 6) {
                    double number = 0;
                    std::memcpy(&number, fieldText.constData() + 1, sizeof number);
                    if (!std::isfinite(number))
                        number = 0;
                    writer.WriteNumber(number, fieldText.at(5).unicode() % 20);
                    field.fIsNumber = true;
                } else {
                    writer.WriteField(fieldText);
                    QString expected = fieldText;
                    expected.remove(u'"').remove(u',');
                    field.fExpected = expected.toUtf8();
                }
                rows.back().push_back(field);
            }
            writer.NewLine();
        }
        writer.Close();
    }

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        vFuzzFault("the CSV file is missing");
    const QByteArray out = file.readAll();
    qsizetype at = 0;
    const auto expect = [&](const QByteArray &aBytes) {
        if (out.mid(at, aBytes.size()) != aBytes)
            vFuzzFault("the CSV file does not split into the rows and fields written");
        at += aBytes.size();
    };
    for (const auto &row : rows) {
        for (size_t f = 0; f < row.size(); ++f) {
            if (f > 0)
                expect(",");
            expect("\"");
            const qsizetype close = out.indexOf('"', at);
            if (close < 0)
                vFuzzFault("a field is not closed");
            const QByteArray content = out.mid(at, close - at);
            if (row[f].fIsNumber ? content.isEmpty() : content != row[f].fExpected)
                vFuzzFault("a field does not hold what was written");
            at = close;
            expect("\"");
        }
        expect("\r\n");
    }
    if (at != out.size())
        vFuzzFault("the CSV file holds more than was written");
    return 0;
}
